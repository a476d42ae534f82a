/*
 * Scans a disk sector by sector for traces of FAT volumes and turns them into scored partition
 * candidates. ExamineSectors hands each sector to ExamineSector, which tests it in order as a boot
 * sector, as the first sector of a FAT copy, then as a directory sector. Boot sectors yield
 * candidates whose two FAT positions go into m_ExpectedFats, so that later FAT-copy sectors can
 * mark them; a directory's "." entry either confirms a candidate or creates new ones after reading
 * the guessed data-area start from the device. Directory sectors and typed file entries are
 * collected along the way, and GetFoundPartitions scores the candidates, counts their file hits
 * against the carving list and clears the evidence unless the scan is suspended.
 */
#include "engine/fat/CFATSearchController.h"

#include <algorithm>
#include <cstring>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/CFATTreeBuilder.h"
#include "engine/fat/FatDirectoryEntry.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/RawFileTypeRegistry.h"

namespace {

using Candidate = CFATSearchedPartitionInfo;

// Evidence lists stop growing here, so a disk made of directory sectors cannot exhaust memory.
constexpr size_t kMaxFileEntries = 2000000;
// Past this count, directory sectors are no longer recorded, but their file entries are still
// added until kMaxFileEntries.
constexpr size_t kMaxDirectorySectors = 2000000;
// Candidates stop here too (each keeps two expected FAT positions), so that a disk full of
// boot sectors cannot exhaust memory.
constexpr size_t kMaxCandidates = 500000;

// Tests the reserved first entries of a FAT: the first byte must be a media byte, then the pattern
// of FAT32, FAT16 or FAT12 is checked in that order.
bool StartsLikeFatCopy(ByteView s) {
    if (s.U8(0) < 0xF0) return false;  // each kind of FAT below starts with a media byte of 0xF0 or more
    const uint32_t first = s.U32(0), second = s.U32(4);
    if ((first & 0x0FFFFFFF) == 0x0FFFFFF8 && (second & 0x0FFFFFF8) == 0x0FFFFFF8) return true;  // FAT32
    if (first == 0xFFFFFFF8) return true;                                                          // FAT16
    return s.U8(0) >= 0xF0 && s.U8(1) == 0xFF && s.U8(2) == 0xFF;                                  // FAT12
}

// The cluster bounds (lower inclusive, upper exclusive) and FAT size factor of each type.
struct TypeRule {
    uint64_t minClusters, maxClusters;
    uint64_t fatFactor;  // a FAT of n clusters needs (n x factor + 1023) / 1024 sectors
};
// Indexed by the FAT type number 1 to 3; entry 0 only fills the slot so that the types index it
// directly.
const TypeRule kRules[4] = {{0, 0, 0}, {1, 4085, 3}, {4085, 65524, 4}, {65524, 268435444, 8}};

// Rounds up to whole sectors, e.g. FAT16 with 20000 clusters: (20000 x 4 + 1023) / 1024 = 79
// sectors.
uint64_t FatSectorsFor(uint64_t clusters, int type) { return (clusters * kRules[type].fatFactor + 1023) / 1024; }

}  // namespace

// The type id comes from the name's extension and stays 0 when the name is null, empty or has
// none; the bounds check comes after it, so a rejected entry is left untouched.
bool MakeFileEntryInfo(CFileEntryInfo& entry, const char* name, int length, uint64_t cluster, uint64_t sector) {
    std::string extension;
    uint16_t typeId = 0;
    if (name != nullptr && length > 0 && SplitExtension(std::string_view(name, size_t(length)), extension))
        typeId = ClassifyExtension(extension);
    if ((cluster >> 63) != 0 || (sector >> 63) != 0) return false;
    entry.m_nTypeId = typeId;
    entry.m_nFirstCluster = cluster;
    entry.m_nEntrySector = sector;
    return true;
}

CFATSearchController::CFATSearchController() = default;
CFATSearchController::~CFATSearchController() = default;

// Without a device this is 0, so MakeCandidateFromBootSector rejects every boot sector.
uint64_t CFATSearchController::DeviceSectors() { return m_pDevice != nullptr ? m_pDevice->GetSectorCount() : 0; }

void CFATSearchController::ClearEvidence() {
    m_FileEntries.clear();
    m_ExpectedFats.clear();
    m_Candidates.clear();
}

// Verdicts and the undecided mark are always dropped; candidates and entries survive while the
// scan is suspended, so a resumed scan adds to them.
void CFATSearchController::ResetSearch() {
    m_DataAreaVerdicts.clear();
    m_nUndecidedFrom = kNothingUndecided;
    if (CDataBase::GetInstance()->m_bScanSuspended == 0) ClearEvidence();
}

// Always returns 1; once a sector is left undecided, the rest of the buffer is not examined and
// UndecidedFrom reports where to resume.
int CFATSearchController::ExamineSectors(const unsigned char* buffer, uint64_t firstSector, uint64_t sectorCount,
                                         SearchSnapshotInfo* snapshot) {
    // A sector whose folder could not be checked because the disk stopped responding ends
    // what this run takes in.
    for (uint64_t i = 0; i < sectorCount && m_nUndecidedFrom == kNothingUndecided; ++i)
        ExamineSector(buffer + i * kSectorBytes, firstSector + i, snapshot);
    return 1;
}

void CFATSearchController::ExamineSector(const uint8_t* sector, uint64_t s, SearchSnapshotInfo* snapshot) {
    // A sector whose first byte is 0 is examined no further.
    if (sector[0] == 0) return;
    const ByteView view(sector, kSectorBytes);
    // A sector that parses as a boot sector but yields no candidate still falls through to the
    // FAT-copy and directory tests.
    if (MayBeFatBootSector(sector) && AnalyseBootSector(s, sector)) {
        if (snapshot != nullptr) ++snapshot->counters[1];
        return;
    }
    if (StartsLikeFatCopy(view)) {
        MarkFatCopyFound(s);
        return;
    }
    // Most sectors of a disk full of photos end here, before the walk over their entries.
    if (MayBeDirectorySector(sector)) ExamineDirectorySector(sector, s, snapshot);
}

// Continuation sectors are kept with empty clusters; only first sectors carry the "." and ".."
// clusters.
void CFATSearchController::ExamineDirectorySector(const uint8_t* sector, uint64_t s, SearchSnapshotInfo* snapshot) {
    DirectorySectorInfo info;
    if (!ClassifyDirectorySector(ByteView(sector, kSectorBytes), info)) return;
    FatDirectoryClusters clusters;
    if (info.kind == DirectorySectorInfo::kFirstSector) {
        InferPartitionFromDirectory(s, info.dotCluster);
        // The sector is then neither recorded nor its entries added, so the resumed scan takes it
        // in whole.
        if (m_nUndecidedFrom != kNothingUndecided) return;
        clusters = {info.dotCluster, info.dotDotCluster};
        if (snapshot != nullptr) ++snapshot->counters[2];
    } else if (snapshot != nullptr) {
        ++snapshot->counters[3];
    }
    // Sectors come in ascending order: the end is where a new one goes.
    if (m_DirectorySectors.size() < kMaxDirectorySectors)
        m_DirectorySectors.emplace_hint(m_DirectorySectors.end(), s, clusters);
    if (snapshot != nullptr) snapshot->counters[7] += info.entryCount;
    AddFileEntries(sector, s);
}

// Entries are appended in rising sector order, which CountFileHits relies on for its binary
// search.
void CFATSearchController::AddFileEntries(const uint8_t* sector, uint64_t s) {
    using namespace fatdir;
    for (size_t off = 0; off < kSectorBytes; off += kEntryBytes) {
        const ByteView e(sector + off, kEntryBytes);
        // The first implausible entry ends the walk, as the directory's list ends there.
        if (!IsPlausibleDirEntry(e, false)) break;
        if (IsLongNameSlot(e) || IsFolder(e) || Attributes(e) == kAttrLabel) continue;
        const std::string name = FormatShortName(e, false);
        CFileEntryInfo entry;
        // Entries of no carving type can never match a hit; only the others are kept.
        if (MakeFileEntryInfo(entry, name.c_str(), int(name.size()), uint64_t(Cluster(e)) - 2, s) &&
            entry.m_nTypeId != 0 && m_FileEntries.size() < kMaxFileEntries)
            m_FileEntries.push_back(entry);
    }
}

// A FAT32 boot sector is also taken as the backup copy six sectors into a volume starting at s -
// 6; if that volume is already known, the backup only adds its flag.
bool CFATSearchController::AnalyseBootSector(uint64_t s, const uint8_t* sector) {
    const CFATBootSector boot(ByteView(sector, kSectorBytes));
    if (boot.GetType() == 0) return false;
    bool accepted = false;
    if (std::unique_ptr<Candidate> c = MakeCandidateFromBootSector(s, sector, false)) {
        InsertWithFatPositions(std::move(c));
        accepted = true;
    }
    if (boot.GetType() == 3 && s >= 6) {
        if (std::unique_ptr<Candidate> backup = MakeCandidateFromBootSector(s - 6, sector, true)) {
            if (Candidate* existing = FindCandidate(backup->m_nFirstSector, backup->m_nSectorsPerCluster))
                existing->m_nFlags |= Candidate::kFromFat32Backup;
            else
                InsertWithFatPositions(std::move(backup));
            accepted = true;
        }
    }
    return accepted;
}

// Example: v = 100, 32 reserved sectors, two FATs of 1000 sectors, no root sectors give a data
// start of 2132; with 1000000 sectors and 8 per cluster, (1000100 - 2132) / 8 = 124746 clusters,
// within FAT32's range and needing 975 FAT sectors, no more than 1000.
std::unique_ptr<Candidate> CFATSearchController::MakeCandidateFromBootSector(uint64_t v, const uint8_t* sector,
                                                                             bool backup) {
    const ByteView b(sector, kSectorBytes);
    const CFATBootSector boot(b);
    const int type = boot.GetType();
    if (type == 0) return nullptr;
    uint64_t total = boot.GetTotalSectors();
    const uint64_t deviceSectors = DeviceSectors();
    if (v >= deviceSectors) return nullptr;
    // A volume reaching past the device end is cut to the device, which lowers the cluster count
    // tested below.
    if (total > deviceSectors - v) total = deviceSectors - v;
    const uint64_t spc = boot.GetSectorsPerCluster();
    const uint64_t perFat = boot.GetSectorsPerFat();
    const uint64_t dataStart = v + boot.GetReservedSectors() + perFat * boot.GetNumberOfFats() + boot.GetRootDirSectors();
    if (v + total <= dataStart) return nullptr;
    const uint64_t clusters = (v + total - dataStart) / spc;
    if (clusters < kRules[type].minClusters || clusters >= kRules[type].maxClusters) return nullptr;
    if (FatSectorsFor(clusters, type) > perFat) return nullptr;
    if (type == 3 && boot.GetRootCluster() > clusters) return nullptr;

    auto c = std::make_unique<Candidate>();
    c->m_nFileSystemType = uint32_t(type);
    c->m_nSectorsPerCluster = uint8_t(spc);
    c->m_nFirstSector = dataStart;
    c->m_nVolumeStart = v;
    c->m_nSize = total;
    c->m_nReservedSectors = boot.GetReservedSectors();
    c->m_nSectorsPerFat = uint32_t(perFat);
    c->m_nClusterCount = uint32_t(clusters);
    // For FAT32 this is the root folder's cluster; for FAT12 and FAT16 it is the root directory's
    // sector count.
    c->m_nRoot = type == 3 ? boot.GetRootCluster() : boot.GetRootDirSectors();
    static const uint32_t kFlags[4] = {0, Candidate::kFromFat12Boot, Candidate::kFromFat16Boot, Candidate::kFromFat32Boot};
    // A backup of a FAT32 volume gets only the backup flag, a main boot sector the flag of its
    // type.
    c->m_nFlags = type == 3 && backup ? Candidate::kFromFat32Backup : backup ? 0 : kFlags[type];
    c->m_nScore = 0;
    return c;
}

bool CFATSearchController::AddCandidate(std::shared_ptr<Candidate> c) {
    if (m_Candidates.size() >= kMaxCandidates) return false;
    const uint64_t first = c->m_nFirstSector;
    m_Candidates.emplace(first, std::move(c));
    return true;
}

// The raw pointer is taken before the move and stays valid while m_Candidates owns the candidate;
// ClearEvidence empties both maps together. Only the first two FAT copies are expected.
void CFATSearchController::InsertWithFatPositions(std::unique_ptr<Candidate> c) {
    const uint64_t fat1 = c->m_nVolumeStart + c->m_nReservedSectors;
    Candidate* raw = c.get();
    if (!AddCandidate(std::move(c))) return;
    m_ExpectedFats.emplace(fat1, raw);
    m_ExpectedFats.emplace(fat1 + raw->m_nSectorsPerFat, raw);
}

// One sector may be the expected FAT of several candidates; each gets the flag of the copy it
// expected there.
void CFATSearchController::MarkFatCopyFound(uint64_t s) {
    const auto range = m_ExpectedFats.equal_range(s);
    for (auto it = range.first; it != range.second; ++it) {
        Candidate& c = *it->second;
        const uint64_t fat1 = c.m_nVolumeStart + c.m_nReservedSectors;
        if (s == fat1)
            c.m_nFlags |= Candidate::kFirstFatSeen | Candidate::kLoadFirstFat;
        else if (s == fat1 + c.m_nSectorsPerFat)
            c.m_nFlags |= Candidate::kSecondFatSeen | Candidate::kLoadSecondFat;
    }
}

Candidate* CFATSearchController::FindCandidate(uint64_t firstSector, uint32_t spc) {
    const auto range = m_Candidates.equal_range(firstSector);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->m_nSectorsPerCluster == spc) return it->second.get();
    return nullptr;
}

// For each power-of-two cluster size up to 128 the data area must start (dotCluster - 2) x spc
// sectors back: e.g. "." at cluster 10 in sector 5000 with 4 sectors per cluster gives 4968.
void CFATSearchController::InferPartitionFromDirectory(uint64_t s, uint32_t dotCluster) {
    // A "." entry naming cluster 0 or 1 tells nothing about where the data area begins.
    if (dotCluster < 2 || m_pDevice == nullptr) return;
    // The places that hold a candidate already come first, in rising cluster size: the first
    // whose data area starts with a directory gets the folder, and the disk is asked nothing
    // more (for a folder of a volume found by its boot sector, not even the other places).
    std::vector<uint32_t> others;
    for (uint32_t spc = 1; spc <= 128; spc <<= 1) {
        const uint64_t back = uint64_t(dotCluster - 2) * spc;
        if (back > s) continue;
        Candidate* existing = FindCandidate(s - back, spc);
        if (existing == nullptr) {
            others.push_back(spc);
            continue;
        }
        // An existing candidate whose data area does not start with a directory is not tried again
        // in the second pass.
        const DataAreaVerdict verdict = AnalyseDataAreaStart(s - back, spc);
        if (verdict.undecided) {
            m_nUndecidedFrom = s;
            return;
        }
        if (verdict.directory) {
            existing->m_nFlags |= Candidate::kFromDirectory;
            ++existing->m_nDirectoryHits;
            return;
        }
    }
    // Else a new candidate for each other place whose data area starts with a directory.
    std::vector<uint32_t> remembered;
    // Each directory verdict overwrites it, so all new candidates share the largest cluster of the
    // last place that matched.
    uint32_t largest = 0;
    for (uint32_t spc : others) {
        const DataAreaVerdict verdict = AnalyseDataAreaStart(s - uint64_t(dotCluster - 2) * spc, spc);
        if (verdict.undecided) {
            // Nothing of this folder is taken in: the resumed scan examines it again whole.
            m_nUndecidedFrom = s;
            return;
        }
        if (!verdict.directory) continue;
        largest = verdict.largestCluster;
        remembered.push_back(spc);
    }
    for (uint32_t spc : remembered)
        if (std::shared_ptr<Candidate> c = MakeCandidateFromDirectory(s, dotCluster, spc, largest))
            AddCandidate(std::move(c));
}

// The key packs the sector and the cluster size: 4968 with 4 per cluster gives 4968 x 256 + 4;
// cluster sizes up to 128 fit in the low byte.
CFATSearchController::DataAreaVerdict CFATSearchController::AnalyseDataAreaStart(uint64_t dataStart, uint32_t spc) {
    // Bounded: once full, the verdicts kept so far are dropped. A sector number too large for
    // the key (none on a real disk) is never kept.
    constexpr size_t kMaxVerdicts = 1 << 16;
    const bool keyed = (dataStart >> 56) == 0;
    const uint64_t key = dataStart << 8 | spc;
    if (keyed) {
        const auto known = m_DataAreaVerdicts.find(key);
        if (known != m_DataAreaVerdicts.end()) return known->second;
    }
    DataAreaVerdict verdict;
    uint8_t sector[kSectorBytes];
    DirectorySectorInfo info;
    if (m_pDevice->ReadSectors(sector, dataStart, 1, kSectorBytes) &&
        AnalyseDirectorySector(sector, dataStart, spc, m_pDevice, info))
        verdict = {true, info.largestCluster};
    // A read that met a disk that stopped responding tells nothing of the place, for now.
    if (m_pDevice->HasStoppedResponding()) return DataAreaVerdict{false, 0, true};
    if (keyed) {
        if (m_DataAreaVerdicts.size() >= kMaxVerdicts) m_DataAreaVerdicts.clear();
        m_DataAreaVerdicts.emplace(key, verdict);
    }
    return verdict;
}

// Assumes one reserved sector, two FATs and, for FAT12 and FAT16, up to 32 root sectors before the
// data area; e.g. data start 4968 with 100 sectors per FAT gives volume start 4968 - 201 - 32 =
// 4735.
std::unique_ptr<Candidate> CFATSearchController::MakeCandidateFromDirectory(uint64_t s, uint32_t dotCluster,
                                                                            uint32_t spc, uint32_t largest) {
    const uint64_t back = uint64_t(spc) * (dotCluster - 2);
    if (back > s) return nullptr;
    const uint64_t dataStart = s - back;
    const FatFit fit = InferFatType(dataStart, spc, largest);
    if (fit.type == 0) return nullptr;
    // When the data area starts too close to sector 0 for that layout, the volume start is the
    // data start itself.
    uint64_t v = 2 * fit.sectorsPerFat + 1 <= dataStart ? dataStart - 2 * fit.sectorsPerFat - 1 : dataStart;
    uint32_t root = 2;
    if (fit.type != 3) {
        root = uint32_t(std::min<uint64_t>(32, v));
        v -= root;
    }
    auto c = std::make_unique<Candidate>();
    c->m_nFileSystemType = uint32_t(fit.type);
    c->m_nSectorsPerCluster = uint8_t(spc);
    c->m_nFirstSector = dataStart;
    c->m_nVolumeStart = v;
    c->m_nClusterCount = uint32_t(fit.clusters);
    c->m_nSectorsPerFat = uint32_t(fit.sectorsPerFat);
    c->m_nReservedSectors = 1;
    c->m_nRoot = root;
    c->m_nFlags = Candidate::kFromDirectory;
    c->m_nSize = spc * fit.clusters + 2 * fit.sectorsPerFat + root + 1;
    c->m_nScore = 0;
    return c;
}

// The cluster count is what lies from the data start to the device end plus the largest cluster
// seen; each of the two FATs may take at most half the sectors before the data area. Types are
// tried from FAT32 down.
CFATSearchController::FatFit CFATSearchController::InferFatType(uint64_t dataStart, uint32_t spc, uint32_t largest) {
    const uint64_t deviceSectors = DeviceSectors();
    const uint64_t n0 = (deviceSectors > dataStart ? (deviceSectors - dataStart) / spc : 0) + largest;
    const uint64_t half = dataStart / 2;
    const uint64_t halfLow = half & 0x7FFFFF;  // the bits of half that the arithmetic keeps
    auto fits = [](uint64_t n, int type) { return n >= kRules[type].minClusters && n < kRules[type].maxClusters; };

    uint64_t n = n0;
    if (n > 65523 && n < 268435444) {
        // Example: data start 2000 leaves 1000 sectors per FAT; 100000 clusters need (800000 +
        // 1023) / 1024 = 782 sectors, so FAT32 with 782 sectors per FAT is chosen.
        if (FatSectorsFor(n, 3) <= half) return {3, n, FatSectorsFor(n, 3)};
        // Otherwise the count shrinks to what a FAT of that room holds, 128 clusters per FAT32
        // sector (256 for FAT16 below).
        n = halfLow * 128;
        if (n > 65523 && n < 268435444) return {3, n, FatSectorsFor(n, 3)};
    }
    n = n0;
    if (n > 4084 && n < 65524) {
        if (FatSectorsFor(n, 2) <= half) return {2, n, FatSectorsFor(n, 2)};
        n = halfLow * 256;
        if (fits(n, 2)) return {2, n, FatSectorsFor(n, 2)};
    }
    n = n0;
    if (!fits(n, 1)) return {};
    if (FatSectorsFor(n, 1) > half) {
        n = half * 1024 / 3;
        if (!fits(n, 1)) return {};
    }
    return {1, n, FatSectorsFor(n, 1)};
}

// Counts directory entries lying inside the candidate whose computed first data sector holds a
// carving hit of the same type id.
uint64_t CFATSearchController::CountFileHits(const Candidate& c) const {
    if (m_pRawFileList == nullptr) return 0;
    const uint64_t end = c.m_nFirstSector + c.m_nSize;
    auto it = std::lower_bound(m_FileEntries.begin(), m_FileEntries.end(), c.m_nFirstSector,
                               [](const CFileEntryInfo& e, uint64_t s) { return e.m_nEntrySector < s; });
    uint64_t hits = 0;
    for (; it != m_FileEntries.end() && it->m_nEntrySector < end; ++it) {
        const uint64_t data = c.m_nFirstSector + it->m_nFirstCluster * c.m_nSectorsPerCluster;
        if (data < c.m_nFirstSector || data >= end) continue;
        const CRawFileInfo* hit = m_pRawFileList->Find(data);
        if (hit != nullptr && hit->m_nTypeId == it->m_nTypeId) ++hits;
    }
    return hits;
}

// Boot-sector candidates need a directory hit or a FAT copy seen to be listed; candidates from
// directories alone are always listed.
void CFATSearchController::GetFoundPartitions(PartitionList& list, IDevice* /*device*/) {
    for (auto& [first, c] : m_Candidates) {
        const uint32_t f = c->m_nFlags;
        const bool fatSeen = (f & (Candidate::kFirstFatSeen | Candidate::kSecondFatSeen)) != 0;
        if ((f & Candidate::kAnyBootSector) != 0 && c->m_nDirectoryHits == 0 && !fatSeen) continue;
        const bool both = (f & Candidate::kFirstFatSeen) && (f & Candidate::kSecondFatSeen);
        // Example: a FAT32 volume with both FATs seen and both boot sectors found scores 50 + 50 =
        // 100; one FAT copy and the main boot sector only give 45 + 45 = 90.
        uint64_t score = both ? 50 : fatSeen ? 45 : 0;
        if (c->m_nFileSystemType == 3) {
            const bool boot = (f & Candidate::kFromFat32Boot) != 0, backup = (f & Candidate::kFromFat32Backup) != 0;
            score += boot && backup ? 50 : boot || backup ? 45 : 0;
        } else if ((f & (Candidate::kFromFat12Boot | Candidate::kFromFat16Boot)) != 0) {
            score += 50;
        }
        c->m_nScore = score;
        c->m_nFileHits = CountFileHits(*c);
        list.push_back(c);
    }
    // A paused scan keeps every candidate, also those without enough evidence yet: the rest
    // of the scan may bring it.
    if (CDataBase::GetInstance()->m_bScanSuspended != 1) ClearEvidence();
}

// Only the directory sectors go into the archive; candidates, FAT positions, file entries and
// verdicts are not saved.
void CFATSearchController::SaveState(IRSData& archive) { SaveDirectorySectors(m_DirectorySectors, archive); }

void CFATSearchController::LoadState(IRSData& archive) { LoadDirectorySectors(m_DirectorySectors, archive); }

// Candidates of other file systems give null; the tree is built from the directory sectors
// gathered during the scan.
CRootNode* CFATSearchController::OpenPartition(CSearchedPartitionInfo* candidate, IDevice* device, iSearch* panel) {
    auto* fat = dynamic_cast<CFATSearchedPartitionInfo*>(candidate);
    if (fat == nullptr || device == nullptr) return nullptr;
    return StartFatTreeWorker(panel, m_DirectorySectors, *fat, device, m_nProgressStep);
}
