/*
 * Wraps one descriptor of an ordinary file, which the object owns and its destructor closes. Open
 * maps an Access value to open flags. Seek and SeekToEnd set the position that Read and Write then
 * advance. GetSize takes the length from fstat without moving the position.
 */
#include "platform/LinuxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

std::unique_ptr<LinuxFile> LinuxFile::Open(const std::string& path, Access access) {
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::kReadExisting: flags |= O_RDONLY; break;
        case Access::kReadWriteCreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        // Unlike kReadWriteCreateAlways, this has no O_TRUNC, so an existing file keeps its
        // contents.
        case Access::kReadWriteOpenAlways: flags |= O_RDWR | O_CREAT; break;
    }
    int fd;
    do {
        // Mode 0644, minus the process umask, applies only when the file is created; an open
        // interrupted by a signal is tried again.
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<LinuxFile>(new LinuxFile(fd));
}

LinuxFile::LinuxFile(int fd) : fd_(fd) {}

LinuxFile::~LinuxFile() { ::close(fd_); }

bool LinuxFile::Seek(uint64_t offset) {
    // An offset above INT64_MAX would turn negative as off_t, so it is refused before lseek.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool LinuxFile::SeekToEnd(uint64_t& offset) {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return false;
    offset = static_cast<uint64_t>(end);
    return true;
}

size_t LinuxFile::Read(void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t got = ::read(fd_, out + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        // 0 is the end of the file and a negative result other than EINTR is an error; both stop
        // the loop, and the caller sees a short count.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t LinuxFile::Write(const void* buffer, size_t length) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t put = ::write(fd_, in + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that returns 0 also stops the loop rather than repeating for ever.
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return done;
}

bool LinuxFile::GetSize(uint64_t& size) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace platform
