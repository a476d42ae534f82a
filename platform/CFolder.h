#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class CWin32File;

// What tells one file from another: its device and inode, and when the inode last changed,
// since the inode number of a deleted file is soon given to a new one.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changedNs = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && changedNs == other.changedNs;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// A folder held open by its descriptor. Everything made inside it is made relative to that
// descriptor, one name at a time, and never through a link: once opened, the folder cannot
// be swapped for a link to somewhere else under a running recovery. What a program started
// through sudo or pkexec makes here belongs to the user who started it.
class CFolder {
public:
    CFolder() = default;
    ~CFolder();
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;
    CFolder(CFolder&& other) noexcept;
    CFolder& operator=(CFolder&& other) noexcept;

    // Opens the existing folder `absolutePath`; its last element must not be a link.
    // 0 or the error code of platform/FileError.h (kPathNotFound for a relative path).
    int Open(const std::string& absolutePath);
    // Makes the new folder `name` (one path element) inside this one and opens it into `out`.
    // 0, kAlreadyExists when the name is taken, or another error code.
    int MakeFolder(const std::string& name, CFolder& out) const;
    // Creates the new file `name` inside this folder, opened for reading and writing into
    // `file`. 0, kFileExists when the name is taken, or another error code.
    int CreateFile(const std::string& name, CWin32File& file) const;
    // Opens the existing folder `name` inside this one (never through a link).
    int OpenFolder(const std::string& name, CFolder& out) const;
    // Removes the file (or link) `name` inside this folder, never what a link points to.
    // 0 or the error code.
    int RemoveFile(const std::string& name) const;
    // The identity of the entry `name` inside this folder, a link taken as itself.
    // 0 or the error code.
    int Identify(const std::string& name, FileIdentity& out) const;
    // Calls `visit` with the name of every entry of this folder but "." and "..", in the
    // system's order. 0 or the error code.
    int ListNames(const std::function<void(const std::string&)>& visit) const;
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    friend class CReplacingFile;
    int fd_ = -1;
};

}  // namespace platform
