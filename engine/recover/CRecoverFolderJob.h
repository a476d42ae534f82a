#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CFolder.h"

class CFileRecoverWriter;
class CNode;
class CRootNode;
class IDevice;
class IFileRecoverCallback;

namespace platform {
class CWin32File;
}

// What a folder recovery came to, for the caller to tell the user.
struct RecoverFolderResult {
    enum class Status {
        kRecovered,      // every ticked file was walked; `failedFiles` of them could not be written
        kCancelled,      // the user cancelled; the file being written stays as far as it got
        kNothingTicked,  // the root was not ticked: nothing was made
        kTargetRefused,  // the target folder was refused (`refusal`): nothing was written
        kScannedDisk,    // the target lies on the disk being scanned: nothing was made
        kTargetFull,     // a write found no room (full disk, quota, file-size limit): the job
                         // stopped and removed the file it was writing
        kDeviceStopped,  // the disk being read stopped responding: the job stopped and removed
                         // the file it was writing
        kNotStarted,     // the worker thread could not be started
    };
    // Why the target folder was refused.
    enum class Refusal {
        kNone,
        kNotAbsolute,   // not an absolute path
        kLink,          // a symbolic link
        kNotFolder,     // a file or anything else that is no folder
        kNoPermission,  // the folder cannot be opened or written into (also a read-only file system)
        kMissing,       // it does not exist and could not be made
        kOther,         // another error (`error`)
    };

    Status status = Status::kNotStarted;
    Refusal refusal = Refusal::kNone;
    int error = 0;          // the file-layer error code (platform/FileError.h) behind a refusal or a full target
    int writtenFiles = 0;   // files written whole
    int failedFiles = 0;    // ticked files that could not be written (removed again), the job going on
    std::string outputPath; // the "Recovered Files" folder made, when one was
    std::string stoppedAt;  // the file being written when the target filled up or the disk
                            // stopped responding (removed)
    // A file written whole but with zeros where `sectors` of its sectors could not be read;
    // `path` as written, relative to the "Recovered Files" folder.
    struct UnreadableFile {
        std::string path;
        uint64_t sectors = 0;
    };
    std::vector<UnreadableFile> unreadableFiles;
    std::string unreadableListPath;  // the list of them left in the "Recovered Files" folder, when written
};

// One recovery of a ticked found-file tree into a folder: a fresh "Recovered Files" folder
// (numbered while one exists) under the target folder, the ticked folders recreated below
// it and every ticked file written by the recovery writer. Every path the job writes lies
// inside the folder it created; no existing file is ever overwritten. The target folder is
// opened once and everything below it is made relative to an open folder and written through
// the descriptor of its own exclusive create, so swapping a folder for a link while the job
// runs cannot send a byte elsewhere.
class CRecoverFolderJob {
public:
    static constexpr const char* kRecoveredFolderName = "Recovered Files";
    static constexpr const char* kAbnormalFolderName = "path abnormal file";
    // The list of the files written with zeros where the disk could not be read.
    static constexpr const char* kUnreadableListName = "Unreadable Files.txt";
    // The result of a job that would have written onto the disk being scanned.
    static constexpr int kRefusedScannedDisk = 2;
    // The result of a job that stopped because the target had no room left.
    static constexpr int kTargetFull = 3;
    // The result of a job that stopped because the disk being read stopped responding.
    static constexpr int kDeviceStopped = 4;

    IFileRecoverCallback* callback = nullptr;
    IDevice* device = nullptr;
    CRootNode* root = nullptr;
    std::string targetFolder;
    // Set when the user confirmed recovering onto the disk being scanned.
    bool allowScannedDisk = false;
    // What the job came to, in detail; filled by RecoverFolderBody.
    RecoverFolderResult outcome;

    // The job run on the worker thread: 1 when the root was ticked and its files were
    // walked (a cancel included), 0 when the root was not ticked, the target folder is not
    // an absolute path to a folder or the "Recovered Files" folder could not be created,
    // kRefusedScannedDisk (nothing made) when the target lies on the disk the device reads
    // and that was not confirmed, kTargetFull when the target ran out of room and
    // kDeviceStopped when the disk stopped responding (the walk stopped there). `outcome`
    // tells the same in detail. A disk that stopped responding before is asked again. Files
    // written with zeros where the disk could not be read are listed in the "Recovered Files"
    // folder.
    int RecoverFolderBody();

    // A folder the job writes into: held open by descriptor, everything below it made
    // relative to it, with its path for the messages and the path-length rule.
    struct Folder {
        platform::CFolder handle;
        std::string path;
    };
    using FolderPtr = std::shared_ptr<Folder>;

    // Opens the existing folder `absolutePath` (its last element not a link); null when it
    // cannot be opened, with the error code in `error` when given.
    static FolderPtr OpenFolder(const std::string& absolutePath, int* error = nullptr);
    // Makes the folder `name` in `parent`, or `name` with 1, 2, ... appended while the name
    // is taken, and opens it into `made`. 0, or the error code that ended the attempts (a
    // counter past 9999 gives file_error::kAlreadyExists).
    static int CreateUniqueDirectory(const Folder& parent, const std::string& name, FolderPtr& made);
    // Creates "name_000.ext", "_001", ... up to "_999" in `folder`, opened into `file`: 0 with
    // the path made, or the first error other than a clash (file_error::kFileExists after
    // 1000 clashes).
    static int CreateNumberedFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                                  std::string& pathOut);
    // A file the job made: the folder it lies in (held by the job while it writes the file),
    // its name there and its path.
    struct TargetFile {
        const Folder* folder = nullptr;
        std::string name;
        std::string path;
    };
    // Reserves a new, empty file for `name` in `folder`, opened into `file`, numbering on a
    // clash and falling back to the "path abnormal file" folder when the path cannot be made.
    // 0 with the file made, or the error code of the attempt that ended it.
    int CreateTargetFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                         TargetFile& made);
    // Creates `name` in the job's "path abnormal file" folder (made on first need). 0 or the
    // error code.
    int CreateAbnormalPathFile(const std::string& name, platform::CWin32File& file, std::string& pathOut);
    // Writes the ticked children of `node` into `folder` (null: the "Recovered Files" folder
    // itself), counting them in `outcome`. A file that fails is removed and the walk goes on;
    // CFileRecoverWriter::kCancelled when the user cancelled, kTargetFull when the target ran
    // out of room, kDeviceStopped when the disk stopped responding (both: the file being
    // written removed), else 0.
    int RecoverChildren(CFileRecoverWriter& writer, CNode* node, FolderPtr folder = nullptr);
    // Writes `outcome.unreadableFiles` into the "Recovered Files" folder as a new file
    // (numbered when the name is taken), one line per file: its path, its unreadable sectors
    // and their bytes. Nothing when there are none; a list that cannot be written whole is
    // removed. Sets `outcome.unreadableListPath`.
    void WriteUnreadableList();

    // The created "Recovered Files" folder; set by RecoverFolderBody (tests set it directly).
    FolderPtr recovered;

private:
    // Records that the target ran out of room at `path`; CFileRecoverWriter::kTargetFull.
    int StopFull(int error, const std::string& path);
    // Records that the disk stopped responding while `path` was written; kDeviceStopped.
    int StopDeviceStopped(const std::string& path);
    // Records the refusal of the target folder; 0.
    int Refuse(RecoverFolderResult::Refusal refusal, int error);
    // Why the target folder `path` could not be opened (`error`).
    static RecoverFolderResult::Refusal RefusalOf(const std::string& path, int error);

    FolderPtr abnormal_;
};

// Recovers the ticked files below `root` into a new "Recovered Files" folder under
// `targetFolder` on a worker thread, keeping the calling thread's windows alive while it
// waits. `outputPath` receives the folder made. The worker's result (above); 0 too when the
// thread cannot be started. A target on the scanned disk is refused unless `allowScannedDisk`.
int RecoverFolderToFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                          const std::string& targetFolder, std::string& outputPath, bool allowScannedDisk = false);
// The same, answering what the job came to in detail (status kNotStarted when the thread
// could not be started).
RecoverFolderResult RecoverFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                                  const std::string& targetFolder, bool allowScannedDisk = false);

// Whether files written into `targetFolder` could land on a disk that `device` reads (any
// member disk of a dynamic volume): they would overwrite the free space that still holds the
// lost files. The caller asks the user before it recovers there anyway.
bool TargetOnScannedDisk(IDevice* device, const std::string& targetFolder);
