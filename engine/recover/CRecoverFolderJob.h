#pragma once
#include <atomic>
#include <string>

class CFileRecoverWriter;
class CNode;
class CRootNode;
class IDevice;
class IFileRecoverCallback;

// One recovery of a ticked found-file tree into a folder: a fresh "Recovered Files" folder
// (numbered while one exists) under the target folder, the ticked folders recreated below
// it and every ticked file written by the recovery writer. Every path the job writes lies
// inside the folder it created; no existing file is ever overwritten.
class CRecoverFolderJob {
public:
    static constexpr const char* kRecoveredFolderName = "Recovered Files";
    static constexpr const char* kAbnormalFolderName = "path abnormal file";

    IFileRecoverCallback* callback = nullptr;
    IDevice* device = nullptr;
    CRootNode* root = nullptr;
    std::string targetFolder;
    std::string outputPath;  // the created "Recovered Files" folder
    int result = 0;
    std::atomic<int> done{0};

    // The job run on the worker thread: 1 when the root was ticked and its files were
    // walked (a cancel included), 0 when the root was not ticked or the "Recovered Files"
    // folder could not be created.
    int RecoverFolderBody();

    // Creates the folder `path`, or `path` with 1, 2, ... appended while the name is taken;
    // `path` becomes the folder made. 0, or the error code that ended the attempts (a counter
    // past 9999 gives file_error::kAlreadyExists).
    static int CreateUniqueDirectory(std::string& path);
    // Creates "folder/name_000.ext", "_001", ... up to "_999": 0 with the path made, or the
    // first error other than a clash (file_error::kFileExists after 1000 clashes).
    static int CreateNumberedFile(const std::string& folder, const std::string& name, std::string& pathOut);
    // Reserves a new, empty file for `name` in `folder`, numbering on a clash and falling back
    // to the "path abnormal file" folder when the path cannot be made. True with its path.
    bool CreateTargetFile(const std::string& folder, const std::string& name, std::string& pathOut);
    // Creates `name` in the job's "path abnormal file" folder (made on first need). 0 or the
    // error code.
    int CreateAbnormalPathFile(const std::string& name, std::string& pathOut);
    // Writes the ticked children of `node` into `folder` (empty: the "Recovered Files"
    // folder itself). 2 when the user cancelled, else 0.
    int RecoverChildren(CFileRecoverWriter& writer, CNode* node, const std::string& folder);

    // The created "Recovered Files" folder; set by RecoverFolderBody (tests set it directly).
    std::string recoveredFolder;

private:
    int abnormalFolderMade_ = 0;
    std::string abnormalFolder_;
};

// Recovers the ticked files below `root` into a new "Recovered Files" folder under
// `targetFolder` on a worker thread, keeping the calling thread's windows alive while it
// waits. `outputPath` receives the folder made. The worker's result (above); 0 too when the
// thread cannot be started.
int RecoverFolderToFolder(IFileRecoverCallback* callback, IDevice* device, CRootNode* root,
                          const std::string& targetFolder, std::string& outputPath);
