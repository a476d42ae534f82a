/*
 * Folder operations made relative to a held descriptor. Only Open resolves a full path. Every
 * later call first checks its single name and then acts through the *at system calls on that
 * descriptor. OpenFolder, MakeFolder and CreateFile hand each new descriptor to a CFolder or
 * CWin32File, which owns it from then on. Failures come back as file_error codes.
 */
#include "platform/CFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/InvokingUser.h"

namespace platform {

namespace {

// O_NOFOLLOW refuses a link as the last element, O_DIRECTORY refuses anything but a folder, and
// O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One path element: no separator, not empty, not "." or "..".
int CheckName(const std::string& name) {
    // A name holding '\0' would be cut short by c_str(), and one holding '/' would reach into
    // another folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return file_error::kInvalidName;
    return name.size() > kMaxNameBytes ? file_error::kFilenameTooLong : file_error::kNone;
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
    int fd;
    // Retried only when a signal interrupts the call; any other failure is left in errno for the
    // caller.
    do {
        fd = ::openat(dirFd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

CFolder::~CFolder() { Close(); }

// The source is left at -1, so its destructor closes nothing.
CFolder::CFolder(CFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CFolder& CFolder::operator=(CFolder&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void CFolder::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int CFolder::Open(const std::string& absolutePath) {
    Close();
    if (absolutePath.empty() || absolutePath[0] != '/') return file_error::kPathNotFound;
    if (absolutePath.size() >= kMaxPath) return file_error::kFilenameTooLong;
    const int fd = OpenAt(AT_FDCWD, absolutePath.c_str(), kFolderFlags);
    // ENOTDIR is answered as a missing path, the same as ENOENT.
    if (fd < 0) return FileErrorFromErrno(errno == ENOTDIR ? ENOENT : errno);
    fd_ = fd;
    return file_error::kNone;
}

int CFolder::OpenFolder(const std::string& name, CFolder& out) const {
    out.Close();
    if (const int error = CheckName(name)) return error;
    // On a closed folder no call is made and kPathNotFound is returned; errno is read only after a
    // real openat failure.
    const int fd = fd_ < 0 ? -1 : OpenAt(fd_, name.c_str(), kFolderFlags);
    if (fd < 0) return fd_ < 0 ? file_error::kPathNotFound : FileErrorFromErrno(errno);
    out.fd_ = fd;
    return file_error::kNone;
}

int CFolder::MakeFolder(const std::string& name, CFolder& out) const {
    out.Close();
    if (const int error = CheckName(name)) return error;
    if (fd_ < 0) return file_error::kPathNotFound;
    // The mode 0777 is narrowed by the process umask.
    if (::mkdirat(fd_, name.c_str(), 0777) != 0) return FileErrorFromErrno(errno, true);
    // Opened by name right after making it: a link planted in between is refused.
    const int error = OpenFolder(name, out);
    // Ownership is handed over through the new descriptor, only once the open has succeeded.
    if (error == file_error::kNone) HandToInvokingUser(out.fd_);
    return error;
}

int CFolder::CreateFile(const std::string& name, CWin32File& file) const {
    file.Close();
    if (const int error = CheckName(name)) return error;
    if (fd_ < 0) return file_error::kPathNotFound;
    // O_EXCL with O_CREAT fails on any existing name, a link included, so no existing file is ever
    // opened or emptied here.
    const int fd = OpenAt(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return FileErrorFromErrno(errno);
    HandToInvokingUser(fd);
    // `file` owns the descriptor from here on; its earlier Close dropped anything it held.
    file.Adopt(fd);
    return file_error::kNone;
}

int CFolder::RemoveFile(const std::string& name) const {
    if (const int error = CheckName(name)) return error;
    if (fd_ < 0) return file_error::kPathNotFound;
    // With flags 0, unlinkat refuses a folder, so only files and links are removed.
    return ::unlinkat(fd_, name.c_str(), 0) == 0 ? file_error::kNone : FileErrorFromErrno(errno);
}

int CFolder::Identify(const std::string& name, FileIdentity& out) const {
    if (const int error = CheckName(name)) return error;
    if (fd_ < 0) return file_error::kPathNotFound;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FileErrorFromErrno(errno);
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    // For example, a change time of 5 s and 20 ns gives 5000000020.
    out.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return file_error::kNone;
}

int CFolder::ListNames(const std::function<void(const std::string&)>& visit) const {
    if (fd_ < 0) return file_error::kPathNotFound;
    // A descriptor of its own, so that the listing has a reading position of its own.
    const int fd = OpenAt(fd_, ".", kFolderFlags);
    if (fd < 0) return FileErrorFromErrno(errno);
    // Once fdopendir succeeds, the DIR owns fd and closedir closes it; fd is closed by hand only
    // on failure.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        return FileErrorFromErrno(error);
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") visit(name);
    }
    ::closedir(dir);
    return file_error::kNone;
}

}  // namespace platform
