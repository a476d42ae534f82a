#include "engine/recover/CRecoverFolderJob.h"

#include <cstdio>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/DeviceSource.h"
#include "disk/IDevice.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/iFileInformation.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/RecoveredName.h"
#include "platform/CWin32File.h"
#include "platform/DiskTopology.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"

namespace fe = platform::file_error;

namespace {

constexpr int kMaxDirectoryCounter = 9999;

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Paths longer than the system hands on are not made, however they are reached: a file there
// could not be opened by path afterwards.
int CheckPathLength(const CRecoverFolderJob::Folder& folder, const std::string& name) {
    return folder.path.size() + 1 + name.size() >= platform::kMaxPath ? fe::kFilenameTooLong : fe::kNone;
}

// Creates the new, empty file `name` in `folder`, opened into `file`; 0 or the error code.
int CreateEmptyFile(const CRecoverFolderJob::Folder& folder, const std::string& name, platform::CWin32File& file) {
    if (const int error = CheckPathLength(folder, name)) return error;
    return folder.handle.CreateFile(name, file);
}

// Makes and opens the folder `name` in `parent`; 0 or the error code.
int MakeFolder(const CRecoverFolderJob::Folder& parent, const std::string& name, CRecoverFolderJob::FolderPtr& made) {
    if (const int error = CheckPathLength(parent, name)) return error;
    auto folder = std::make_shared<CRecoverFolderJob::Folder>();
    const int error = parent.handle.MakeFolder(name, folder->handle);
    if (error != fe::kNone) return error;
    folder->path = Join(parent.path, name);
    made = std::move(folder);
    return fe::kNone;
}

// Paths that cannot be made where they are asked for go to the abnormal-path folder:
// a missing folder, a path or name too long, or a name the target file system refuses.
bool NeedsAbnormalPath(int error) {
    return error == fe::kPathNotFound || error == fe::kFilenameTooLong || error == fe::kInvalidName;
}

// One line of the unreadable-files list: the path (control characters, which a damaged disk
// may have put into a name, as '?', so that each file stays on its line), the sectors that
// could not be read and their bytes.
std::string UnreadableListLine(const RecoverFolderResult::UnreadableFile& file, uint64_t bytesPerSector) {
    std::string line;
    for (const char c : file.path) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    line += '\t' + std::to_string(file.sectors) + (file.sectors == 1 ? " unreadable sector" : " unreadable sectors") +
            " (" + std::to_string(file.sectors * bytesPerSector) + " bytes)\n";
    return line;
}

}  // namespace

CRecoverFolderJob::FolderPtr CRecoverFolderJob::OpenFolder(const std::string& absolutePath, int* error) {
    auto folder = std::make_shared<Folder>();
    const int opened = folder->handle.Open(absolutePath);
    if (error != nullptr) *error = opened;
    if (opened != fe::kNone) return nullptr;
    folder->path = absolutePath;
    while (folder->path.size() > 1 && folder->path.back() == '/') folder->path.pop_back();
    if (folder->path == "/") folder->path.clear();  // names join as "/name"
    return folder;
}

int CRecoverFolderJob::CreateUniqueDirectory(const Folder& parent, const std::string& name, FolderPtr& made) {
    int error = MakeFolder(parent, name, made);
    for (int counter = 1; error == fe::kAlreadyExists && counter <= kMaxDirectoryCounter; ++counter) {
        // The number goes behind the name, which is shortened to make room when it must.
        error = MakeFolder(parent, FitFileName(name, std::to_string(counter), ""), made);
    }
    return error;
}

int CRecoverFolderJob::CreateNumberedFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                                          std::string& pathOut) {
    const std::string_view extension = NameExtension(name);
    const std::string_view base = std::string_view(name).substr(0, name.size() - extension.size());
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "_%03d", i);
        const std::string numbered = FitFileName(base, suffix, extension);
        const int error = CreateEmptyFile(folder, numbered, file);
        if (error == fe::kNone) {
            pathOut = Join(folder.path, numbered);
            return fe::kNone;
        }
        if (error != fe::kFileExists) return error;
    }
    return fe::kFileExists;
}

int CRecoverFolderJob::CreateAbnormalPathFile(const std::string& name, platform::CWin32File& file,
                                              std::string& pathOut) {
    if (!abnormal_) {
        if (!recovered) return fe::kPathNotFound;
        const int error = CreateUniqueDirectory(*recovered, kAbnormalFolderName, abnormal_);
        if (error != fe::kNone) return error;
    }
    std::string made = name;
    int error = CreateEmptyFile(*abnormal_, made, file);
    if (error == fe::kInvalidName || error == fe::kFilenameTooLong) {
        // Even here the target refuses the name: take a form every file system accepts.
        made = PortableFileName(name);
        error = CreateEmptyFile(*abnormal_, made, file);
    }
    if (error == fe::kNone) pathOut = Join(abnormal_->path, made);
    return error;
}

int CRecoverFolderJob::CreateTargetFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                                        TargetFile& made) {
    std::string path;
    const Folder* in = &folder;
    int error = CreateEmptyFile(folder, name, file);
    if (error == fe::kNone) path = Join(folder.path, name);
    if (error == fe::kFileExists) error = CreateNumberedFile(folder, name, file, path);
    if (NeedsAbnormalPath(error)) {
        error = CreateAbnormalPathFile(name, file, path);
        in = abnormal_.get();
        // Taken in the abnormal folder too: number it there, where the path is short.
        if (error == fe::kFileExists) error = CreateNumberedFile(*abnormal_, name, file, path);
    }
    if (error != fe::kNone) return error;
    made.folder = in;
    made.path = path;
    made.name = path.substr(in->path.size() + 1);
    return fe::kNone;
}

int CRecoverFolderJob::RecoverChildren(CFileRecoverWriter& writer, CNode* node, FolderPtr folder) {
    // An explicit stack: a damaged disk can describe folders nested deeper than a thread's
    // stack. The path-length rule bounds how many folders are held open at once.
    struct Level {
        CNode* child;
        FolderPtr folder;
    };
    std::vector<Level> stack;
    stack.push_back({node->GetFirstChild(), folder ? std::move(folder) : recovered});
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
            FolderPtr sub;
            int error = CreateUniqueDirectory(*level.folder, name, sub);
            if (error == fe::kInvalidName) error = CreateUniqueDirectory(*level.folder, PortableFileName(name), sub);
            if (error == fe::kDiskFull) return StopFull(error, Join(level.folder->path, name));
            // A folder that cannot be made: its files go to the "Recovered Files" folder.
            FolderPtr childFolder = error == fe::kNone ? std::move(sub) : recovered;
            stack.push_back({child->GetFirstChild(), std::move(childFolder)});
            continue;
        }
        platform::CWin32File file;
        TargetFile made;
        const int created = CreateTargetFile(*level.folder, name, file, made);
        if (created == fe::kDiskFull) return StopFull(created, Join(level.folder->path, name));
        if (created != fe::kNone) {
            ++outcome.failedFiles;
            continue;
        }
        const int written = writer.WriteFoundFile(child, file, made.path);
        if (written == CFileRecoverWriter::kCancelled) return CFileRecoverWriter::kCancelled;
        if (written == CFileRecoverWriter::kWritten) {
            ++outcome.writtenFiles;
            // Listed by its place in the "Recovered Files" folder, where the user looks for it.
            if (const uint64_t sectors = writer.UnreadableSectors(); sectors > 0)
                outcome.unreadableFiles.push_back({made.path.substr(recovered->path.size() + 1), sectors});
            continue;
        }
        // Never leave a cut or empty file under the real name: it would pass for a recovered one.
        file.Close();
        made.folder->handle.RemoveFile(made.name);
        if (written == CFileRecoverWriter::kTargetFull) return StopFull(fe::kDiskFull, made.path);
        if (written == CFileRecoverWriter::kDeviceStopped) return StopDeviceStopped(made.path);
        ++outcome.failedFiles;
    }
    return 0;
}

int CRecoverFolderJob::StopFull(int error, const std::string& path) {
    outcome.status = RecoverFolderResult::Status::kTargetFull;
    outcome.error = error;
    outcome.stoppedAt = path;
    return CFileRecoverWriter::kTargetFull;
}

int CRecoverFolderJob::StopDeviceStopped(const std::string& path) {
    outcome.status = RecoverFolderResult::Status::kDeviceStopped;
    outcome.stoppedAt = path;
    return CFileRecoverWriter::kDeviceStopped;
}

void CRecoverFolderJob::WriteUnreadableList() {
    if (outcome.unreadableFiles.empty() || !recovered) return;
    const uint64_t bytesPerSector = uint64_t(CDataBase::GetInstance()->m_nBytesPerSector);
    std::string text;
    for (const RecoverFolderResult::UnreadableFile& file : outcome.unreadableFiles)
        text += UnreadableListLine(file, bytesPerSector);
    platform::CWin32File list;
    TargetFile made;
    if (CreateTargetFile(*recovered, kUnreadableListName, list, made) != fe::kNone) return;
    const bool written = list.WriteAll(text.data(), text.size());
    if (!list.Close() || !written) {
        made.folder->handle.RemoveFile(made.name);
        return;
    }
    outcome.unreadableListPath = made.path;
}

RecoverFolderResult::Refusal CRecoverFolderJob::RefusalOf(const std::string& path, int error) {
    using R = RecoverFolderResult::Refusal;
    switch (platform::GetPathEntryKind(path)) {
        case platform::PathEntryKind::kLink: return R::kLink;
        case platform::PathEntryKind::kOther: return R::kNotFolder;
        case platform::PathEntryKind::kNoAccess: return R::kNoPermission;
        case platform::PathEntryKind::kNothing: return R::kMissing;
        case platform::PathEntryKind::kFolder: break;
    }
    return error == fe::kAccessDenied ? R::kNoPermission : R::kOther;
}

int CRecoverFolderJob::Refuse(RecoverFolderResult::Refusal refusal, int error) {
    outcome.status = RecoverFolderResult::Status::kTargetRefused;
    outcome.refusal = refusal;
    outcome.error = error;
    return 0;
}

int CRecoverFolderJob::RecoverFolderBody() {
    using Status = RecoverFolderResult::Status;
    outcome = RecoverFolderResult();
    // Only an absolute path names a folder for sure: an empty or relative one would land in
    // whatever folder the program happens to run in.
    if (targetFolder.empty() || targetFolder[0] != '/')
        return Refuse(RecoverFolderResult::Refusal::kNotAbsolute, fe::kPathNotFound);
    // A disk that stopped responding may answer again: the user reconnected it and tries again.
    // Found again first, under the name it has now, so that the target is checked against it.
    if (device != nullptr) device->Reconnect();
    if (!allowScannedDisk && TargetOnScannedDisk(device, targetFolder)) {
        outcome.status = Status::kScannedDisk;
        return kRefusedScannedDisk;
    }
    platform::MakeSureDirectoryPathExists(targetFolder.back() == '/' ? targetFolder : targetFolder + '/');
    if (root == nullptr || root->GetRecord() == nullptr ||
        root->GetRecord()->GetCheckState() == iFileInformation::kUnchecked) {
        outcome.status = Status::kNothingTicked;
        return 0;
    }
    int openError = fe::kNone;
    const FolderPtr target = OpenFolder(targetFolder, &openError);
    if (!target) {
        std::string plain = targetFolder;  // the link itself, not what it points to
        while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
        return Refuse(RefusalOf(plain, openError), openError);
    }
    // Without its own folder the job would write beside the user's files: it stops instead.
    const int made = CreateUniqueDirectory(*target, kRecoveredFolderName, recovered);
    if (made == fe::kDiskFull) {
        StopFull(made, Join(target->path, kRecoveredFolderName));
        return kTargetFull;
    }
    if (made != fe::kNone)
        return Refuse(made == fe::kAccessDenied ? RecoverFolderResult::Refusal::kNoPermission
                                                : RecoverFolderResult::Refusal::kOther,
                      made);
    outcome.outputPath = recovered->path;
    CFileRecoverWriter writer(callback, device, 0, 1);
    const int walked = RecoverChildren(writer, root);
    WriteUnreadableList();
    if (walked == CFileRecoverWriter::kTargetFull) return kTargetFull;
    if (walked == CFileRecoverWriter::kDeviceStopped) return kDeviceStopped;
    outcome.status = walked == CFileRecoverWriter::kCancelled ? Status::kCancelled : Status::kRecovered;
    return 1;
}

RecoverFolderResult RecoverFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                                  const std::string& targetFolder, bool allowScannedDisk) {
    CRecoverFolderJob job;
    job.allowScannedDisk = allowScannedDisk;
    job.callback = callback;
    job.device = device;
    job.root = root;
    job.targetFolder = targetFolder;
    if (!platform::RunWhilePumping([&job] { job.RecoverFolderBody(); }))
        return RecoverFolderResult();
    return job.outcome;
}

int RecoverFolderToFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                          const std::string& targetFolder, std::string& outputPath, bool allowScannedDisk) {
    using Status = RecoverFolderResult::Status;
    const RecoverFolderResult outcome = RecoverFolder(callback, device, root, targetFolder, allowScannedDisk);
    switch (outcome.status) {
        case Status::kRecovered:
        case Status::kCancelled: outputPath = outcome.outputPath; return 1;
        case Status::kScannedDisk: return CRecoverFolderJob::kRefusedScannedDisk;
        case Status::kTargetFull: return CRecoverFolderJob::kTargetFull;
        case Status::kDeviceStopped: return CRecoverFolderJob::kDeviceStopped;
        default: return 0;
    }
}

bool TargetOnScannedDisk(IDevice* device, const std::string& targetFolder) {
    // A dynamic volume reads from several disks: a folder on any of them is refused.
    for (const std::string& source : SourcePathsOf(device))
        if (platform::FolderOnDisk(targetFolder, source)) return true;
    return false;
}
