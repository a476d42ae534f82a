#include "engine/recover/CFileRecoverWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/model/CNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/iFileInformation.h"
#include "engine/ntfs/NtfsFileData.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/IRawFileAnalyser.h"
#include "engine/raw/RawAnalyserList.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/recover/CompressionUnits.h"
#include "engine/recover/EfsBackup.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "engine/recover/Lznt1.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace {

constexpr uint64_t kMaxSectorsPerRead = 128;
constexpr size_t kUnitBufferBytes = 64 * 1024;
// NTFS compresses only on volumes whose clusters are at most 4 KiB, so that a unit of 16
// clusters fits 64 KiB.
constexpr uint64_t kMaxCompressedClusterBytes = 4096;
constexpr size_t kResidentDataBytes = 4096;
constexpr size_t kEfsStreamBytes = 65536;

int BytesPerSector() { return CDataBase::GetInstance()->m_nBytesPerSector; }

// True when clusters of `sectorsPerCluster` sectors of the disk are small enough for
// compressed data: at most 4 KiB (8 sectors of 512 bytes, one of 4096).
bool CompressedUnitsFit(int sectorsPerCluster) {
    const int bps = BytesPerSector();
    return sectorsPerCluster > 0 && bps > 0 && uint64_t(sectorsPerCluster) * uint64_t(bps) <= kMaxCompressedClusterBytes;
}

// The copy buffer: 128 sectors of the disk's size; 0 for a sector size the writer does not know.
size_t CopyBufferBytes(int bytesPerSector) {
    if (bytesPerSector == 4096) return 512 * 1024;
    if (bytesPerSector == 512) return 64 * 1024;
    return 0;
}

bool IsSparse(int64_t start) { return start < 0; }

// A failed step on `target`: kTargetFull when its last write or close found no room.
int FailureOf(const platform::CWin32File& target) {
    return target.LastError() == platform::file_error::kDiskFull ? CFileRecoverWriter::kTargetFull
                                                                 : CFileRecoverWriter::kFailed;
}

}  // namespace

CFileRecoverWriter::CFileRecoverWriter(IFileRecoverCallback* callback, IDevice* device, uint64_t partitionStart,
                                       int sectorsPerCluster)
    : callback_(callback), device_(device), partitionStart_(partitionStart), sectorsPerCluster_(sectorsPerCluster) {}

int CFileRecoverWriter::Report(uint64_t bytes) {
    return callback_ != nullptr && callback_->BytesDone(bytes) == -1 ? kCancelled : kWritten;
}

int CFileRecoverWriter::Poll() { return callback_ != nullptr && callback_->Poll() == -1 ? kCancelled : kWritten; }

bool CFileRecoverWriter::ReadFileSectors(void* buffer, uint64_t sector, uint64_t count, uint64_t needed,
                                         int bytesPerSector) {
    SectorReadReport report = device_->ReadSectorsReporting(buffer, sector, count, bytesPerSector);
    // Sectors read past the file's end (the rest of its last cluster, which may lie past the
    // end of the disk) are no part of it: when the read was not complete, the file's own
    // sectors are asked again and counted alone. A disk that remembers where it cannot read
    // answers that from memory.
    if (report.unreadable > 0 && !report.stopped && needed < count)
        report = device_->ReadSectorsReporting(buffer, sector, needed, bytesPerSector);
    unreadableSectors_ += report.unreadable;
    return !report.stopped;
}

bool CFileRecoverWriter::ClusterSector(int64_t cluster, uint64_t offset, uint64_t& sector) const {
    uint64_t first = 0;
    if (cluster < 0 || sectorsPerCluster_ <= 0) return false;
    if (__builtin_mul_overflow(static_cast<uint64_t>(cluster), static_cast<uint64_t>(sectorsPerCluster_), &first))
        return false;
    return !__builtin_add_overflow(first, partitionStart_, &first) && !__builtin_add_overflow(first, offset, &sector);
}

int CFileRecoverWriter::CopyRuns(platform::CWin32File& target, IDataRunList& list, uint64_t byteCount) {
    const int bytesPerSector = BytesPerSector();
    const size_t bufferBytes = CopyBufferBytes(bytesPerSector);
    if (bufferBytes == 0 || sectorsPerCluster_ <= 0) return kFailed;
    uint64_t remaining = byteCount;
    if (remaining == 0) return kWritten;
    std::vector<uint8_t> buffer(bufferBytes);

    for (const DataRunExtent* extent = list.FirstExtent(); extent != nullptr; extent = list.NextExtent()) {
        uint64_t sectors = 0;
        if (__builtin_mul_overflow(extent->length, static_cast<uint64_t>(sectorsPerCluster_), &sectors))
            sectors = UINT64_MAX;
        for (uint64_t offset = 0; offset < sectors; offset += kMaxSectorsPerRead) {
            const uint64_t n = std::min(kMaxSectorsPerRead, sectors - offset);
            std::memset(buffer.data(), 0, static_cast<size_t>(n) * static_cast<size_t>(bytesPerSector));
            uint64_t sector = 0;
            const uint64_t needed = std::min(n, remaining / uint64_t(bytesPerSector) +
                                                    (remaining % uint64_t(bytesPerSector) != 0 ? 1 : 0));
            // A sparse extent reads as zeros; one that points off any disk too, counted as
            // unreadable as the sectors past the disk's end are.
            if (!IsSparse(extent->start) && !ClusterSector(extent->start, offset, sector)) {
                unreadableSectors_ += needed;
            } else if (!IsSparse(extent->start) && !ReadFileSectors(buffer.data(), sector, n, needed, bytesPerSector)) {
                return kDeviceStopped;
            }
            const uint64_t bytes = std::min<uint64_t>(n * static_cast<uint64_t>(bytesPerSector), remaining);
            if (!target.WriteAll(buffer.data(), static_cast<size_t>(bytes))) return FailureOf(target);
            if (Report(bytes) == kCancelled) return kCancelled;
            remaining -= bytes;
            if (remaining == 0) return kWritten;
        }
    }
    return kWritten;
}

int CFileRecoverWriter::WriteCompressedFile(platform::CWin32File& target, IDataRunList& list, uint64_t size) {
    if (!CompressedUnitsFit(sectorsPerCluster_)) return kFailed;
    const int bps = BytesPerSector();
    const uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster_) * uint64_t(bps);
    std::vector<uint8_t> gathered(kUnitBufferBytes);
    std::vector<uint8_t> expanded(kUnitBufferBytes);
    uint64_t remaining = size;
    int result = kWritten;

    // Reads `pieces` one behind the other into the gathering buffer; their byte count. A disk
    // that stopped responding sets `result`.
    auto gather = [&](const CompressionUnitPiece* pieces, size_t count) {
        std::memset(gathered.data(), 0, gathered.size());
        size_t filled = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t sectors = uint64_t(pieces[i].length) * uint64_t(sectorsPerCluster_);
            uint64_t sector = 0;
            if (ClusterSector(pieces[i].start, 0, sector) &&
                !ReadFileSectors(gathered.data() + filled, sector, sectors, sectors, bps))
                result = kDeviceStopped;
            filled += static_cast<size_t>(sectors) * size_t(bps);
        }
        return filled;
    };
    auto write = [&](const uint8_t* data, uint64_t bytes) -> int {
        if (!target.WriteAll(data, static_cast<size_t>(bytes))) return FailureOf(target);
        remaining -= bytes;
        return Report(bytes);
    };

    // One unit at a time: its pieces add up to at most 16 clusters, so at most 64 KiB.
    auto writeUnit = [&](const std::vector<CompressionUnitPiece>& unit) {
        for (size_t i = 0; i < unit.size() && remaining > 0 && result == kWritten; ++i) {
            const CompressionUnitPiece& piece = unit[i];
            const uint64_t pieceBytes = uint64_t(piece.length) * clusterBytes;
            if (piece.kind == CompressionUnitPiece::kPlain) {
                gather(&piece, 1);
                if (result == kWritten) result = write(gathered.data(), std::min(pieceBytes, remaining));
            } else if (piece.kind == CompressionUnitPiece::kSparseUnit) {
                std::memset(expanded.data(), 0, expanded.size());
                result = write(expanded.data(), std::min(pieceBytes, remaining));
            } else if (piece.start > 0) {
                size_t end = i;
                while (end < unit.size() && unit[end].kind == CompressionUnitPiece::kCompressed &&
                       !IsSparse(unit[end].start))
                    ++end;
                const size_t length = gather(&unit[i], end - i);
                if (result != kWritten) break;
                const uint64_t unitBytes = kCompressionUnitClusters * clusterBytes;
                const uint64_t limit = std::min(unitBytes, remaining);
                Lznt1UnitResult r = ExpandLznt1Unit(gathered.data(), length, expanded.data(),
                                                    static_cast<size_t>(limit));
                // A unit that expands short (damaged data) is filled up with zeros, so that
                // the units after it stay at their places in the file.
                std::memset(expanded.data() + r.produced, 0, static_cast<size_t>(limit) - r.produced);
                result = write(expanded.data(), limit);
                i = end - 1;
            } else if (!IsSparse(piece.start)) {
                // Compressed data said to start at cluster 0 (the boot sector): nothing to expand.
                result = Report(0);
            } else {
                // The sparse tail of a compressed unit: its bytes came with the expansion.
                result = Report(0);
            }
        }
        return result == kWritten && remaining > 0;
    };

    CompressionUnitSplitter splitter;
    for (const DataRunExtent* extent = list.FirstExtent(); extent != nullptr; extent = list.NextExtent()) {
        if (Poll() == kCancelled) return kCancelled;
        if (!splitter.AddExtent(IsSparse(extent->start) ? -1 : extent->start, extent->length, writeUnit)) break;
    }
    if (result == kWritten && remaining > 0) splitter.Finish(writeUnit);
    return result;
}

int CFileRecoverWriter::WriteData(CNode* node, iFileInformation* record, platform::CWin32File& target,
                                  uint64_t sizeToCopy) {
    std::unique_ptr<IDataRunList> runs(record->GetDataRuns());
    if (!runs) return record->GetSize() == 0 ? kWritten : kFailed;
    if (runs->IsResident()) {
        std::vector<uint8_t> data(kResidentDataBytes);
        size_t length = 0;
        if (!ReadResidentData(node, device_, &length, data.data())) return kFailed;
        if (!target.WriteAll(data.data(), length)) return FailureOf(target);
        return Report(length);
    }
    if ((record->GetAttributes() & iFileInformation::kAttrCompressed) != 0) {
        if (!CompressedUnitsFit(sectorsPerCluster_)) return kFailed;
        return WriteCompressedFile(target, *runs, record->GetSize());
    }
    return CopyRuns(target, *runs, sizeToCopy);
}

int CFileRecoverWriter::WriteFoundFile(CNode* node, const std::string& targetPath) {
    platform::CWin32File target;
    if (!BeginFile(node)) return kFailed;
    if (AnnounceFile(node) == kCancelled) return kCancelled;
    // Always a new file: whatever stands at the path (a file, or a link planted there) is
    // removed, never written through; a name taken again at once fails the copy.
    if (target.CreateNew(targetPath) == platform::file_error::kFileExists) {
        platform::DeleteFilePath(targetPath);
        target.CreateNew(targetPath);
    }
    if (!target.IsOpen()) return FailureOf(target);
    return WriteOpenedFile(node, target, targetPath);
}

bool CFileRecoverWriter::BeginFile(CNode* node) {
    uint64_t start = 0;
    int32_t sectorsPerCluster = 0;
    if (node == nullptr || !node->GetPosition(&start, &sectorsPerCluster)) return false;
    iFileInformation* record = node->GetRecord();
    if (record == nullptr || (record->GetAttributes() & iFileInformation::kAttrFolder) != 0) return false;
    partitionStart_ = start;
    sectorsPerCluster_ = sectorsPerCluster;
    unreadableSectors_ = 0;
    // Compressed files exist only on volumes of clusters up to 4 KiB.
    return (record->GetAttributes() & iFileInformation::kAttrCompressed) == 0 || CompressedUnitsFit(sectorsPerCluster_);
}

int CFileRecoverWriter::AnnounceFile(CNode* node) {
    const char* name = node->GetRecord()->GetName();
    return callback_ != nullptr && callback_->SetCurrentFile(name != nullptr ? name : "") == -1 ? kCancelled
                                                                                                : kWritten;
}

int CFileRecoverWriter::WriteFoundFile(CNode* node, platform::CWin32File& target, const std::string& targetPath) {
    if (!BeginFile(node)) return kFailed;
    if (AnnounceFile(node) == kCancelled) return kCancelled;
    return WriteOpenedFile(node, target, targetPath);
}

int CFileRecoverWriter::WriteOpenedFile(CNode* node, platform::CWin32File& target, const std::string& targetPath) {
    iFileInformation* record = node->GetRecord();
    const uint16_t attributes = record->GetAttributes();
    if (!target.IsOpen()) return kFailed;

    const uint64_t size = record->GetSize();
    uint64_t sizeToCopy = size;
    bool efsHeaderWritten = false;
    if ((attributes & iFileInformation::kAttrEncrypted) != 0) {
        std::vector<uint8_t> efs(kEfsStreamBytes);
        size_t efsLength = 0;
        if (ReadEfsStream(node, device_, &efsLength, efs.data())) {
            const auto header = BuildEfsHeader(static_cast<uint32_t>(efsLength));
            if (!target.WriteAll(header.data(), header.size()) || !target.WriteAll(efs.data(), efsLength)) {
                target.Close();
                return FailureOf(target);
            }
            efsHeaderWritten = true;
            // The ciphertext is kept in whole 512-byte blocks.
            sizeToCopy = size > UINT64_MAX - 511 ? size : (size + 511) / 512 * 512;
        }
    }

    const int written = WriteData(node, record, target, sizeToCopy);
    if (written != kWritten) {
        target.Close();
        return written;
    }
    if (efsHeaderWritten) {
        ImportEfsFile(targetPath, size, [this] { return callback_ != nullptr ? callback_->Poll() : 0; });
    }

    // Through the open file, never by name. Times before attributes: a read-only file keeps
    // its times.
    const uint32_t fields = record->GetAvailableFields();
    uint64_t creation = 0, access = 0, write = 0;
    if (fields & iFileInformation::kFieldCreationTime) record->GetCreationTime(&creation);
    if (fields & iFileInformation::kFieldLastAccessTime) record->GetLastAccessTime(&access);
    if (fields & iFileInformation::kFieldLastWriteTime) record->GetLastWriteTime(&write);
    target.SetTimes(creation, access, write);
    target.SetAttributes(attributes & ~iFileInformation::kAttrHidden);
    if (!target.Close()) return FailureOf(target);

    if (callback_ != nullptr) {
        callback_->SubtractBytes(static_cast<int>(sizeToCopy - size));
        if (unreadableSectors_ > 0) callback_->UnreadableSectors(unreadableSectors_);
        if (callback_->FilesDone(1) == -1) return kCancelled;
    }
    return kWritten;
}

bool AnalyserTestsExtension(const std::string& typeName, const std::string& extension, bool resident) {
    static const struct {
        const char* typeName;
        std::vector<const char*> extensions;
    } kFamilies[] = {
        {"OLE", {"DOC", "PPT", "XLS", "MOF", "MAX", "VSD", "WPD", "SHW", "PUB", "MPP", "ADP"}},
        {"ZIP", {"DOCX", "ZIP", "XLSX", "PPTX"}},
        {"TIF", {"ARW", "CR2", "NEF", "RAF", "DNG", "PEF"}},
        {"ASF", {"WMA", "WMV", "ASF"}},
        {"RIFF", {"WAV"}},
    };
    for (const auto& family : kFamilies) {
        if (typeName != family.typeName) continue;
        if (resident && typeName == "RIFF") break;  // resident data: RIFF tests only its own name
        for (const char* ext : family.extensions)
            if (extension == ext) return true;
        return false;
    }
    return typeName == extension;
}

namespace {

int AskAnalysers(const uint8_t* sector, const std::string& extension, bool resident) {
    const std::vector<IRawFileAnalyser*>& analysers = GetAnalyserList();
    if (analysers.empty()) return 1;
    for (IRawFileAnalyser* analyser : analysers) {
        if (!AnalyserTestsExtension(analyser->GetTypeName(), extension, resident)) continue;
        CRawFileInfo hit;
        if (analyser->CheckFileHeader(sector, hit)) return 1;
    }
    return 0;
}

}  // namespace

int CFileRecoverWriter::CheckFileContent(iFileInformation* record, uint64_t partitionStart, int sectorsPerCluster,
                                         const std::string& extension) {
    if (record == nullptr) return 0;
    partitionStart_ = partitionStart;
    sectorsPerCluster_ = sectorsPerCluster;
    const uint16_t attributes = record->GetAttributes();
    if ((attributes & iFileInformation::kAttrFolder) != 0) return 0;
    const bool compressed = (attributes & iFileInformation::kAttrCompressed) != 0;
    if (compressed && !CompressedUnitsFit(sectorsPerCluster)) return 1;
    if ((attributes & iFileInformation::kAttrEncrypted) != 0) return 0;
    std::unique_ptr<IDataRunList> runs(record->GetDataRuns());
    if (!runs) return 0;

    if (runs->IsResident()) {
        // The resident reader goes through a node; a temporary one carries the record.
        std::vector<uint8_t> data(kResidentDataBytes);
        CNode holder;
        holder.SetRecord(std::unique_ptr<iFileInformation>(record));
        holder.SetOwnPosition(partitionStart, sectorsPerCluster);
        size_t length = 0;
        const bool read = ReadResidentData(&holder, device_, &length, data.data());
        holder.ReleaseRecord().release();  // the record stays its owner's
        if (!read) return 0;
        return AskAnalysers(data.data(), extension, true);
    }
    if (compressed) return 0;
    const int bytesPerSector = BytesPerSector();
    const size_t bufferBytes = CopyBufferBytes(bytesPerSector);
    if (bufferBytes == 0) return 1;
    const DataRunExtent* first = runs->FirstExtent();
    std::vector<uint8_t> buffer(bufferBytes);
    uint64_t sector = 0;
    if (first != nullptr && ClusterSector(first->start, 0, sector))
        ReadSectorsOrZero(*device_, buffer.data(), sector, 1, bytesPerSector);
    return AskAnalysers(buffer.data(), extension, false);
}

void CheckFileByTypeName(CNode* holder, uint64_t partitionStart, int sectorsPerCluster, CFileRecoverWriter& writer) {
    iFileInformation* record = holder != nullptr ? holder->GetRecord() : nullptr;
    const char* extension = record != nullptr ? record->GetExtension() : nullptr;
    if (extension == nullptr || std::strlen(extension) < 2) return;
    const std::string withoutDot(extension + 1);
    // The probe compares the first 80 names of the table, "Raw" (0) to "DNG" (79).
    constexpr size_t kProbedTypeNames = 80;
    for (size_t i = 0; i < kProbedTypeNames; ++i) {
        if (withoutDot != RawTypeNameTable[i]) continue;
        CDataBase* db = CDataBase::GetInstance();
        db->m_bProbeTypeKnown = 1;
        db->m_nProbeResult = writer.CheckFileContent(record, partitionStart, sectorsPerCluster, withoutDot);
        return;
    }
}
