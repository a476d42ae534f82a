#pragma once
#include <string>

#include "platform/CFolder.h"
#include "platform/CWin32File.h"

namespace platform {

// A file saved whole or not at all. The new content is written into a fresh temporary file
// (owner-only) in the same folder; Commit makes it durable and renames it over the name, then
// makes the folder entry durable. Until then, and whenever a step fails, the file of that name
// stays as it was. The name must be missing or a regular file: a link, a pipe, a device or a
// folder at that name is refused, never written through.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();  // abandons an uncommitted file
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Starts replacing `path`. With `keepContent`, the temporary file starts as a copy of
    // the file there (when there is one). 0 or the error code of platform/FileError.h.
    int Begin(const std::string& path, bool keepContent);
    // The temporary file, open for reading and writing.
    CWin32File& File() { return file_; }
    // Puts the new content in place and makes that durable. False when a step failed: before
    // the rename the old file stays as it was; when only the folder's sync after it failed,
    // the new content is in place, though it may not outlive a crash.
    bool Commit();
    // Removes the temporary file; the old file stays as it was.
    void Abandon();
    bool IsActive() const { return !temporaryName_.empty(); }

private:
    int CreateTemporary();
    int CopyOld();

    CFolder folder_;
    CWin32File file_;
    std::string name_;
    std::string temporaryName_;
};

// Tests make the folder's sync after the rename fail through this: `call` stands in for
// ::fsync on the folder's descriptor; null puts ::fsync back.
void SetFolderSyncCall(int (*call)(int fd));

}  // namespace platform
