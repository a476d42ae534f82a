#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An ordinary file with a current position and 64-bit offsets, for the program's own
// files (scan states). Reads and writes carry on over short transfers and interruptions.
class LinuxFile {
public:
    enum class Access {
        kReadExisting,           // read only; the file must exist
        kReadWriteCreateAlways,  // read and write; created, or emptied when it exists
        kReadWriteOpenAlways,    // read and write; created when it does not exist
    };

    // Null when the file cannot be opened.
    static std::unique_ptr<LinuxFile> Open(const std::string& path, Access access);
    ~LinuxFile();
    LinuxFile(const LinuxFile&) = delete;
    LinuxFile& operator=(const LinuxFile&) = delete;

    bool Seek(uint64_t offset);
    // Moves to the end of the file and gives that offset.
    bool SeekToEnd(uint64_t& offset);
    // Bytes read at the current position (fewer at the end of the file or on an error).
    size_t Read(void* buffer, size_t length);
    // Bytes written at the current position (fewer on an error).
    size_t Write(const void* buffer, size_t length);
    bool GetSize(uint64_t& size);

private:
    explicit LinuxFile(int fd);
    int fd_;
};

}  // namespace platform
