#include "engine/recover/CRecoverFileJob.h"

#include <chrono>
#include <cstdio>

#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CKeyedMutex.h"
#include "platform/MessagePump.h"

int CRecoverFileJob::RecoverFileLocked() {
    // The lock's name holds the node's address, as the process-wide name of one found file.
    char key[32];
    std::snprintf(key, sizeof key, "File%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(node)));
    CKeyedMutex::Lock lock(CKeyedMutex::ForFoundFiles(), key);
    // Copies of different files to one path (two photos of one name) take turns too, so that
    // one never deletes or writes the file the other is writing.
    CKeyedMutex::Lock pathLock(CKeyedMutex::ForFoundFiles(), "Path" + targetPath);
    CFileRecoverWriter writer(nullptr, device, 0, 1);
    writerResult = writer.WriteFoundFile(node, targetPath);
    return writerResult == CFileRecoverWriter::kWritten ? 1 : 0;
}

int RecoverFileToFolder(IDevice* device, CNode* node, const std::string& targetPath, int threaded,
                        int* writerResult) {
    CRecoverFileJob job;
    job.device = device;
    job.node = node;
    job.targetPath = targetPath;
    job.writerResult = CFileRecoverWriter::kFailed;
    if (!threaded) {
        job.result = job.RecoverFileLocked();
    } else {
        const auto run = [&job] {
            job.result = job.RecoverFileLocked();
            job.done = 1;
        };
        if (!platform::RunWhilePumping(run, std::chrono::milliseconds(10))) job.result = 0;
    }
    if (writerResult != nullptr) *writerResult = job.writerResult;
    return job.result;
}
