#pragma once
#include <cstdint>
#include <string>

class CNode;
class IDataRunList;
class IDevice;
class IFileRecoverCallback;
class iFileInformation;

namespace platform {
class CWin32File;
}

// Copies one found file from the scanned device into a target file: its data through its
// data-run list, read in whole sectors, then its attributes and times, reporting progress to
// the callback, through which the user can cancel. Sectors that cannot be read are written as
// zeros, so the rest of the file keeps its place, and counted; a disk that stops responding
// ends the file instead, as nothing more of it can come. Compressed NTFS files are expanded;
// encrypted ones are kept as ciphertext behind their $EFS data. Runs on a job's worker thread.
class CFileRecoverWriter {
public:
    // Results of WriteFoundFile and the copy steps. kTargetFull: a write found no room on the
    // target (a full disk, a quota, a file-size limit); no later file can be written either.
    // kDeviceStopped: the disk being read stopped responding; the file is cut where it stopped
    // and no later file can be read either.
    enum Result { kWritten = 0, kFailed = 1, kCancelled = 2, kTargetFull = 3, kDeviceStopped = 4 };

    // `callback` may be null (single-file extraction): nothing is reported, nothing cancels.
    CFileRecoverWriter(IFileRecoverCallback* callback, IDevice* device, uint64_t partitionStart = 0,
                       int sectorsPerCluster = 1);

    // Writes the file of `node` to `targetPath` as a new file: whatever stood at that name is
    // removed first, never written through. A failed or cancelled file stays as far as it
    // was written; the caller removes it.
    int WriteFoundFile(CNode* node, const std::string& targetPath);
    // Writes the file of `node` into `target`, a new, empty file open for writing, sets its
    // times and attributes through it and closes it. `targetPath` names it for the import of
    // an encrypted file.
    int WriteFoundFile(CNode* node, platform::CWin32File& target, const std::string& targetPath);

    // Copies `byteCount` bytes of the extents of `list` (clusters of the writer's volume;
    // sparse extents give zeros) to `target`. The target is simply shorter when the extents
    // end first.
    int CopyRuns(platform::CWin32File& target, IDataRunList& list, uint64_t byteCount);

    // Writes an NTFS compressed file of `size` bytes: its extents cut into units of 16
    // clusters, each written plainly, expanded from LZNT1, or as zeros.
    int WriteCompressedFile(platform::CWin32File& target, IDataRunList& list, uint64_t size);

    // Whether a found file's first sector still looks like a file of its type: the answer of
    // the carving analysers that test `extension` (upper case, without its dot); 0 when none
    // answers or the data cannot be read, 1 for files that cannot be tested this way.
    int CheckFileContent(iFileInformation* record, uint64_t partitionStart, int sectorsPerCluster,
                         const std::string& extension);

    // Sectors of the last file written that could not be read: the file holds zeros there.
    uint64_t UnreadableSectors() const { return unreadableSectors_; }
    uint64_t PartitionStart() const { return partitionStart_; }
    int SectorsPerCluster() const { return sectorsPerCluster_; }

private:
    // Takes the volume position of `node`; false when it has none, is no file or cannot be
    // written (a compressed file on clusters too large).
    bool BeginFile(CNode* node);
    // Names the file to the callback; kCancelled when the user cancelled.
    int AnnounceFile(CNode* node);
    // The data, times and attributes of the file of `node` into the open `target`.
    int WriteOpenedFile(CNode* node, platform::CWin32File& target, const std::string& targetPath);
    int Report(uint64_t bytes);
    int Poll();
    // Reads `count` sectors from `sector` into `buffer`, zeros where the disk cannot read;
    // those among the first `needed`, which hold the file's bytes, are counted. False when
    // the disk stopped responding.
    bool ReadFileSectors(void* buffer, uint64_t sector, uint64_t count, uint64_t needed, int bytesPerSector);
    // The first device sector of cluster `cluster` plus `offset` sectors; false on overflow.
    bool ClusterSector(int64_t cluster, uint64_t offset, uint64_t& sector) const;
    int WriteData(CNode* node, iFileInformation* record, platform::CWin32File& target, uint64_t sizeToCopy);

    IFileRecoverCallback* callback_;
    IDevice* device_;
    uint64_t partitionStart_;
    int sectorsPerCluster_;
    uint64_t unreadableSectors_ = 0;
};

// Whether the carving analyser named `typeName` tests files of `extension` (upper case,
// without its dot): "OLE", "ZIP", "TIF", "ASF" and "RIFF" test families of extensions (RIFF
// only for data outside the MFT record), every other analyser its own name.
bool AnalyserTestsExtension(const std::string& typeName, const std::string& extension, bool resident);

// The content probe of the NTFS tree builder: when the extension of the record on `holder`
// names a carving type, stores in the application state that the type is known and the
// answer of CheckFileContent.
void CheckFileByTypeName(CNode* holder, uint64_t partitionStart, int sectorsPerCluster, CFileRecoverWriter& writer);
