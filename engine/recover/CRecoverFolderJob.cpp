#include "engine/recover/CRecoverFolderJob.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/recover/RecoveredName.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace fe = platform::file_error;

namespace {

constexpr int kMaxDirectoryCounter = 9999;

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Creates a new, empty file; 0 or the error code.
int CreateEmptyFile(const std::string& path) {
    platform::CWin32File file;
    return file.CreateNew(path);
}

// Paths that cannot be made where they are asked for go to the abnormal-path folder:
// a missing folder, a path or name too long, or a name the target file system refuses.
bool NeedsAbnormalPath(int error) {
    return error == fe::kPathNotFound || error == fe::kFilenameTooLong || error == fe::kInvalidName;
}

}  // namespace

int CRecoverFolderJob::CreateUniqueDirectory(std::string& path) {
    int error = platform::CreateDirectoryAt(path);
    for (int counter = 1; error == fe::kAlreadyExists && counter <= kMaxDirectoryCounter; ++counter) {
        const std::string numbered = path + std::to_string(counter);
        error = platform::CreateDirectoryAt(numbered);
        if (error == fe::kNone) path = numbered;
    }
    return error;
}

int CRecoverFolderJob::CreateNumberedFile(const std::string& folder, const std::string& name,
                                          std::string& pathOut) {
    const std::string_view extension = NameExtension(name);
    const std::string_view base = std::string_view(name).substr(0, name.size() - extension.size());
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "_%03d", i);
        const std::string path = Join(folder, FitFileName(base, suffix, extension));
        const int error = CreateEmptyFile(path);
        if (error == fe::kNone) {
            pathOut = path;
            return fe::kNone;
        }
        if (error != fe::kFileExists) return error;
    }
    return fe::kFileExists;
}

int CRecoverFolderJob::CreateAbnormalPathFile(const std::string& name, std::string& pathOut) {
    if (!abnormalFolderMade_) {
        abnormalFolder_ = Join(recoveredFolder, kAbnormalFolderName);
        const int error = CreateUniqueDirectory(abnormalFolder_);
        if (error != fe::kNone) return error;
        abnormalFolderMade_ = 1;
    }
    std::string path = Join(abnormalFolder_, name);
    int error = CreateEmptyFile(path);
    if (error == fe::kInvalidName || error == fe::kFilenameTooLong) {
        // Even here the target refuses the name: take a form every file system accepts.
        path = Join(abnormalFolder_, PortableFileName(name));
        error = CreateEmptyFile(path);
    }
    if (error == fe::kNone) pathOut = path;
    return error;
}

bool CRecoverFolderJob::CreateTargetFile(const std::string& folder, const std::string& name,
                                         std::string& pathOut) {
    int error = CreateEmptyFile(Join(folder, name));
    if (error == fe::kNone) {
        pathOut = Join(folder, name);
        return true;
    }
    if (error == fe::kFileExists) {
        error = CreateNumberedFile(folder, name, pathOut);
        if (error == fe::kNone) return true;
    }
    if (!NeedsAbnormalPath(error)) return false;
    error = CreateAbnormalPathFile(name, pathOut);
    if (error == fe::kNone) return true;
    // Taken in the abnormal folder too: number it there, where the path is short.
    return error == fe::kFileExists && CreateNumberedFile(abnormalFolder_, name, pathOut) == fe::kNone;
}
