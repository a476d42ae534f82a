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

// Creates every folder that `path` names up to its last '/' (the part after it is taken
// for a file name), like the desktop helper of the same purpose. True when they all exist.
bool MakeSureDirectoryPathExists(const std::string& path);

// Makes the folder `absolutePath` and every missing folder above it, each one private to its
// owner (mode 0700) and owned like the folder it is made in: a program started through sudo
// that makes its data folder in the user's own home leaves nothing there the user cannot
// remove. A folder made here is never reached through a link, and the last folder of the path
// must not be a link. True when the folder exists.
bool MakePrivateFolderPath(const std::string& absolutePath);

// Removes a regular file or a symbolic link (the link itself, never what it points to).
// A read-only file, a folder, a device node or a pipe is left where it is: false.
bool DeleteFilePath(const std::string& path);

// Whether anything (a file, a folder, a link even if dangling) has this name.
bool PathEntryExists(const std::string& path);

// What stands at `path`, a link at its last element taken as the link itself.
enum class PathEntryKind { kNothing, kFolder, kLink, kOther, kNoAccess };
PathEntryKind GetPathEntryKind(const std::string& path);

// The folder of the running program with a trailing '/', or "" when it cannot be read.
std::string ExecutableFolder();

// The first line of a small text file (a sysfs attribute), without its newline; "" when it
// cannot be read.
std::string ReadFirstLine(const std::string& path);

// Whether the system can import a raw encrypted-file backup stream. Linux cannot.
bool CanImportEncryptedFiles();

}  // namespace platform
