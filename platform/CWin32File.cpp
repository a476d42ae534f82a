/*
 * Wraps one POSIX file descriptor behind a Windows-style file interface. Every failing call stores
 * an error code in lastError_ for LastError, either mapped from errno or a fixed code. Calls
 * interrupted by a signal (EINTR) are retried. Open maps the mode to flags, refuses links at the
 * last element unless asked to follow them, and admits only regular files and devices. CreateNew
 * and Adopt, the latter used by the friend classes, are the other ways a descriptor gets in. Close
 * or the destructor gives it up.
 */
#include "platform/CWin32File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/FileTimes.h"
#include "platform/InvokingUser.h"

namespace platform {

namespace {

// With the common umask 022, a created file ends up as 0644.
constexpr mode_t kNewFileMode = 0666;  // narrowed by the process umask

// Returns -1 for a mode outside the enum, which Open turns into kGeneralFailure. Only
// kCreateAlways truncates; kOpenAlways keeps an existing file's content.
int OpenFlags(int mode, bool followLinks) {
    const int common = O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    switch (mode) {
        case CWin32File::kRead: return common | O_RDONLY;
        case CWin32File::kWrite: return common | O_WRONLY;
        case CWin32File::kReadWrite: return common | O_RDWR;
        case CWin32File::kCreateAlways: return common | O_RDWR | O_CREAT | O_TRUNC;
        case CWin32File::kOpenAlways: return common | O_RDWR | O_CREAT;
        default: return -1;
    }
}

}  // namespace

// Errors from closing are lost here; call Close first to see them.
CWin32File::~CWin32File() { Close(); }

bool CWin32File::Open(const std::string& path, int mode, bool followLinks) {
    Close();
    const int flags = OpenFlags(mode, followLinks);
    if (flags < 0) {
        lastError_ = file_error::kGeneralFailure;
        return false;
    }
    if (path.size() >= kMaxPath) {
        lastError_ = file_error::kFilenameTooLong;
        return false;
    }
    int fd;
    do {
        // Not blocking: opening a pipe would otherwise wait for a writer that never comes.
        fd = ::open(path.c_str(), flags | O_NONBLOCK, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError_ = FileErrorFromErrno(errno);
        return false;
    }
    struct stat st {};
    // Character and block devices pass so that disks can be opened. Folders, pipes and sockets
    // fail here with kAccessDenied.
    const bool file = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    // Switched back to blocking once the type is known, so later reads and writes wait as they do
    // for any file.
    if (!file || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        lastError_ = file_error::kAccessDenied;
        return false;
    }
    fd_ = fd;
    return true;
}

int CWin32File::CreateNew(const std::string& path) {
    Close();
    if (path.size() >= kMaxPath) return lastError_ = file_error::kFilenameTooLong;
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included, so nothing already
        // at the path is ever reused.
        fd = ::open(path.c_str(), O_CLOEXEC | O_NOFOLLOW | O_RDWR | O_CREAT | O_EXCL, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return lastError_ = FileErrorFromErrno(errno);
    HandToInvokingUser(fd);
    fd_ = fd;
    return file_error::kNone;
}

bool CWin32File::WriteAll(const void* data, size_t count) {
    if (fd_ < 0) {
        lastError_ = file_error::kGeneralFailure;
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    // write may take fewer bytes than asked. For example, 100 bytes written as 60 and then 40 take
    // two turns of the loop.
    while (done < count) {
        ssize_t put = ::write(fd_, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            lastError_ = FileErrorFromErrno(errno);
            return false;
        }
        if (put == 0) {  // no progress and no error: treat as a full disk rather than spin
            lastError_ = file_error::kDiskFull;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

int64_t CWin32File::Read(void* data, size_t count) {
    if (fd_ < 0) {
        lastError_ = file_error::kGeneralFailure;
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(data);
    size_t done = 0;
    // Keeps reading until `count` bytes have arrived or the file ends. A short result therefore
    // means the end was reached or an error stopped the loop.
    while (done < count) {
        ssize_t got = ::read(fd_, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            lastError_ = FileErrorFromErrno(errno);
            // Bytes already read are returned rather than lost. For example, 4096 of 65536 bytes
            // read and then EIO gives 4096, with lastError_ set.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool CWin32File::SeekTo(uint64_t offset) {
    // An offset above INT64_MAX cannot be a non-negative signed 64-bit offset, so it is refused
    // before the cast.
    if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) {
        lastError_ = file_error::kGeneralFailure;
        return false;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        lastError_ = FileErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool CWin32File::SeekToEnd(uint64_t& offset) {
    // A closed handle skips lseek and reports kGeneralFailure instead of an errno code.
    const off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        lastError_ = fd_ < 0 ? file_error::kGeneralFailure : FileErrorFromErrno(errno);
        return false;
    }
    offset = static_cast<uint64_t>(end);
    return true;
}

bool CWin32File::GetSize(uint64_t& size) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) {
        lastError_ = fd_ < 0 ? file_error::kGeneralFailure : FileErrorFromErrno(errno);
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CWin32File::SetTimes(uint64_t /*creation*/, uint64_t lastAccess, uint64_t lastWrite) {
    if (fd_ < 0) return false;
    const struct timespec times[2] = {TimespecFromFileTime(lastAccess), TimespecFromFileTime(lastWrite)};
    // When both converted times are to be left alone, no call is made and success is returned.
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return true;
    return ::futimens(fd_, times) == 0;
}

bool CWin32File::SetAttributes(uint16_t attributes) {
    constexpr uint16_t kReadOnly = 0x01;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Without the read-only bit nothing changes: write bits already cleared are not given back.
    if ((attributes & kReadOnly) == 0) return true;
    // Keeps only the permission, set-id and sticky bits with the write bits removed. For example,
    // mode 0100644 becomes 0444.
    return ::fchmod(fd_, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
}

bool CWin32File::Sync() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) == 0) return true;
    lastError_ = FileErrorFromErrno(errno);
    return false;
}

void CWin32File::Adopt(int fd) {
    // Closes the old descriptor first so that it is not leaked.
    Close();
    fd_ = fd;
}

bool CWin32File::Close() {
    if (fd_ < 0) return true;
    // Network and FUSE file systems may report a full disk or an I/O error only here.
    const bool closed = ::close(fd_) == 0;
    if (!closed) lastError_ = FileErrorFromErrno(errno);
    // The descriptor is given up even when close failed, so it is never closed a second time.
    fd_ = -1;
    return closed;
}

}  // namespace platform
