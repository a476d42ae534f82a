#pragma once

namespace platform {

// Error codes of the file layer. The recovery code was written against the numbers the
// desktop system reports for these conditions, and it tests them by value, so the file
// layer maps errno onto the same numbers.
namespace file_error {
constexpr int kNone = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kGeneralFailure = 31;
constexpr int kFileExists = 80;
constexpr int kDiskFull = 112;
constexpr int kInvalidName = 123;
constexpr int kAlreadyExists = 183;
constexpr int kFilenameTooLong = 206;
}  // namespace file_error

// Maps an errno value onto the codes above. `creatingDirectory` tells an existing folder
// (kAlreadyExists) from an existing file (kFileExists).
int FileErrorFromErrno(int err, bool creatingDirectory = false);

}  // namespace platform
