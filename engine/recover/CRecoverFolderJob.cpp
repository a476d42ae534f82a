#include "engine/recover/CRecoverFolderJob.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/iFileInformation.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/RecoveredName.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"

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
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(parent.size());
    for (int counter = 1; error == fe::kAlreadyExists && counter <= kMaxDirectoryCounter; ++counter) {
        // The number goes behind the name, which is shortened to make room when it must.
        const std::string numbered = parent + FitFileName(name, std::to_string(counter), "");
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

int CRecoverFolderJob::RecoverChildren(CFileRecoverWriter& writer, CNode* node, const std::string& folder) {
    // An explicit stack: a damaged disk can describe folders nested deeper than a thread's stack.
    struct Level {
        CNode* child;
        std::string folder;
    };
    std::vector<Level> stack;
    stack.push_back({node->GetFirstChild(), folder.empty() ? recoveredFolder : folder});
    while (!stack.empty()) {
        Level& level = stack.back();
        CNode* child = level.child;
        if (child == nullptr) {
            stack.pop_back();
            continue;
        }
        level.child = child->GetNextSibling();
        iFileInformation* record = child->GetRecord();
        if (record == nullptr || record->GetCheckState() == iFileInformation::kUnchecked) continue;
        const std::string name = SafeFileName(record->GetName() != nullptr ? record->GetName() : "");
        if ((record->GetAttributes() & iFileInformation::kAttrFolder) != 0) {
            std::string sub = Join(level.folder, name);
            int error = CreateUniqueDirectory(sub);
            if (error == fe::kInvalidName) {
                sub = Join(level.folder, PortableFileName(name));
                error = CreateUniqueDirectory(sub);
            }
            // A folder that cannot be made: its files go to the "Recovered Files" folder.
            const std::string childFolder = error == fe::kNone ? sub : recoveredFolder;
            stack.push_back({child->GetFirstChild(), childFolder});
            continue;
        }
        std::string path;
        if (!CreateTargetFile(level.folder, name, path)) continue;
        if (writer.WriteFoundFile(child, path) == CFileRecoverWriter::kCancelled) return CFileRecoverWriter::kCancelled;
    }
    return 0;
}

int CRecoverFolderJob::RecoverFolderBody() {
    std::string target = targetFolder;
    if (target.empty() || target.back() != '/') target += '/';
    platform::MakeSureDirectoryPathExists(target);
    if (root == nullptr || root->GetRecord() == nullptr ||
        root->GetRecord()->GetCheckState() == iFileInformation::kUnchecked)
        return 0;
    std::string folder = target + kRecoveredFolderName;
    // Without its own folder the job would write beside the user's files: it stops instead.
    if (CreateUniqueDirectory(folder) != fe::kNone) return 0;
    recoveredFolder = folder;
    CFileRecoverWriter writer(callback, device, 0, 1);
    RecoverChildren(writer, root, recoveredFolder);
    outputPath = recoveredFolder;
    return 1;
}

int RecoverFolderToFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                          const std::string& targetFolder, std::string& outputPath) {
    CRecoverFolderJob job;
    job.callback = callback;
    job.device = device;
    job.root = root;
    job.targetFolder = targetFolder;
    try {
        std::thread worker([&job] {
            job.result = job.RecoverFolderBody();
            job.done = 1;
        });
        while (!job.done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            platform::PumpMessages();
        }
        worker.join();
    } catch (const std::system_error&) {
        return 0;
    }
    if (job.result == 1) outputPath = job.outputPath;
    return job.result;
}
