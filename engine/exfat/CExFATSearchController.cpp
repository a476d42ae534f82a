#include "engine/exfat/CExFATSearchController.h"

#include <algorithm>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/FileSystemKind.h"
#include "disk/IDevice.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/CExFATTreeBuilder.h"
#include "engine/exfat/ExFatEntrySet.h"

namespace {

using Candidate = CExFATSearchedPartitionInfo;

constexpr uint64_t kRegionSectors = CExFATBootSector::kRegionSectors;
// Evidence stops growing here, so that a disk made of such sectors cannot exhaust memory.
constexpr size_t kMaxCandidates = 100000;
constexpr size_t kMaxDirectorySectors = 2000000;
constexpr size_t kMaxRootSectors = 100000;
// A candidate's directory clusters are counted up to this many sectors of the set.
constexpr uint64_t kMaxCountedSectors = 100000;

// Entry 0 of an exFAT FAT holds the media byte F8 and ones, entry 1 all ones.
bool StartsLikeFat(ByteView s) { return s.U32(0) == 0xFFFFFFF8 && s.U32(4) == 0xFFFFFFFF; }

// The root directory's first sector: within its first three entries the allocation bitmap
// (first cluster and length set) and the up-case table.
bool StartsLikeRootDirectory(ByteView s) {
    bool bitmap = false, upcase = false;
    for (size_t off = 0; off < 3 * exfatdir::kEntryBytes; off += exfatdir::kEntryBytes) {
        const uint8_t type = s.U8(off);
        if (type == exfatdir::kBitmapEntry) bitmap = s.U32(off + 20) >= 2 && s.U64(off + 24) != 0;
        if (type == exfatdir::kUpcaseEntry) upcase = true;
    }
    return bitmap && upcase;
}

// The first bytes of the sectors ExamineSector looks at; any other sector costs the scan this
// one look-up.
struct FirstByteTable {
    bool interesting[256] = {};
    constexpr FirstByteTable() {
        for (uint8_t b : {0xEB, 0xF8, 0x85, 0x05, 0x83, 0x03, 0x81, 0xC0, 0xC1, 0x40, 0x41}) interesting[b] = true;
    }
};
constexpr FirstByteTable kFirstBytes;

uint64_t RootSector(const Candidate& c) {
    return c.m_nFirstSector + (uint64_t(c.m_nRootCluster - 2) << (c.m_nClusterShift & 31));
}

}  // namespace

CExFATSearchController::CExFATSearchController() = default;
CExFATSearchController::~CExFATSearchController() = default;

bool CExFATSearchController::SupportsFileSystem(int fileSystemKind) { return fileSystemKind == kFsExFat; }

void CExFATSearchController::ClearEvidence() {
    m_ExpectedFats.clear();
    m_RootSectors.clear();
    m_Candidates.clear();
}

void CExFATSearchController::ResetSearch() {
    m_nUndecidedFrom = kNothingUndecided;
    if (CDataBase::GetInstance()->m_bScanSuspended == 0) ClearEvidence();
}

int CExFATSearchController::ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                                           SearchSnapshotInfo* /*snapshot*/) {
    for (uint64_t i = 0; i < sectorCount; ++i) {
        if (!kFirstBytes.interesting[buffer[i * kSectorBytes]]) continue;
        ExamineSector(buffer, i, sectorCount, firstSector + i);
        if (m_nUndecidedFrom != kNothingUndecided) break;
    }
    return 1;
}

void CExFATSearchController::ExamineSector(const uint8_t* buffer, uint64_t index, uint64_t count, uint64_t s) {
    const uint8_t* sector = buffer + index * kSectorBytes;
    switch (sector[0]) {
        case 0xEB:
            if (MayBeExFatBootSector(sector)) AnalyseBootRegion(buffer, index, count, s);
            return;
        case 0xF8:
            if (!m_ExpectedFats.empty() && StartsLikeFat(ByteView(sector, kSectorBytes))) MarkFatFound(s);
            return;
        case 0x85:
        case 0x05:
        case 0xC0:
        case 0xC1:
        case 0x40:
        case 0x41: {
            // A set of up to nineteen entries, after up to eighteen of the set before, may run
            // into the next sector of the block.
            const uint64_t room = std::min<uint64_t>((count - index) * kSectorBytes,
                                                     2 * exfatdir::kMaxSetEntries * exfatdir::kEntryBytes);
            if (m_DirectorySectors.size() < kMaxDirectorySectors &&
                BeginsDirectoryCluster(ByteView(sector, size_t(room))))
                m_DirectorySectors.emplace_hint(m_DirectorySectors.end(), s, FatDirectoryClusters{});
            return;
        }
        case 0x83:
        case 0x03:
        case 0x81:
            if (m_RootSectors.size() < kMaxRootSectors && StartsLikeRootDirectory(ByteView(sector, kSectorBytes)))
                m_RootSectors.insert(s);
            return;
        default:
            return;
    }
}

void CExFATSearchController::AnalyseBootRegion(const uint8_t* buffer, uint64_t index, uint64_t count, uint64_t s) {
    const CExFATBootSector boot(ByteView(buffer + index * kSectorBytes, kSectorBytes));
    if (!boot.IsValid() || m_pDevice == nullptr) return;
    // The region from the block when it holds it whole, else from the disk.
    std::vector<uint8_t> read;
    ByteView region;
    if (count - index >= kRegionSectors) {
        region = ByteView(buffer + index * kSectorBytes, kRegionSectors * kSectorBytes);
    } else {
        read.resize(kRegionSectors * kSectorBytes);
        if (!m_pDevice->ReadSectors(read.data(), s, kRegionSectors, kSectorBytes)) {
            // A region the disk could not give because it stopped responding is looked at again.
            if (m_pDevice->HasStoppedResponding()) m_nUndecidedFrom = s;
            return;
        }
        region = ByteView(read.data(), read.size());
    }
    if (!IsValidExFatBootRegion(region)) return;
    // The backup of a volume whose main region came twelve sectors before.
    if (s >= kRegionSectors) {
        Candidate* main = FindCandidate(s - kRegionSectors, boot.GetSerialNumber());
        if (main != nullptr && (main->m_nFlags & Candidate::kFromMainBoot) != 0) {
            main->m_nFlags |= Candidate::kFromBackupBoot;
            return;
        }
    }
    // Else it is the main region of a volume here, or the backup of one whose main is gone:
    // the evidence of its FAT and root directory tells which.
    AddCandidate(s, boot, Candidate::kFromMainBoot);
    if (s >= kRegionSectors) AddCandidate(s - kRegionSectors, boot, Candidate::kFromBackupBoot);
}

Candidate* CExFATSearchController::FindCandidate(uint64_t volumeStart, uint32_t serial) {
    const auto range = m_Candidates.equal_range(volumeStart);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->m_nSerialNumber == serial) return it->second.get();
    return nullptr;
}

void CExFATSearchController::AddCandidate(uint64_t v, const CExFATBootSector& boot, uint32_t flag) {
    if (Candidate* known = FindCandidate(v, boot.GetSerialNumber())) {
        known->m_nFlags |= flag;
        return;
    }
    const uint64_t deviceSectors = m_pDevice->GetSectorCount();
    if (v >= deviceSectors || m_Candidates.size() >= kMaxCandidates) return;
    auto c = std::make_shared<Candidate>();
    const uint64_t spc = uint64_t(1) << boot.GetClusterShift();
    c->m_nFileSystemType = kFsExFat;
    c->m_nSectorsPerCluster = spc <= 255 ? uint8_t(spc) : 0;
    c->m_nVolumeStart = v;
    c->m_nFirstSector = v + boot.GetClusterHeapOffset();
    c->m_nSize = c->m_nVolumeLength = std::min(boot.GetVolumeLength(), deviceSectors - v);
    c->m_nFatOffset = boot.GetFatOffset();
    c->m_nFatLength = boot.GetFatLength();
    c->m_nClusterCount = boot.GetClusterCount();
    c->m_nRootCluster = boot.GetRootCluster();
    c->m_nSerialNumber = boot.GetSerialNumber();
    c->m_nClusterShift = boot.GetClusterShift();
    c->m_nNumberOfFats = boot.GetNumberOfFats();
    c->m_nFlags = flag;
    c->m_nScore = 0;
    const uint64_t fat = v + c->m_nFatOffset;
    m_ExpectedFats.emplace(fat, c.get());
    if (c->m_nNumberOfFats == 2) m_ExpectedFats.emplace(fat + c->m_nFatLength, c.get());
    m_Candidates.emplace(v, std::move(c));
}

void CExFATSearchController::MarkFatFound(uint64_t s) {
    const auto range = m_ExpectedFats.equal_range(s);
    for (auto it = range.first; it != range.second; ++it) {
        Candidate& c = *it->second;
        c.m_nFlags |= s == c.m_nVolumeStart + c.m_nFatOffset ? Candidate::kFirstFatSeen : Candidate::kSecondFatSeen;
    }
}

uint64_t CExFATSearchController::CountDirectoryHits(const Candidate& c) const {
    const uint64_t clusterSectors = c.ClusterSectors();
    const uint64_t end = c.m_nVolumeStart + c.m_nSize;
    uint64_t hits = 0, looked = 0;
    for (auto it = m_DirectorySectors.lower_bound(c.m_nFirstSector);
         it != m_DirectorySectors.end() && it->first < end && looked < kMaxCountedSectors; ++it, ++looked)
        if ((it->first - c.m_nFirstSector) % clusterSectors == 0) ++hits;
    return hits;
}

void CExFATSearchController::GetFoundPartitions(PartitionList& list, IDevice* /*device*/) {
    for (auto& [start, c] : m_Candidates) {
        if (m_RootSectors.count(RootSector(*c)) != 0) c->m_nFlags |= Candidate::kRootSeen;
        const uint32_t f = c->m_nFlags;
        const bool first = (f & Candidate::kFirstFatSeen) != 0, second = (f & Candidate::kSecondFatSeen) != 0;
        if (!first && !second && (f & Candidate::kRootSeen) == 0) continue;
        const bool allFats = first && (second || c->m_nNumberOfFats == 1);
        uint64_t score = allFats ? 50 : first || second ? 45 : 0;
        const bool main = (f & Candidate::kFromMainBoot) != 0, backup = (f & Candidate::kFromBackupBoot) != 0;
        score += main && backup ? 50 : 45;
        c->m_nScore = score;
        c->m_nDirectoryHits = ((f & Candidate::kRootSeen) != 0 ? 1 : 0) + CountDirectoryHits(*c);
        c->m_nFileHits = 0;
        list.push_back(c);
    }
    // A paused scan keeps every candidate: the rest of the scan may bring their evidence.
    if (CDataBase::GetInstance()->m_bScanSuspended != 1) ClearEvidence();
}

void CExFATSearchController::SaveState(IRSData& archive) { SaveDirectorySectors(m_DirectorySectors, archive); }

void CExFATSearchController::LoadState(IRSData& archive) { LoadDirectorySectors(m_DirectorySectors, archive); }

CRootNode* CExFATSearchController::OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) {
    auto* exfat = dynamic_cast<CExFATSearchedPartitionInfo*>(candidate);
    if (exfat == nullptr || device == nullptr) return nullptr;
    return StartExFatTreeWorker(panel, m_DirectorySectors, *exfat, device, m_nProgressStep);
}
