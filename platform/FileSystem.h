#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The longest path, with its terminator, that the file layer hands to the system; longer
// paths fail with file_error::kFilenameTooLong without a system call.
constexpr size_t kMaxPath = 4096;
// The longest name of one path element on the file systems recovered files go to.
constexpr size_t kMaxNameBytes = 255;

// Creates one folder. Returns 0, file_error::kAlreadyExists when something of that name
// exists, or another code of platform/FileError.h.
int CreateDirectoryAt(const std::string& path);

// Creates every folder that `path` names up to its last '/' (the part after it is taken
// for a file name), like the desktop helper of the same purpose. True when they all exist.
bool MakeSureDirectoryPathExists(const std::string& path);

// Removes a file (a symbolic link itself, never what it points to).
bool DeleteFilePath(const std::string& path);

// Sets the times of a file from FILETIME values (100-ns units since 1601-01-01 UTC).
// A value of 0 leaves that time as it is. Linux keeps no settable creation time, so
// `creation` is not used. Links are not followed.
bool SetFileTimes(const std::string& path, uint64_t creation, uint64_t lastAccess, uint64_t lastWrite);

// Gives a file the attribute word of a found file, as far as Linux has the attributes:
// read-only (0x01) clears the write bits; every other bit has no Linux counterpart and
// is skipped. Set times before this: a read-only file keeps them either way.
bool SetFileAttributesOnPath(const std::string& path, uint16_t attributes);

// Whether anything (a file, a folder, a link even if dangling) has this name.
bool PathEntryExists(const std::string& path);

// The folder of the running program with a trailing '/', or "" when it cannot be read.
std::string ExecutableFolder();

// Whether the system can import a raw encrypted-file backup stream. Linux cannot.
bool CanImportEncryptedFiles();

}  // namespace platform
