#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/CFolder.h"

class CFileRecoverWriter;
class CNode;
class CRootNode;
class IDevice;
class IFileRecoverCallback;

namespace platform {
class CWin32File;
}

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
    // The result of a job that would have written onto the disk being scanned.
    static constexpr int kRefusedScannedDisk = 2;

    IFileRecoverCallback* callback = nullptr;
    IDevice* device = nullptr;
    CRootNode* root = nullptr;
    std::string targetFolder;
    // Set when the user confirmed recovering onto the disk being scanned.
    bool allowScannedDisk = false;
    std::string outputPath;  // the created "Recovered Files" folder
    int result = 0;
    std::atomic<int> done{0};

    // The job run on the worker thread: 1 when the root was ticked and its files were
    // walked (a cancel included), 0 when the root was not ticked, the target folder is not
    // an absolute path to a folder or the "Recovered Files" folder could not be created,
    // kRefusedScannedDisk (nothing made) when the target lies on the disk the device reads
    // and that was not confirmed.
    int RecoverFolderBody();

    // A folder the job writes into: held open by descriptor, everything below it made
    // relative to it, with its path for the messages and the path-length rule.
    struct Folder {
        platform::CFolder handle;
        std::string path;
    };
    using FolderPtr = std::shared_ptr<Folder>;

    // Opens the existing folder `absolutePath` (its last element not a link); null when it
    // cannot be opened.
    static FolderPtr OpenFolder(const std::string& absolutePath);
    // Makes the folder `name` in `parent`, or `name` with 1, 2, ... appended while the name
    // is taken, and opens it into `made`. 0, or the error code that ended the attempts (a
    // counter past 9999 gives file_error::kAlreadyExists).
    static int CreateUniqueDirectory(const Folder& parent, const std::string& name, FolderPtr& made);
    // Creates "name_000.ext", "_001", ... up to "_999" in `folder`, opened into `file`: 0 with
    // the path made, or the first error other than a clash (file_error::kFileExists after
    // 1000 clashes).
    static int CreateNumberedFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                                  std::string& pathOut);
    // Reserves a new, empty file for `name` in `folder`, opened into `file`, numbering on a
    // clash and falling back to the "path abnormal file" folder when the path cannot be made.
    // True with its path.
    bool CreateTargetFile(const Folder& folder, const std::string& name, platform::CWin32File& file,
                          std::string& pathOut);
    // Creates `name` in the job's "path abnormal file" folder (made on first need). 0 or the
    // error code.
    int CreateAbnormalPathFile(const std::string& name, platform::CWin32File& file, std::string& pathOut);
    // Writes the ticked children of `node` into `folder` (null: the "Recovered Files" folder
    // itself). 2 when the user cancelled, else 0.
    int RecoverChildren(CFileRecoverWriter& writer, CNode* node, FolderPtr folder = nullptr);

    // The created "Recovered Files" folder; set by RecoverFolderBody (tests set it directly).
    FolderPtr recovered;

private:
    FolderPtr abnormal_;
};

// Recovers the ticked files below `root` into a new "Recovered Files" folder under
// `targetFolder` on a worker thread, keeping the calling thread's windows alive while it
// waits. `outputPath` receives the folder made. The worker's result (above); 0 too when the
// thread cannot be started. A target on the scanned disk is refused unless `allowScannedDisk`.
int RecoverFolderToFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                          const std::string& targetFolder, std::string& outputPath, bool allowScannedDisk = false);

// Whether files written into `targetFolder` could land on a disk that `device` reads (any
// member disk of a dynamic volume): they would overwrite the free space that still holds the
// lost files. The caller asks the user before it recovers there anyway.
bool TargetOnScannedDisk(IDevice* device, const std::string& targetFolder);
