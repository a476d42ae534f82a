#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file-handle holder for the files that recovery writes and reads back. Closed means
// no handle; closing twice is harmless and the destructor closes. A symbolic link is never
// followed at the last element of a path, so a link planted where a recovered file goes
// cannot redirect the write.
class CWin32File {
public:
    // Open modes: 0 read, 1 write, 2 read and write (each of an existing file),
    // 3 read and write, created or emptied; 4 read and write, created when missing.
    enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2, kCreateAlways = 3, kOpenAlways = 4 };

    CWin32File() = default;
    ~CWin32File();
    CWin32File(const CWin32File&) = delete;
    CWin32File& operator=(const CWin32File&) = delete;

    // Closes any open handle first; any mode outside 0..4 fails. A symbolic link at the last
    // element of the path is refused unless `followLinks` (the program's own files). Only a
    // file or a device opens: a folder, pipe or socket is refused without waiting.
    bool Open(const std::string& path, int mode, bool followLinks = false);
    // Creates a file that must not exist yet, opened for reading and writing.
    // Returns 0 or the error code of platform/FileError.h.
    int CreateNew(const std::string& path);
    // True only when all `count` bytes were written; false on a closed handle.
    bool WriteAll(const void* data, size_t count);
    // Reads up to `count` bytes; the bytes read (0 at the end), or -1 on an error.
    int64_t Read(void* data, size_t count);
    bool SeekTo(uint64_t offset);
    // Moves to the end of the file and gives that offset.
    bool SeekToEnd(uint64_t& offset);
    bool GetSize(uint64_t& size);
    // Sets the times of the open file from FILETIME values (100-ns units since 1601-01-01
    // UTC); 0 leaves that time as it is. Linux keeps no settable creation time, so
    // `creation` is not used.
    bool SetTimes(uint64_t creation, uint64_t lastAccess, uint64_t lastWrite);
    // Gives the open file the attribute word of a found file, as far as Linux has the
    // attributes: read-only (0x01) clears the write bits; every other bit has no Linux
    // counterpart and is skipped. Set times before this: a read-only file keeps them either way.
    bool SetAttributes(uint16_t attributes);
    // Makes what was written durable on its disk.
    bool Sync();
    // False when the system reports an error on closing (the last writes may not have landed).
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The error code of the last failed call (platform/FileError.h).
    int LastError() const { return lastError_; }

private:
    friend class CFolder;
    friend class CReplacingFile;
    // Takes over descriptor `fd`, closing any file open before.
    void Adopt(int fd);

    int fd_ = -1;
    int lastError_ = 0;
};

}  // namespace platform
