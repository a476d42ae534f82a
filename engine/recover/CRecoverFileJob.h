#pragma once
#include <atomic>
#include <string>

class CNode;
class IDevice;

// One found file written to a given path without progress: the preview's and the
// thumbnails' copy. Writes of the same found file never run at once, whichever thread asks,
// and neither do writes to the same path. The copy is always a new file: whatever stood at
// the path is removed first, never written through.
class CRecoverFileJob {
public:
    IDevice* device = nullptr;
    CNode* node = nullptr;
    std::string targetPath;
    int result = 0;
    std::atomic<int> done{0};
    int writerResult = 0;

    // Writes the file under the node's lock and the path's; 1 when the writer wrote it, else 0.
    int RecoverFileLocked();
};

// Writes the found file of `node` to `targetPath`: on a worker thread while the calling
// thread keeps its windows alive when `threaded` is set, else on the calling thread.
// 1 when the file was written, else 0; `writerResult`, when given, receives the writer's
// result (CFileRecoverWriter::Result), which tells a disk that stopped responding apart.
int RecoverFileToFolder(IDevice* device, CNode* node, const std::string& targetPath, int threaded,
                        int* writerResult = nullptr);
