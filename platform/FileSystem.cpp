#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/FileError.h"

namespace platform {

int FileErrorFromErrno(int err, bool creatingDirectory) {
    switch (err) {
        case 0: return file_error::kNone;
        case ENOENT:
        case ENOTDIR: return file_error::kPathNotFound;
        case ENAMETOOLONG: return file_error::kFilenameTooLong;
        case EEXIST: return creatingDirectory ? file_error::kAlreadyExists : file_error::kFileExists;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case ETXTBSY: return file_error::kAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return file_error::kDiskFull;
        case EINVAL:
        case EILSEQ: return file_error::kInvalidName;
        default: return file_error::kGeneralFailure;
    }
}

int CreateDirectoryAt(const std::string& path) {
    if (path.empty()) return file_error::kPathNotFound;
    if (path.size() >= kMaxPath) return file_error::kFilenameTooLong;
    if (::mkdir(path.c_str(), 0777) == 0) return file_error::kNone;
    return FileErrorFromErrno(errno, true);
}

bool MakeSureDirectoryPathExists(const std::string& path) {
    if (path.size() >= kMaxPath) return false;
    size_t next = path.find('/', 1);
    while (next != std::string::npos) {
        const std::string prefix = path.substr(0, next);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        next = path.find('/', next + 1);
    }
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return true;
    struct stat st {};
    return ::stat(path.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFilePath(const std::string& path) {
    if (path.empty() || path.size() >= kMaxPath) return false;
    // A read-only file is not deleted (Linux would unlink it whatever its mode); a link is
    // removed itself, never what it points at.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::unlink(path.c_str()) == 0;
}

namespace {

// FILETIME counts 100-ns ticks from 1601; Unix time counts seconds from 1970.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksFrom1601To1970 = 116444736000000000LL;

struct timespec TimespecFromFileTime(uint64_t fileTime) {
    struct timespec ts {};
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    // Ticks beyond INT64_MAX are not real times; clamp rather than wrap.
    const int64_t ticks = fileTime > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(fileTime);
    const int64_t rel = ticks - kTicksFrom1601To1970;
    int64_t seconds = rel / kTicksPerSecond;
    int64_t rest = rel % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        seconds -= 1;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

}  // namespace

bool SetFileTimes(const std::string& path, uint64_t /*creation*/, uint64_t lastAccess, uint64_t lastWrite) {
    if (path.empty() || path.size() >= kMaxPath) return false;
    struct timespec times[2] = {TimespecFromFileTime(lastAccess), TimespecFromFileTime(lastWrite)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return true;
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetFileAttributesOnPath(const std::string& path, uint16_t attributes) {
    if (path.empty() || path.size() >= kMaxPath) return false;
    constexpr uint16_t kReadOnly = 0x01;
    if ((attributes & kReadOnly) == 0) return true;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::fchmod(fd, st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
    ::close(fd);
    return ok;
}

bool PathEntryExists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

std::string ExecutableFolder() {
    char path[kMaxPath];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    const std::string exe(path, size_t(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool CanImportEncryptedFiles() { return false; }

}  // namespace platform
