#pragma once
// Writes payloads into one section of a real scan-state file and reads them back, so that
// record and node payloads are tested through the container the program uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSException.h"
#include "engine/state/RSGuid.h"

class PayloadFile {
public:
    using Bytes = std::vector<uint8_t>;

    PayloadFile() {
        char name[] = "/tmp/opr-model-XXXXXX";
        dir_ = mkdtemp(name);
        path_ = (dir_ / "ts1.rs").string();
    }
    ~PayloadFile() { std::filesystem::remove_all(dir_); }
    PayloadFile(const PayloadFile&) = delete;
    PayloadFile& operator=(const PayloadFile&) = delete;

    // Runs `write` with the writer inside a fresh section.
    template <typename Writer>
    void Write(Writer&& write) {
        ASSERT_TRUE(writer_.Open(path_.c_str(), true));
        ASSERT_TRUE(writer_.SetVersion(2));
        writer_.BeginSection(GUID_RS_NODE_TREE);
        write(static_cast<IRSData&>(writer_));
        writer_.EndSection();
        writer_.Close();
    }

    void WriteBytes(const Bytes& bytes) {
        Write([&](IRSData& s) {
            if (!bytes.empty()) s.Write(bytes.data(), bytes.size());
        });
    }

    // Runs `read` with the reader inside the section; a stream failure passes after the
    // file is closed.
    template <typename Reader>
    void Read(Reader&& read) {
        ASSERT_TRUE(reader_.Open(path_.c_str(), false));
        reader_.BeginSection(GUID_RS_NODE_TREE);
        try {
            read(static_cast<IRSData&>(reader_));
        } catch (...) {
            reader_.EndSection();
            reader_.Close();
            throw;
        }
        reader_.EndSection();
        reader_.Close();
    }

    // The section's whole payload.
    Bytes ReadBytes() {
        Bytes out;
        Read([&](IRSData& s) {
            uint8_t b;
            try {
                for (;;) {
                    s.Read(&b, 1);
                    out.push_back(b);
                }
            } catch (const IRSException&) {
            }
        });
        return out;
    }

    // The code of the stream failure that `read` ends with; 0 when it ends normally.
    template <typename Reader>
    int ReadErrorCode(Reader&& read) {
        try {
            Read(std::forward<Reader>(read));
        } catch (const IRSException& e) {
            return e.GetErrorCode();
        }
        return 0;
    }

private:
    std::filesystem::path dir_;
    std::string path_;
    CRSDataEx writer_{CRSData::kModeWrite};
    CRSDataEx reader_{CRSData::kModeRead};
};

inline uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void PutLe32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
