#include "engine/ntfs/CNTFSSearchController.h"

#include <algorithm>
#include <cstring>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/ntfs/CNTFSTreeBuilder.h"
#include "engine/ntfs/NtfsBootSector.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsSystemFiles.h"
#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

namespace {

using Info = CSearchedNTFSPartitionInfo;

constexpr size_t kPiece = 512;
constexpr size_t kMaxAvailable = 16 * kPiece;
constexpr size_t kIndexBytes = 4096;
constexpr size_t kFileBytes = 1024;
constexpr uint64_t kAttrDefRecord = 4;
constexpr uint64_t kUpCaseRecord = 10;
constexpr size_t kKeptCandidates = 200;
constexpr size_t kCrowdedSet = 50;

bool StartsWith(const uint8_t* p, const char (&magic)[5]) { return std::memcmp(p, magic, 4) == 0; }

// The start of a FILE record: magic, at most 16 update-sequence words at an offset of 42..256.
bool LooksLikeFileRecord(const uint8_t* p) {
    if (!StartsWith(p, "FILE")) return false;
    const ByteView v(p, kPiece);
    return v.U16(6) <= 16 && v.U16(4) >= 42 && v.U16(4) <= 256;
}

// A $LogFile restart page: "RSTR", the log client "NTFS" in UTF-16 at 144, and the update
// sequence number (at 30) at the end of each of its eight 512-byte strides.
bool IsRestartPage(const uint8_t* p) {
    static const uint8_t kClient[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
    if (!StartsWith(p, "RSTR") || std::memcmp(p + 144, kClient, 8) != 0) return false;
    const ByteView v(p, 4096);
    const uint16_t usn = v.U16(30);
    for (size_t i = 0; i < 8; ++i)
        if (v.U16(512 * i + 510) != usn) return false;
    return true;
}

// Score points of the content hits: 10 once a whole table was seen.
uint64_t ContentPoints(uint64_t hits, uint64_t table) {
    if (hits == Info::kUnknown) return 0;
    return hits >= table ? 10 : 0;
}

}  // namespace

CNTFSSearchController::CNTFSSearchController() : m_pTableHints(&TableHints()) {}

CNTFSSearchController::~CNTFSSearchController() = default;

void CNTFSSearchController::ResetSearch() {
    CDataBase* db = CDataBase::GetInstance();
    const int sectorSize = db->m_nBytesPerSector;
    const int bps = sectorSize > 0 ? sectorSize : 512;
    m_nUnitsPerSector = std::max(1, bps / int(kPiece));
    if (db->m_bScanSuspended.load() != 0 && m_pMftCollector) return;  // a resumed scan goes on
    m_Candidates.Clear();
    const uint64_t sectors = m_pDevice != nullptr ? m_pDevice->GetSectorCount() : 0;
    m_pMftCollector = std::make_unique<MftRecordCollector>(m_Candidates, m_MftEvidence, sectors, bps);
    m_pAttrDef = std::make_unique<MetadataFileFinder>(kAttrDefRecord);
    m_pUpCase = std::make_unique<MetadataFileFinder>(kUpCaseRecord);
    m_pLogFile = std::make_unique<LogFileFinder>(m_Candidates, sectors, bps);
    m_pDirectories = std::make_unique<DirectoryEvidence>(m_Candidates, m_RecordRanges, sectors, bps);
    m_bFileKept = false;
    m_bIndexKept = false;
}

void CNTFSSearchController::FreeFinders() {
    m_pMftCollector.reset();
    m_pAttrDef.reset();
    m_pUpCase.reset();
    m_pLogFile.reset();
    m_pDirectories.reset();
}

int CNTFSSearchController::ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                                          SearchSnapshotInfo* snapshot) {
    if (!m_pMftCollector) ResetSearch();
    const size_t k = size_t(m_nUnitsPerSector);
    const size_t pieces = size_t(sectorCount) * k;
    BlockCounts counts;
    size_t i = 0;  // the piece: i = s x k + j
    for (uint64_t s = 0; s < sectorCount; ++s) {
        const uint64_t sector = firstSector + s;
        for (size_t j = 0; j < k; ++j, ++i) {
            // Bytes from this piece to the end of the block, at most 8,192.
            const size_t available = std::min(kMaxAvailable, (pieces - i) * kPiece);
            ExaminePiece(buffer + i * kPiece, sector, sector * k + j, available, counts);
        }
    }
    if (snapshot != nullptr) {
        uint64_t* f = snapshot->counters;
        f[14] += counts.bootSectors;
        f[5] += counts.fileRecords;
        f[7] += counts.fileRecords;
        f[17] += counts.fileRecords;
        f[15] = counts.fileRecords;
        f[4] = m_Candidates.Size();
        f[8] = CDataBase::GetInstance()->m_nFoundPhotos.load();
    }
    return 1;
}

void CNTFSSearchController::ExaminePiece(const uint8_t* piece, uint64_t sector, uint64_t unit, size_t available,
                                         BlockCounts& counts) {
    // Each test looks at a magic or two bytes before it does more.
    if ((piece[3] | 0x20) == 'n' && IsNtfsBootSector(ByteView(piece, kPiece))) {
        OnBootSector(sector, piece);
        ++counts.bootSectors;
    }
    if (available >= 4096 && IsRestartPage(piece)) m_pLogFile->OnRestartPage(sector);
    if (m_bIndexKept || StartsWith(piece, "INDX")) StitchIndexRecord(sector, piece, available);
    if (m_bFileKept || StartsWith(piece, "FILE")) {
        if (DispatchFileRecord(sector, unit, piece, available)) ++counts.fileRecords;
    } else if (available >= kFileBytes) {
        m_pMftCollector->OnMftRecord(unit, sector, nullptr);
    }
    const uint8_t hint = m_pTableHints->Of(piece);
    if ((hint & kMayBeAttrDef) != 0 && MatchAttrDefSector(piece)) m_pAttrDef->AddContentHit(unit);
    if ((hint & kMayBeUpCase) != 0 && MatchUpCaseSector(piece)) m_pUpCase->AddContentHit(unit);
}

// ---- boot sectors ----

std::unique_ptr<CSearchedNTFSPartitionInfo> CNTFSSearchController::CreateBootCandidate(const uint8_t* boot,
                                                                                       uint64_t start,
                                                                                       uint32_t bits) const {
    const ByteView b(boot, kPiece);
    const uint64_t sectors = m_pDevice != nullptr ? m_pDevice->GetSectorCount() : 0;
    if (start >= sectors) return nullptr;
    const uint64_t size = std::min(b.U64(40), sectors - start);
    const uint8_t spc = b.U8(13);
    if (size < 8 || spc == 0) return nullptr;
    auto c = std::make_unique<Info>();
    c->m_nEvidenceFlags = bits;
    c->m_nFileSystemType = Info::kNtfsFileSystem;
    c->m_nSectorsPerCluster = spc;
    c->m_nFirstSector = start;
    c->m_nVolumeSerial = b.U64(72);
    c->m_nSize = size;
    c->m_nClusters = size / spc;
    return c;
}

void CNTFSSearchController::OnBootSector(uint64_t p, const uint8_t* boot) {
    const uint64_t t = ByteView(boot, kPiece).U64(40);
    // p == T is taken too: the backup of a volume that starts at sector 0 lies at sector T, and
    // that volume would otherwise never gain its backup's bit.
    if (t != 0 && p >= t) {
        // Perhaps the backup boot sector of a volume starting at p - T.
        if (auto c = CreateBootCandidate(boot, p - t, Info::kBackupBootSector)) {
            const NtfsCandidateSet::Key key = NtfsCandidateSet::KeyOf(*c);
            bool match = false;
            m_Candidates.ForEachEqual(key, [&](Info& e) {
                if ((e.m_nSize == c->m_nSize && e.m_nVolumeSerial == c->m_nVolumeSerial) ||
                    (e.m_nEvidenceFlags & Info::kBootSector) != 0)
                    match = true;
            });
            // Every candidate at that start gains the backup's bit, whether or not it matches:
            // a volume whose primary boot sector is gone keeps its evidence on the candidate
            // its other structures made.
            m_Candidates.UpdateFlags(key, Info::kBackupBootSector, 0);
            if (match) {
                // The primary boot sector at p - T is no backup of a volume at p - 2T.
                if (p - t >= t) m_Candidates.UpdateFlags({p - 2 * t, key.second}, 0, Info::kBackupBootSector);
                return;
            }
            m_Candidates.ForEachEqual(key, [&](Info& e) {
                if (e.m_nSize == 0) {
                    e.m_nSize = c->m_nSize;
                    e.m_nClusters = c->m_nClusters;
                }
            });
            m_Candidates.Insert(std::move(c));
        }
    }
    m_Candidates.Insert(CreateBootCandidate(boot, p, Info::kBootSector));
}

// ---- index records ----

void CNTFSSearchController::StitchIndexRecord(uint64_t p, const uint8_t* piece, size_t available) {
    if (m_bIndexKept) {
        const uint64_t keptEnd = m_nIndexKeptSector + m_nIndexKeptPieces / m_nUnitsPerSector;
        if (p < keptEnd && p >= m_nIndexKeptSector) return;  // a piece already kept
        m_bIndexKept = false;
        const size_t missing = kIndexBytes / kPiece - m_nIndexKeptPieces;
        if (p == keptEnd && available >= missing * kPiece) {
            std::memcpy(m_IndexStitch + m_nIndexKeptPieces * kPiece, piece, missing * kPiece);
            ExamineIndexRecord(m_nIndexKeptSector, m_IndexStitch, kIndexBytes);
            return;
        }
    } else if (available < kIndexBytes && StartsWith(piece, "INDX")) {
        // The record runs past the block: keep what there is until the next block comes.
        std::memcpy(m_IndexStitch, piece, available);
        m_bIndexKept = true;
        m_nIndexKeptSector = p;
        m_nIndexKeptPieces = available / kPiece;
        return;
    }
    ExamineIndexRecord(p, piece, std::min(available, kIndexBytes));
}

void CNTFSSearchController::ExamineIndexRecord(uint64_t sector, const uint8_t* bytes, size_t available) {
    if (!StartsWith(bytes, "INDX")) return;
    if (bytes != m_IndexScratch) std::memcpy(m_IndexScratch, bytes, available);
    if (!IsValidIndexRecord(m_IndexScratch, available)) return;
    ScopedFixups fixups(m_IndexScratch, available);
    m_pDirectories->OnIndexRecord(sector, ByteView(m_IndexScratch, available));
}

// ---- FILE records ----

bool CNTFSSearchController::DispatchFileRecord(uint64_t p, uint64_t unit, const uint8_t* piece, size_t available) {
    if (m_bFileKept) {
        m_bFileKept = false;
        if (unit == m_nFileKeptUnit + 1) {
            std::memcpy(m_FileStitch + kPiece, piece, kPiece);
            return ExamineFileRecord(m_nFileKeptSector, m_nFileKeptUnit, m_FileStitch, kFileBytes);
        }
    } else if (available < kFileBytes && LooksLikeFileRecord(piece)) {
        std::memcpy(m_FileStitch, piece, kPiece);
        m_bFileKept = true;
        m_nFileKeptSector = p;
        m_nFileKeptUnit = unit;
        return false;
    }
    if (available < kFileBytes) return false;
    return ExamineFileRecord(p, unit, piece, available);
}

bool CNTFSSearchController::ExamineFileRecord(uint64_t sector, uint64_t unit, const uint8_t* bytes, size_t available) {
    if (!LooksLikeFileRecord(bytes)) {
        m_pMftCollector->OnMftRecord(unit, sector, nullptr);
        return false;
    }
    // A record of 2,048 or 4,096 bytes (as on disks with 4096-byte sectors) is checked whole
    // when the block holds it, so that attributes beyond its first kilobyte count.
    const uint32_t allocated = ByteView(bytes, kPiece).U32(28);
    const size_t size = (allocated == 2048 || allocated == 4096) && available >= allocated ? allocated : kFileBytes;
    std::memcpy(m_FileScratch, bytes, size);
    if (!IsValidFileRecord(m_FileScratch, size)) {
        m_pMftCollector->OnMftRecord(unit, sector, nullptr);
        return false;
    }
    ScopedFixups fixups(m_FileScratch, size);
    // One walk over the attributes tells everything the dispatch asks.
    const FileRecordFacts facts = ReadFileRecordFacts(ByteView(m_FileScratch, size));
    m_pMftCollector->OnMftRecord(unit, sector, &facts);
    RouteFileRecord(sector, facts);
    return true;
}

void CNTFSSearchController::RouteFileRecord(uint64_t sector, const FileRecordFacts& facts) {
    if (facts.directory && facts.indexAllocation && facts.indexAllocation.IsNonResident()) {
        m_pDirectories->OnDirectoryRecord(sector, facts.record);
    } else if (facts.IsNamed(kLogFileFile)) {
        m_pLogFile->OnLogFileRecord(sector, facts.record);
    } else if (facts.IsNamed(kAttrDefFile)) {
        m_pAttrDef->AddRecord(sector, facts.record);
    } else if (facts.IsNamed(kUpCaseFile)) {
        m_pUpCase->AddRecord(sector, facts.record);
    } else if (KeepsOtherRecord(facts)) {
        m_pDirectories->OnOtherRecord(sector, facts.record);
    }
}

bool CNTFSSearchController::KeepsOtherRecord(const FileRecordFacts& facts) const {
    // A disk full of copies of one system record fills its evidence list; from then on such
    // records are not kept as other records either, and once the $LogFile list is full no
    // other record is kept at all.
    if (m_pLogFile->RecordsFull()) return false;
    return !(m_pMftCollector->MftListFull() && facts.IsNamed(kMftFile)) &&
           !(m_pMftCollector->MirrorListFull() && facts.IsNamed(kMftMirrFile));
}

// ---- end of the scan ----

uint64_t CNTFSSearchController::ScoreCandidate(const CSearchedNTFSPartitionInfo& c) {
    static const struct {
        uint32_t bit;
        uint64_t points;
    } kPoints[] = {{Info::kBootSector, 10},        {Info::kBackupBootSector, 10}, {Info::kMirrorConfirmsMft, 30},
                   {Info::kMftRecord, 10},         {Info::kMftInMirror, 10},      {Info::kFirstRestartPage, 10},
                   {Info::kSecondRestartPage, 10}};
    uint64_t score = 0;
    for (const auto& p : kPoints)
        if ((c.m_nEvidenceFlags & p.bit) != 0) score += p.points;
    score += ContentPoints(c.m_nUpCaseHitSectors, 256);
    score += ContentPoints(c.m_nAttrDefHitSectors, 5);
    return score;
}

void CNTFSSearchController::FillMetadataFacts(CSearchedNTFSPartitionInfo& c) const {
    const MetadataFileFinder* finders[] = {m_pAttrDef.get(), m_pUpCase.get()};
    uint64_t* recordSectors[] = {&c.m_nAttrDefRecordSector, &c.m_nUpCaseRecordSector};
    uint64_t* hitSectors[] = {&c.m_nAttrDefHitSectors, &c.m_nUpCaseHitSectors};
    for (size_t i = 0; i < 2; ++i) {
        const MetadataRecordEntry* e = finders[i] != nullptr ? finders[i]->FindRecord(c) : nullptr;
        *hitSectors[i] = 0;
        if (e == nullptr) continue;
        *recordSectors[i] = e->sector;
        *hitSectors[i] =
            CountHitSectorsInRuns(finders[i]->Hits(), e->runs, c.m_nFirstSector, c.m_nSectorsPerCluster, m_nUnitsPerSector);
    }
    if (m_pLogFile)
        if (const LogFileRecordEntry* e = m_pLogFile->FindRecord(c.m_nMftStartSector, c.m_nFirstSector, c.m_nSize))
            c.m_nLogFileRecordSector = e->sector;
    c.m_nLogFileHitSectors = 0;
    if (c.m_nMftStartSector != Info::kUnknown) c.m_bMftStartKnown = 1;
}

void CNTFSSearchController::FinishSearch(iSearch* /*panel*/) {
    auto& map = m_Candidates.Entries();
    size_t visited = 0;
    for (auto it = map.begin(); it != map.end();) {
        Info& c = *it->second;
        FillMetadataFacts(c);
        c.m_nScore = ScoreCandidate(c);
        if (visited++ < kKeptCandidates || c.m_nScore > 10) {
            c.m_nVolumeStart = c.m_nFirstSector;
            ++it;
        } else {
            it = map.erase(it);
        }
    }
    PruneCandidates();
    if (CDataBase::GetInstance()->m_bScanSuspended.load() == 0) FreeFinders();
}

void CNTFSSearchController::PruneCandidates() {
    auto& map = m_Candidates.Entries();
    if (map.size() < kCrowdedSet) return;
    for (auto it = map.begin(); it != map.end();) {
        const Info& c = *it->second;
        const bool onlyIndex = c.m_nEvidenceFlags == Info::kIndexRecord && c.m_nDirectoryHits == 0 && c.m_nFileHits == 0;
        it = onlyIndex ? map.erase(it) : std::next(it);
    }
}

void CNTFSSearchController::GetFoundPartitions(PartitionList& list, IDevice* /*device*/) {
    for (auto& entry : m_Candidates.Entries()) list.push_back(entry.second);
}

// ---- scan-state files ----

void CNTFSSearchController::SaveState(IRSData& archive) {
    uint8_t raw[16];
    le::Put64(raw, m_MftEvidence.size());
    archive.Write(raw, 8);
    for (const MftEvidence& e : m_MftEvidence) {
        le::Put64(raw, e.sector);
        raw[8] = e.sectorsPerRecord;
        raw[9] = e.sectorsPerCluster;
        archive.Write(raw, 10);
        SaveRunList(e.runs, archive);
    }
    le::Put64(raw, m_RecordRanges.ranges.size());
    archive.Write(raw, 8);
    for (const SectorRange& r : m_RecordRanges.ranges) {
        le::Put64(raw, r.first);
        le::Put64(raw + 8, r.count);
        archive.Write(raw, 16);
    }
}

void CNTFSSearchController::LoadState(IRSData& archive) {
    // Entries are read one by one: a damaged count ends with the stream's exception at the
    // section's end, never with a huge allocation.
    uint8_t raw[16];
    archive.Read(raw, 8);
    const uint64_t evidence = le::Get64(raw);
    for (uint64_t i = 0; i < evidence; ++i) {
        MftEvidence e;
        archive.Read(raw, 10);
        e.sector = le::Get64(raw);
        e.sectorsPerRecord = raw[8];
        e.sectorsPerCluster = raw[9];
        LoadRunList(archive, e.runs);
        m_MftEvidence.push_back(std::move(e));
    }
    archive.Read(raw, 8);
    const uint64_t ranges = le::Get64(raw);
    for (uint64_t i = 0; i < ranges; ++i) {
        archive.Read(raw, 16);
        m_RecordRanges.ranges.push_back({le::Get64(raw), le::Get64(raw + 8)});
    }
}

CRootNode* CNTFSSearchController::OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) {
    CNTFSTreeBuilder builder;
    return builder.Run(m_MftEvidence, m_RecordRanges, candidate, m_pRawFileList, device, panel, m_nProgressStep);
}
