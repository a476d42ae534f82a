#pragma once
// A scan-state file in a scratch folder, written and read back through the real streams, for
// the tests of the engine's sections.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSException.h"
#include "ScanStateTestSupport.h"

class EngineSectionFile {
public:
    void Write(const std::function<void(IRSData&)>& write) {
        CRSDataEx writer(CRSData::kModeWrite);
        ASSERT_TRUE(writer.Open(path_.c_str(), true));
        ASSERT_TRUE(writer.SetVersion(2));
        write(writer);
        writer.Close();
    }

    // Runs `read` on the file; the code of the stream failure it ends in, 0 when none.
    int Read(const std::function<void(IRSData&)>& read) {
        CRSDataEx reader(CRSData::kModeRead);
        EXPECT_TRUE(reader.Open(path_.c_str(), false));
        const int code = scanstate_test::ErrorCodeOf([&] { read(reader); });
        reader.Close();
        return code;
    }

    // The whole payload of the section `guid`.
    scanstate_test::Bytes Payload(const RSGuid& guid) {
        scanstate_test::Bytes bytes;
        Read([&](IRSData& in) {
            in.BeginSection(guid);
            uint8_t b;
            for (;;) {
                in.Read(&b, 1);
                bytes.push_back(b);
            }
        });
        return bytes;
    }

    // A file whose only section `guid` holds `payload` as it stands.
    void WriteRaw(const RSGuid& guid, const scanstate_test::Bytes& payload) {
        Write([&](IRSData& out) {
            out.BeginSection(guid);
            if (!payload.empty()) out.Write(payload.data(), payload.size());
            out.EndSection();
        });
    }

private:
    scanstate_test::ScratchDir dir_;
    std::string path_ = dir_.File("state.rs");
};
