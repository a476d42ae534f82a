#pragma once
#include <cstdint>

// Progress and cancel of a recovery job, implemented by the recovery panel. Every call
// answers -1 once the user has cancelled, 0 otherwise. Objects are never deleted through
// this interface.
class IFileRecoverCallback {
public:
    // Called by the panel itself before a job starts, never by the writer.
    virtual int Begin(int fileCount, uint64_t totalBytes) = 0;
    // Once per file written, with 1.
    virtual int FilesDone(int files) = 0;
    // After every write of file data.
    virtual int BytesDone(uint64_t bytes) = 0;
    // Once per file written: the padding counted beyond the file size (encrypted files).
    virtual int SubtractBytes(int bytes) = 0;
    // Before each file.
    virtual int SetCurrentFile(const char* name) = 0;
    // During long steps that write no data.
    virtual int Poll() = 0;
    // Once per file written, before FilesDone, when `sectors` of its sectors could not be
    // read and were written as zeros. The file still counts as written.
    virtual int UnreadableSectors(uint64_t sectors) {
        (void)sectors;
        return 0;
    }

protected:
    ~IFileRecoverCallback() = default;
};
