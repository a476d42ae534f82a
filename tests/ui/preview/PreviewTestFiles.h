#pragma once
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Files the preview tests write and read: a private folder removed with the object.
class PreviewFiles {
public:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Path(const std::string& name) const { return m_Dir.path().toStdString() + "/" + name; }

private:
    QTemporaryDir m_Dir;
};

inline std::string FixturePath(const std::string& name) {
    return std::string(OPR_TEST_DATA_DIR) + "/ui/preview/fixtures/" + name;
}

// Line starts of a text as the preview breaks it, walked byte by byte the plain way (the
// rule the paged index must reproduce): after each line feed; the first line after 160
// bytes and later ones after 159; a break between the bytes of a double-byte character
// (an odd run of bytes of 0x80 or more) one byte earlier; the last byte never examined.
// The last entry is the end of the last line.
inline std::vector<uint64_t> ReferenceLineStarts(const std::string& data) {
    std::vector<uint64_t> starts{0};
    const int64_t size = static_cast<int64_t>(data.size());
    int64_t mark = 0;
    int64_t count = 0;
    if (size != 1) {
        for (int64_t i = 0; i < size - 1;) {
            const auto byte = static_cast<uint8_t>(data[static_cast<size_t>(i)]);
            count = byte >= 0x80 ? count + 1 : 0;
            if (i - mark == 159) {
                if (count & 1) {
                    starts.push_back(static_cast<uint64_t>(i));
                    count -= 1;
                    mark = i - 1;
                    continue;  // the byte is examined again
                }
                starts.push_back(static_cast<uint64_t>(i + 1));
                mark = i;
            } else if (byte == '\n') {
                starts.push_back(static_cast<uint64_t>(i + 1));
                mark = i;
            }
            ++i;
        }
    }
    if (starts.back() < static_cast<uint64_t>(size)) starts.push_back(static_cast<uint64_t>(size));
    return starts;
}
