/*
 * Carries out the file layer on Linux: errno is mapped onto the file_error codes, folders are made
 * and opened one component at a time through descriptors, and entries are examined with lstat so
 * that links are reported, not followed. MakePrivateFolderPath walks down from / with openat and
 * mkdirat, while MakeSureDirectoryPathExists makes each prefix by name and hands the new folders
 * to the invoking user.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/FileError.h"
#include "platform/InvokingUser.h"

namespace platform {

int FileErrorFromErrno(int err, bool creatingDirectory) {
    switch (err) {
        case 0: return file_error::kNone;
        case ENOENT:
        // A missing folder on the way and a missing final entry both give kPathNotFound, never
        // kFileNotFound.
        case ENOTDIR: return file_error::kPathNotFound;
        case ENAMETOOLONG: return file_error::kFilenameTooLong;
        case EEXIST: return creatingDirectory ? file_error::kAlreadyExists : file_error::kFileExists;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        // Refusals of every kind, a folder or a link loop where a file was wanted among them, read
        // as access denied.
        case ETXTBSY: return file_error::kAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return file_error::kDiskFull;
        case EINVAL:
        case EILSEQ: return file_error::kInvalidName;
        default: return file_error::kGeneralFailure;
    }
}

namespace {

// A folder just made by path goes to the user who started the program (through a
// descriptor, never through a link planted in its place).
void HandOverFolder(const std::string& path) {
    // O_NOFOLLOW fails the open when a link stands at the path, and then nothing is handed over.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    HandToInvokingUser(fd);
    ::close(fd);
}

int OpenFolderAt(int dirFd, const char* name, bool followLink) {
    int fd;
    do {
        // Retried when a signal interrupts the open.
        fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder `name` inside `parentFd`, made 0700 with the parent's owner when missing, opened.
int OpenOrMakePrivateFolder(int parentFd, const std::string& name, bool last) {
    // The umask can only narrow 0700, never widen it.
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
        if (errno != EEXIST) return -1;
        // An existing folder on the way may be reached through a link; an existing last component
        // that is a link is refused.
        return OpenFolderAt(parentFd, name.c_str(), !last);
    }
    // Opened by name right after making it: a link planted in between is refused.
    const int fd = OpenFolderAt(parentFd, name.c_str(), false);
    struct stat parent {};
    // Only a root process changes the owner, and only under a parent not owned by root, so the
    // folder goes to the parent's owner; a failed chown is ignored.
    if (fd >= 0 && ::geteuid() == 0 && ::fstat(parentFd, &parent) == 0 && parent.st_uid != 0)
        (void)!::fchown(fd, parent.st_uid, parent.st_gid);
    return fd;
}

}  // namespace

bool MakePrivateFolderPath(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath.size() >= kMaxPath) return false;
    std::vector<std::string> names;
    for (size_t start = 1; start < absolutePath.size();) {
        const size_t end = std::min(absolutePath.find('/', start), absolutePath.size());
        // Empty components are skipped: //a///b yields a and b, and / yields none, succeeding once
        // / opens.
        if (end > start) names.push_back(absolutePath.substr(start, end - start));
        start = end + 1;
    }
    int fd = OpenFolderAt(AT_FDCWD, "/", true);
    for (size_t i = 0; i < names.size() && fd >= 0; ++i) {
        // A . or .. component gives -1 and fails the whole path.
        const bool plain = names[i] != "." && names[i] != "..";
        const int next = plain ? OpenOrMakePrivateFolder(fd, names[i], i + 1 == names.size()) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool MakeSureDirectoryPathExists(const std::string& path) {
    if (path.size() >= kMaxPath) return false;
    size_t next = path.find('/', 1);
    while (next != std::string::npos) {
        const std::string prefix = path.substr(0, next);
        if (::mkdir(prefix.c_str(), 0777) == 0) {
            HandOverFolder(prefix);
        } else if (errno != EEXIST) {
            return false;
        }
        next = path.find('/', next + 1);
    }
    const size_t last = path.rfind('/');
    // A path with no slash, or only a leading one, needs no folder.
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
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;  // a folder, device or pipe stays
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::unlink(path.c_str()) == 0;
}

bool PathEntryExists(const std::string& path) {
    struct stat info;
    // lstat counts a link whose target is missing as existing.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

PathEntryKind GetPathEntryKind(const std::string& path) {
    struct stat info;
    if (path.empty()) return PathEntryKind::kNothing;
    if (::lstat(path.c_str(), &info) != 0)
        return errno == EACCES || errno == EPERM ? PathEntryKind::kNoAccess : PathEntryKind::kNothing;
    if (S_ISLNK(info.st_mode)) return PathEntryKind::kLink;
    return S_ISDIR(info.st_mode) ? PathEntryKind::kFolder : PathEntryKind::kOther;
}

std::string ExecutableFolder() {
    char path[kMaxPath];
    // readlink does not terminate its result, so the length builds the string; the folder keeps
    // its trailing slash.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    const std::string exe(path, size_t(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

bool CanImportEncryptedFiles() { return false; }

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // An unopened or empty file gives an empty string; the newline is dropped.
    std::getline(in, line);
    return line;
}

}  // namespace platform
