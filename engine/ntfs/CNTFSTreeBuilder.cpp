/*
 * Rebuilds the folder tree of a found NTFS partition from the FILE records the scan located. Run
 * hands BuildNtfsTree to a worker. BuildNtfsTree keeps the MFT evidence that fits the candidate
 * volume, groups the scanned record sectors into read windows, and describes each valid base
 * record in them. Each description is filed under the MFT whose runs map its sector, or into
 * m_Outside when none does. Each MFT's descriptions are then linked breadth-first from record 5
 * and their top children are moved under the root; unreachable records go through LinkOrphans into
 * numbered group folders. In probe mode the walk stops at the first sign of usable files, and no
 * tree is built.
 */
#include "engine/ntfs/CNTFSTreeBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/FolderForest.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/NodeTree.h"
#include "engine/model/Utf8Text.h"
#include "engine/ntfs/CSearchedNTFSPartitionInfo.h"
#include "engine/ntfs/MftRecordCollector.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsSystemFiles.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/search/iSearch.h"
#include "platform/MessagePump.h"

namespace {

constexpr uint64_t kUnknown = CNTFSTreeBuilder::kUnknown;
constexpr uint64_t kRootDirectory = 5;
// Most sectors a window may span from its first record start; a later start opens a new window.
constexpr uint32_t kWindowSectors = 128;
// Bytes a record may run past its start sector, used to size a window's tail.
constexpr size_t kMaxRecordBytes = 4096;
// Cap on the bytes handed to ExamineRecord for one record, however much of the window follows it.
constexpr size_t kAvailableCap = 8192;
// In probe mode, once more than this many non-empty records have been walked, the partition counts
// as holding files.
constexpr uint64_t kProbeRecords = 200;
constexpr uint64_t kFirstUserRecord = 24;  // orphan folders above this number adopt orphans

// Bits of the $FILE_NAME flags word that ReadFileNameAttribute maps onto the kAttr values below.
constexpr uint32_t kNameFolder = 0x10000000;
constexpr uint32_t kNameEncrypted = 0x4000;
constexpr uint32_t kNameCompressed = 0x0800;
constexpr uint16_t kAttrEncrypted = 0x40;
constexpr uint16_t kAttrCompressed = 0x800;
constexpr uint16_t kAttrFolderBit = iFileInformation::kAttrFolder;
constexpr uint8_t kStatusDeleted = iFileInformation::kStatusDeleted;
constexpr uint8_t kStatusLost = iFileInformation::kStatusLostFolder;

// The parent of a record as its names give it: the second name's when it is a user record
// number, else the first's, else unknown.
uint64_t NamesParent(const NtfsAttribute& first, const NtfsAttribute& second, uint64_t fallback) {
    // A parent below 5 never counts: with the second name giving 3 and the first giving 40, the
    // result is 40.
    if (second && second.FileNameParent() >= kRootDirectory) return second.FileNameParent();
    if (first && first.FileNameParent() >= kRootDirectory) return first.FileNameParent();
    return fallback;
}

// The description's fields a file takes from its chosen $FILE_NAME.
struct NameFacts {
    std::string name;
    bool folder = false;
    uint16_t attributes = 0;
    uint64_t time = 0;
    uint64_t size = 0;
    uint64_t parent = kUnknown;
};

// Fills facts from the set's $FILE_NAME. It returns false, leaving the record out, for no usable
// name, an empty converted name, or a file whose extension is not an image type.
bool ReadFileNameAttribute(MftRecordSet& set, NameFacts& facts) {
    const NtfsAttribute first = set.FindAttributeAnywhere(kAttrFileName, 0);
    const NtfsAttribute second = set.FindAttributeAnywhere(kAttrFileName, 1);
    // The second name is used only when its byte 89 holds 1; otherwise the first is used, even if
    // a second exists.
    const NtfsAttribute& chosen = second && second.Bytes().U8(89) == 1 ? second : first;
    if (!chosen || !chosen.HoldsFileName() || chosen.FileNameUnits() == 0) return false;
    // The parent comes from NamesParent, so it may come from the other name than the one giving
    // the text; the chosen name's own parent is only the fallback.
    facts.parent = NamesParent(first, second, chosen.FileNameParent());
    const ByteView attr = chosen.Bytes();
    const uint32_t flags = attr.U32(80);
    facts.folder = (flags & kNameFolder) != 0;
    const ByteView units = chosen.FileName();
    facts.name = Utf16LeToUtf8(units.Data(), chosen.FileNameUnits(), std::string::npos, U'_');
    if (facts.name.empty()) return false;
    if (!facts.folder) {
        // Only folders and image files are listed.
        std::string extension;
        if (!SplitExtension(facts.name, extension) || !ImageExtensionMap().Contains(extension)) return false;
    }
    // Attributes start afresh here with the folder bit or nothing, then take the encrypted and
    // compressed bits from the name.
    facts.attributes = facts.folder ? kAttrFolderBit : 0;
    if ((flags & kNameEncrypted) != 0) facts.attributes |= kAttrEncrypted;
    if ((flags & kNameCompressed) != 0) facts.attributes |= kAttrCompressed;
    // The time and size are provisional: $STANDARD_INFORMATION and $DATA may overwrite them later.
    facts.time = attr.U64(32);
    facts.size = attr.U64(72);
    return true;
}

// Replaces the time with $STANDARD_INFORMATION's and ORs in four of its attribute bits.
void ReadStandardInformation(MftRecordSet& set, NameFacts& facts) {
    const NtfsAttribute si = set.FindAttributeAnywhere(kAttrStandardInformation, 0);
    // The attribute is skipped when it is absent, non-resident, or shorter than a 40-byte value;
    // facts then keep the name's time.
    if (!si || si.IsNonResident() || si.Length() < uint32_t(si.ValueOffset()) + 40) return;
    const ByteView value = si.Bytes().From(si.ValueOffset());
    facts.time = value.U64(0);
    facts.attributes |= uint16_t(value.U32(32) & (0x01 | 0x02 | 0x04 | 0x20));
}

// The runs of the unnamed $DATA across the set, as the recovery reads them. False when the
// data cannot belong to a volume of `clusters` clusters.
bool CollectFileRuns(MftRecordSet& set, NameFacts& facts, uint64_t clusters, uint64_t clusterBytes,
                     std::unique_ptr<IDataRunList>& list) {
    NtfsRunList runs;
    for (size_t n = 0;; ++n) {
        uint64_t sector = 0;
        // Walks every $DATA instance across the base and extension records; `sector` receives the
        // sector of the record holding this instance.
        const NtfsAttribute data = set.FindAttributeAnywhere(kAttrData, n, &sector);
        if (!data) break;
        // Named streams are skipped; only the unnamed stream is recovered.
        if (data.NameLength() != 0) continue;
        const uint16_t flags = data.Bytes().U16(12);
        if ((flags & 1) != 0) facts.attributes |= kAttrCompressed;
        if ((flags & 0x4000) != 0) facts.attributes |= kAttrEncrypted;
        // A resident unnamed $DATA ends the walk. Its content lies in the record, so the list
        // points at that sector and the value's byte offset, and its length replaces any earlier
        // size.
        if (!data.IsNonResident()) {
            auto resident = std::make_unique<CResidentNTFSDataRunList>();
            resident->AddExtent(int64_t(sector), 1, uint32_t(data.Offset() + data.ValueOffset()));
            facts.size = data.ValueLength();
            list = std::move(resident);
            break;
        }
        uint64_t firstVcn = 0, dataSize = 0;
        // Non-resident pieces append their runs. Only the piece starting at VCN 0 supplies a data
        // size, and it is taken only when larger than the name's.
        if (AppendAttributeRuns(data, runs, &firstVcn, &dataSize) && firstVcn == 0 && dataSize > facts.size)
            facts.size = dataSize;
    }
    // Encrypted wins when both bits were seen.
    if ((facts.attributes & kAttrCompressed) && (facts.attributes & kAttrEncrypted)) facts.attributes &= ~kAttrCompressed;
    // A resident list skips every run check below.
    if (list) return true;
    // Pieces from several records may arrive out of order. Sorting by VCN restores the file's
    // order, and the stable sort keeps equal VCNs in record order.
    std::stable_sort(runs.runs.begin(), runs.runs.end(), [](const NtfsRun& a, const NtfsRun& b) { return a.vcn < b.vcn; });
    auto nonResident = std::make_unique<CNoneResidentNTFSDataRunList>();
    uint64_t total = 0;
    for (const NtfsRun& r : runs.runs) {
        // A run that leaves the volume, or is longer than the volume, is damage.
        if (r.length > clusters) return false;
        // This is the overflow-free form of lcn + length > clusters: with 1,000 clusters, a
        // 10-cluster run at lcn 995 fails because 995 > 990. Sparse runs have no location to
        // check.
        if (!r.IsSparse() && (r.lcn < 0 || uint64_t(r.lcn) > clusters - r.length)) return false;
        total += r.length;
        // The running total may not pass the volume either: runs of 600 and 500 clusters on a
        // 1,000-cluster volume fail.
        if (total > clusters) return false;
        nonResident->AppendExtent({r.lcn, r.length});
    }
    // The size never exceeds what the runs hold.
    if (!facts.folder && facts.size > total * clusterBytes) facts.size = total * clusterBytes;
    // With no runs at all, `list` stays null and the file is still accepted.
    if (!runs.Empty()) list = std::move(nonResident);
    return true;
}

}  // namespace

std::unique_ptr<CNTFSFileProperties> MakeFolderProperties(const char* name, uint8_t statusFlags) {
    auto p = std::make_unique<CNTFSFileProperties>();
    CNTFSFileProperties::Description d;
    d.name = name;
    d.attributes = kAttrFolderBit;
    d.statusFlags = statusFlags;
    p->Fill(d);
    return p;
}

// Frees the entries and holding nodes still held, including those left when a build threw partway.
CNTFSTreeBuilder::~CNTFSTreeBuilder() { FreeLeftovers(); }

void CNTFSTreeBuilder::SetVolume(uint64_t start, uint8_t sectorsPerCluster, uint64_t clusters, IDevice* device) {
    m_nStart = start;
    m_nSectorsPerCluster = sectorsPerCluster;
    m_nClusters = clusters;
    m_pDevice = device;
    // The sector size comes from the global database; any value other than 4096 is treated as 512.
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    m_nBytesPerSector = bps == 4096 ? 4096 : 512;
}

CRootNode* CNTFSTreeBuilder::Run(const MftEvidenceList& evidence, const RecordRangeList& ranges,
                                 CSearchedPartitionInfo* candidate, CRawFileInfoList* /*rawFiles*/, IDevice* device,
                                 iSearch* panel, uint64_t progressStep) {
    m_pEvidence = &evidence;
    m_pRanges = &ranges;
    // A candidate of another file system becomes null here, and BuildNtfsTree then returns at
    // once.
    m_pCandidate = dynamic_cast<CSearchedNTFSPartitionInfo*>(candidate);
    m_pPanel = panel;
    m_nProgressStep = progressStep;
    m_pDevice = device;
    const bool ran = platform::RunWhilePumping([this] {
        // Any exception from the build is caught, not only bad_alloc, and it leaves no tree.
        try {
            BuildNtfsTree();
        } catch (...) {
            // Out of memory while building: no tree.
            if (m_pRoot != nullptr) DeleteRootNode(m_pRoot);
            m_pRoot = nullptr;
        }
    });
    if (!ran) return nullptr;
    // Ownership of the root passes to the caller; clearing m_pRoot keeps a later run from reusing
    // it.
    CRootNode* root = m_pRoot;
    m_pRoot = nullptr;
    return root;
}

void CNTFSTreeBuilder::BuildNtfsTree() {
    // A missing candidate or device, or zero sectors per cluster, leaves m_pRoot null.
    if (m_pCandidate == nullptr || m_pDevice == nullptr || m_pCandidate->m_nSectorsPerCluster == 0) return;
    // The candidate's cluster count is used when known; otherwise its size in sectors over sectors
    // per cluster, so 2,048,000 sectors at 8 per cluster give 256,000.
    const uint64_t clusters = m_pCandidate->m_nClusters != CSearchedNTFSPartitionInfo::kUnknown
                                  ? m_pCandidate->m_nClusters
                                  : m_pCandidate->m_nSize / m_pCandidate->m_nSectorsPerCluster;
    SetVolume(m_pCandidate->m_nFirstSector, m_pCandidate->m_nSectorsPerCluster, clusters, m_pDevice);
    SelectMftEvidence();
    CDataBase* db = CDataBase::GetInstance();
    // The progress budget unit is a tenth of the step; the walk and the linking each spend parts
    // of it (see ReportProgress).
    db->m_fProgressBase = float(m_nProgressStep) / 10.0f;
    db->m_nItemsListed = 0;
    db->m_fProgressPerItem = 0.0f;
    // The probe flag and record counter restart with every run.
    db->m_bProbeNtfsFileFound = 0;
    db->m_nMftRecordsWalked = 0;
    WalkRecordWindows();

    // Item count for the linking phase: every outside description plus every entry's descriptions.
    size_t items = m_Outside.size();
    for (const MftEntry& e : m_Entries) items += e.descriptions.size();
    db->m_fProgressPerItem = items > 0 ? db->m_fProgressBase.load() / float(items) : 0.0f;
    db->m_nItemsListed = 0;
    // Probe mode stops here, after the walk, with nothing built.
    if (db->m_nListingMode == 0) return;

    // The extra folder is built up front and attached only if outside orphans land in it;
    // otherwise the unique_ptr frees it.
    auto extra = std::make_unique<CNode>();
    extra->SetRecord(MakeFolderProperties("Extra Found Files", kStatusLost));
    m_pRoot = AllocateRootNode();
    if (m_pRoot == nullptr) throw std::bad_alloc();
    const char* name = m_pCandidate->m_szName[0] != '\0' ? m_pCandidate->m_szName : "Partition";
    // strnlen bounds the name by the field's size, so a name with no terminator still stays within
    // the field.
    std::string partitionName(name, strnlen(name, sizeof m_pCandidate->m_szName));
    m_pRoot->SetRecord(MakeFolderProperties(partitionName.c_str(), 0));
    m_pRoot->SetPosition(m_nStart, m_nSectorsPerCluster);
    m_pRoot->SetFileSystemType(4);
    // Each entry's tree is built under its own holding node. Its top children are then moved to
    // the root, so the trees of all MFTs merge there.
    for (MftEntry& entry : m_Entries) {
        BuildEntryTree(entry);
        // Each child is detached before being re-added, so it has one parent. The emptied holding
        // node is freed later by FreeLeftovers.
        while (CNode* child = entry.node->GetFirstChild()) {
            entry.node->RemoveChild(child);
            m_pRoot->AddChild(child);
        }
    }
    // Descriptions from outside every MFT all go through orphan linking, and the groups land in
    // the extra folder.
    LinkOrphans(m_Outside, extra.get());
    if (extra->GetFirstChild() != nullptr) m_pRoot->AddChild(extra.release());
    RemoveEmptyFolders(0, m_pRoot);
    FreeLeftovers();
    // A partition with nothing left under the root yields no tree.
    if (m_pRoot->GetFirstChild() == nullptr) {
        DeleteRootNode(m_pRoot);
        m_pRoot = nullptr;
    }
}

void CNTFSTreeBuilder::FreeLeftovers() {
    for (MftEntry& e : m_Entries) {
        if (e.node != nullptr) {
            // Children still attached, as after a failed build, are freed before their holding
            // node.
            DeleteChildren(e.node);
            delete e.node;
            e.node = nullptr;
        }
        e.descriptions.clear();
    }
    m_Entries.clear();
    m_Outside.clear();
}

void CNTFSTreeBuilder::SelectMftEvidence() {
    const uint64_t spc = m_nSectorsPerCluster;
    for (const MftEvidence& e : *m_pEvidence) {
        // An MFT is kept only if its first cluster, counted from this volume's start, falls
        // exactly on the evidence sector.
        const int64_t lcn0 = RunVcnToLcn(e.runs, 0);
        // Comparing with (sector - start) / spc rejects too-large lcns before the multiply below
        // can overflow.
        if (lcn0 < 0 || e.sector < m_nStart || uint64_t(lcn0) > (e.sector - m_nStart) / spc) continue;
        // With start 2,048 and spc 8, evidence at sector 2,048 + 786,432 needs lcn0 = 98,304.
        if (e.sector - m_nStart != uint64_t(lcn0) * spc) continue;
        uint64_t last = 0;
        bool fits = true;
        // Every mapped run must lie inside m_nClusters, and the last mapped cluster must start
        // below the candidate's size; sparse and empty runs are ignored.
        for (const NtfsRun& r : e.runs.runs) {
            if (r.IsSparse() || r.length == 0) continue;
            // The test is written as length > clusters - lcn so that lcn + length cannot overflow.
            if (uint64_t(r.lcn) > m_nClusters || r.length > m_nClusters - uint64_t(r.lcn)) fits = false;
            else last = std::max(last, uint64_t(r.lcn) + r.length - 1);
        }
        if (!fits || last * spc >= m_pCandidate->m_nSize) continue;
        MftEntry entry;
        entry.mft = &e;
        // Each kept MFT gets its own holding node, owned through the entry until FreeLeftovers.
        entry.node = new CNode();
        m_Entries.push_back(std::move(entry));
    }
}

std::vector<CNTFSTreeBuilder::Window> CNTFSTreeBuilder::CollectWindows() const {
    std::vector<Window> windows;
    const uint64_t end = m_nStart + m_pCandidate->m_nSize;
    const uint64_t deviceEnd = m_pDevice->GetSectorCount();
    // Record starts in a range are `stride` sectors apart: MftRecordBytes over the sector size, at
    // least 1.
    const uint64_t stride = std::max<uint64_t>(1, MftRecordBytes(m_nBytesPerSector) / uint64_t(m_nBytesPerSector));
    // A record may run up to 4,096 bytes past its sector: a window holds the whole of its
    // last record.
    const uint64_t tail = std::max<uint64_t>(1, kMaxRecordBytes / uint64_t(m_nBytesPerSector));
    bool open = false;
    uint64_t w = 0, lastRecord = 0;
    // Closes the open window. It reads from its first start to `tail` sectors past its last record
    // start, clipped to the volume end and the device end; `count` covers only the record starts.
    auto close = [&]() {
        if (!open) return;
        const uint64_t stop = std::min({lastRecord + tail, end, deviceEnd});
        // A window clipped to nothing, with its stop at or before its start, is dropped.
        if (stop > w) windows.push_back({w, uint32_t(lastRecord - w + 1), uint32_t(stop - w)});
        open = false;
    };
    for (const SectorRange& r : m_pRanges->ranges) {
        // Records before the volume are skipped in one step: a range read from a damaged
        // scan-state file may claim any count.
        const uint64_t skip = r.first < m_nStart ? (m_nStart - r.first + stride - 1) / stride : 0;
        for (uint64_t i = skip; i < r.count; ++i) {
            const uint64_t s = r.first + stride * i;
            // The range ends when first + stride * i wraps around.
            if (s < r.first) break;
            // The first start at or past the volume end or the device end closes the window and
            // ends the walk over all remaining ranges.
            if (s >= end || s >= deviceEnd) {
                close();
                return windows;
            }
            // A start within 128 sectors of the open window's first sector joins it; only
            // lastRecord grows.
            if (open && s >= w && s < w + kWindowSectors) {
                lastRecord = std::max(lastRecord, s);
                continue;
            }
            if (open && s < w) {
                // Out of order: read already or never in this volume. Straight on to the
                // range's first record at or past the window: a range from a damaged
                // scan-state file may hold any number of records before it.
                const uint64_t jump = (w - s - 1) / stride;
                // The loop's ++i adds one more stride, which lands on the first start at or past
                // w. With w 1,000, s 990 and stride 2, jump is 4 and the next s is 1,000. When
                // that would pass the range's last record, the range is left.
                if (jump >= r.count - 1 - i) break;
                i += jump;
                continue;
            }
            // Any other start, beyond the window's 128 sectors, closes the window and opens a new
            // one there.
            close();
            w = s;
            lastRecord = s;
            open = true;
        }
    }
    close();
    return windows;
}

void CNTFSTreeBuilder::WalkRecordWindows() {
    const std::vector<Window> windows = CollectWindows();
    CDataBase* db = CDataBase::GetInstance();
    // Eight budget units are spread evenly over the windows.
    if (!windows.empty()) db->m_fProgressPerItem = 8.0f * db->m_fProgressBase.load() / float(windows.size());
    for (const Window& w : windows) {
        ++db->m_nItemsListed;
        ReportProgress(false);
        ProcessWindow(w);
        // Only a probe hit ends the walk early.
        if (db->m_bProbeNtfsFileFound != 0) return;
    }
}

void CNTFSTreeBuilder::ReportProgress(bool linking) {
    if (m_pPanel == nullptr) return;
    CDataBase* db = CDataBase::GetInstance();
    // Linking progress starts 9 units past the scan blocks, above the walk's 8. With a base of 10,
    // the walk reports up to 80 past the scan blocks and the linking reports from 90 to 100.
    const double base = double(db->m_nScanBlocks.load()) + (linking ? 9.0 * db->m_fProgressBase.load() : 0.0);
    m_pPanel->UpdateProgress(uint64_t(base + double(db->m_nItemsListed.load()) * db->m_fProgressPerItem.load()), 0);
}

void CNTFSTreeBuilder::ProcessWindow(const Window& w) {
    const size_t bps = size_t(m_nBytesPerSector);
    const size_t bytes = size_t(w.read) * bps;
    // The buffer is reused and zero-filled for each window, so unread sectors never keep the
    // previous window's bytes.
    m_Buffer.assign(bytes, 0);
    // Sectors that cannot be read stay zeros; the records in the others are still described.
    ReadSectorsOrZero(*m_pDevice, m_Buffer.data(), w.first, w.read, int(bps));
    // Every 1,024-byte position: one per sector on 512-byte sectors, four on 4096-byte ones.
    const size_t step = std::min<size_t>(bps, 1024);
    const size_t starts = size_t(w.count) * bps;
    // Only positions inside the first `count` sectors start records; the rest is tail for the last
    // record. `off + step <= bytes` keeps each step inside the buffer.
    for (size_t off = 0; off < starts && off + step <= bytes; off += step) {
        uint8_t* record = m_Buffer.data() + off;
        // Only the signature is checked here; DescribeRecord does the full checks.
        if (std::memcmp(record, "FILE", 4) != 0) continue;
        // Each record gets at most 8,192 bytes, or fewer near the buffer's end. Off 3,072 on
        // 4096-byte sectors lies in the window's first sector at offset 3,072.
        ExamineRecord(record, std::min(kAvailableCap, bytes - off), w.first + off / bps, off % bps);
        // Probe mode stops mid-window once a file is found.
        if (CDataBase::GetInstance()->m_bProbeNtfsFileFound != 0) return;
    }
}

CNTFSTreeBuilder::MftEntry* CNTFSTreeBuilder::FindOwningMft(uint64_t sector) {
    const uint64_t cluster = (sector - m_nStart) / m_nSectorsPerCluster;
    // The first selected entry whose runs map the cluster owns the sector, so where MFTs overlap
    // the earlier entry wins.
    for (MftEntry& e : m_Entries)
        if (IsLcnMapped(e.mft->runs, cluster)) return &e;
    return nullptr;
}

uint64_t CNTFSTreeBuilder::RecordNumberOfSector(const MftEvidence& mft, uint64_t sector, size_t offsetInSector) const {
    if (sector < m_nStart) return kUnknown;
    // c is the volume cluster and r is the sector inside it.
    const uint64_t c = (sector - m_nStart) / m_nSectorsPerCluster;
    const uint64_t r = (sector - m_nStart) % m_nSectorsPerCluster;
    if (!IsLcnMapped(mft.runs, c)) return kUnknown;
    const uint64_t v = RunLcnToVcn(mft.runs, c);
    // The record size counts 512 bytes per unit, whatever the sector size.
    const uint64_t recordBytes = uint64_t(mft.sectorsPerRecord) * 512;
    // VCNs whose byte offset could pass half the uint64 range are refused before the multiply
    // below.
    if (recordBytes == 0 || v > (~uint64_t{0} / 2) / (uint64_t(m_nSectorsPerCluster) * m_nBytesPerSector)) return kUnknown;
    const uint64_t offset = (v * m_nSectorsPerCluster + r) * uint64_t(m_nBytesPerSector) + offsetInSector;
    // With spc 8, 512-byte sectors, 1,024-byte records, VCN 10, r 2 and in-sector offset 0, the
    // offset is 82 × 512 = 41,984, giving record 41. A position inside a record gives kUnknown.
    return offset % recordBytes != 0 ? kUnknown : offset / recordBytes;
}

void CNTFSTreeBuilder::ExamineRecord(uint8_t* record, size_t size, uint64_t sector, size_t offsetInSector) {
    MftEntry* entry = FindOwningMft(sector);
    // A record outside every known MFT is described from its own header, with no position-based
    // number and no extension segments.
    std::unique_ptr<Description> d = DescribeRecord(record, size, sector, offsetInSector, entry ? entry->mft : nullptr);
    if (!d) return;
    if (CDataBase::GetInstance()->m_nListingMode == 0) {
        Probe(*d);
        return;
    }
    ListDescription(entry, std::move(d));
}

void CNTFSTreeBuilder::Probe(Description& d) {
    CDataBase* db = CDataBase::GetInstance();
    // Only records with a nonzero size are counted; past 200 of them the partition counts as
    // usable even without a content hit.
    if (d.properties->GetSize() != 0 && ++db->m_nMftRecordsWalked > kProbeRecords) {
        db->m_bProbeNtfsFileFound = 1;
        return;
    }
    // The content check goes by the upper-case type name: the probe's copy of the name ends in
    // its extension upper-cased (the description is freed afterwards).
    std::string name = d.properties->GetName();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot) + AsciiUpperCopy(name.substr(dot));
    d.properties->SetName(name.c_str());
    // A stack node holds the properties only for the content check and frees them when Probe
    // returns.
    CNode holder;
    holder.SetRecord(std::move(d.properties));
    holder.SetOwnPosition(m_nStart, m_nSectorsPerCluster);
    CFileRecoverWriter writer(nullptr, m_pDevice, m_nStart, m_nSectorsPerCluster);
    CheckFileByTypeName(&holder, m_nStart, m_nSectorsPerCluster, writer);
    // A hit needs both of the check's results in the database: a known type and a nonzero result.
    if (db->m_bProbeTypeKnown != 0 && db->m_nProbeResult != 0) db->m_bProbeNtfsFileFound = 1;
}

void CNTFSTreeBuilder::ListDescription(MftEntry* entry, std::unique_ptr<Description> d) {
    // Records inside a known MFT are kept as they come; the filtering below applies only to
    // records outside every MFT.
    if (entry != nullptr) {
        entry->descriptions.push_back(std::move(d));
        return;
    }
    CNTFSFileProperties& p = *d->properties;
    const char* name = p.GetName();
    if (name != nullptr && IsNtfsSystemFileName(name)) return;
    // Outside folders are always kept, even empty ones. Outside files are kept only when non-empty
    // and of a specific category.
    if (d->directory || (p.GetAttributes() & kAttrFolderBit) != 0) {
        m_Outside.push_back(std::move(d));
        return;
    }
    const uint16_t category = p.GetCategoryCode();
    if (p.GetSize() != 0 && category != kCategoryUnnamed && category != kCategoryOther) m_Outside.push_back(std::move(d));
}

std::unique_ptr<CNTFSTreeBuilder::Description> CNTFSTreeBuilder::DescribeRecord(uint8_t* record, size_t size,
                                                                                uint64_t sector, size_t offsetInSector,
                                                                                const MftEvidence* mft) {
    // A record seen outside every MFT has the size its header says, within 1,024..4,096.
    const size_t recordBytes = std::min(size, mft != nullptr ? size_t(mft->sectorsPerRecord) * 512
                                                              : size_t(RecordUnits(ByteView(record, size))) * 512);
    // A record smaller than the sector (1,024-byte records on 4096-byte sectors) may start
    // inside it, at a multiple of its size.
    if (recordBytes < 1024 || offsetInSector % recordBytes != 0 || !IsValidFileRecord(record, recordBytes))
        return nullptr;
    auto d = std::make_unique<Description>();
    {
        // The record must leave as it came, so the patched view is used only inside this block.
        ScopedFixups fixups(record, recordBytes);
        const ByteView view(record, recordBytes);
        // Extension records and system records give no description.
        if (!IsBaseRecord(view) || IsSystemRecord(view)) return nullptr;
        // Bit 2 of the flags at byte 22 marks a directory; bit 1 is read later for the deleted
        // status.
        d->directory = (view.U16(22) & 2) != 0;
        d->sector = sector;
        d->parent = NamesParent(FindAttribute(view, kAttrFileName, 0), FindAttribute(view, kAttrFileName, 1), kUnknown);
        uint64_t own = 0;
        // The header's own number is used when it holds one. Inside a known MFT it is replaced
        // below by the number from the record's position.
        if (OwnRecordNumber(view, own)) d->own = own;
    }
    std::unique_ptr<MftSegmentList> segments;
    if (mft != nullptr) {
        // The position-based number is kUnknown when the position is not on a record boundary of
        // this MFT.
        d->own = RecordNumberOfSector(*mft, sector, offsetInSector);
        // Extension segments are sought only inside a known MFT, and their locations come from its
        // runs.
        segments = ReadAttributeListSegments(record, recordBytes, m_nStart, m_nSectorsPerCluster, m_pDevice);
        if (segments) {
            LocateSegments(*segments, m_nSectorsPerCluster, m_nStart, mft->runs, recordBytes);
            DropUnusableSegments(*segments, sector, offsetInSector, recordBytes);
            // An empty list is dropped, so the set reads the base record alone.
            if (segments->empty()) segments.reset();
        }
    }
    MftRecordSet set(record, recordBytes, sector, m_pDevice, segments.get());
    if (!set.IsValid()) return nullptr;
    uint64_t parent = kUnknown;
    d->properties = MakeFileProperties(set, MakeRecordReference(sector, offsetInSector), parent);
    if (!d->properties) return nullptr;
    // The parent read under fixups is preferred; the set's parent only fills in when that gave
    // none.
    if (d->parent == kUnknown) d->parent = parent;
    d->properties->SetSegments(std::move(segments));
    return d;
}

std::unique_ptr<CNTFSFileProperties> CNTFSTreeBuilder::MakeFileProperties(MftRecordSet& set, uint64_t reference,
                                                                          uint64_t& parent) {
    NameFacts facts;
    if (!ReadFileNameAttribute(set, facts)) return nullptr;
    ReadStandardInformation(set, facts);
    std::unique_ptr<IDataRunList> runs;
    const uint64_t clusterBytes = uint64_t(m_nSectorsPerCluster) * uint64_t(m_nBytesPerSector);
    // Folders skip run collection, so they carry no runs and have size 0.
    if (!facts.folder && !CollectFileRuns(set, facts, m_nClusters, clusterBytes, runs)) return nullptr;
    parent = facts.parent;
    auto p = std::make_unique<CNTFSFileProperties>();
    CNTFSFileProperties::Description d;
    d.name = facts.name.c_str();
    d.size = facts.folder ? 0 : facts.size;
    d.attributes = facts.attributes;
    d.time = facts.time;
    // Bit 1 clear in the base record's flags marks the file deleted.
    d.statusFlags = (set.BaseRecord().U16(22) & 1) == 0 ? kStatusDeleted : 0;
    d.sectorsPerCluster = m_nSectorsPerCluster;
    d.volumeStart = m_nStart;
    d.recordReference = reference;
    d.runs = runs.get();
    p->Fill(d);
    return p;
}

CNode* CNTFSTreeBuilder::MakeNode(std::unique_ptr<Description> d) {
    CNode* node = new CNode();
    // The properties move into the node; the rest of the description is dropped with it.
    node->SetRecord(std::move(d->properties));
    node->SetOwnPosition(m_nStart, m_nSectorsPerCluster);
    return node;
}

void CNTFSTreeBuilder::BuildEntryTree(MftEntry& entry) {
    // Descriptions are keyed by parent number; a folder may have any number of children.
    std::multimap<uint64_t, std::unique_ptr<Description>> byParent;
    for (auto& d : entry.descriptions) {
        const uint64_t parent = d->parent;
        byParent.emplace(parent, std::move(d));
    }
    entry.descriptions.clear();
    // Breadth-first from record 5 on the holding node, each placed folder queues its own number so
    // that its children attach under it.
    std::deque<std::pair<CNode*, uint64_t>> queue{{entry.node, kRootDirectory}};
    CDataBase* db = CDataBase::GetInstance();
    while (!queue.empty()) {
        auto [parentNode, number] = queue.front();
        queue.pop_front();
        auto range = byParent.equal_range(number);
        for (auto it = range.first; it != range.second;) {
            std::unique_ptr<Description> d = std::move(it->second);
            // Each description is erased as it is placed, so a number reached twice, or a cycle,
            // finds nothing left and cannot loop.
            it = byParent.erase(it);
            ++db->m_nItemsListed;
            ReportProgress(true);
            if (!d->properties) continue;
            const bool directory = d->directory;
            const uint64_t own = d->own;
            CNode* node = MakeNode(std::move(d));
            parentNode->AddChild(node);
            // A folder with no known number is still listed, but no children can be found for it.
            if (directory && own != kUnknown) queue.emplace_back(node, own);
        }
    }
    // What is left never met the root folder: orphans.
    std::vector<std::unique_ptr<Description>> orphans;
    for (auto& entryPair : byParent) orphans.push_back(std::move(entryPair.second));
    if (CNode* noName = LinkOrphans(orphans, nullptr)) entry.node->AddChild(noName);
}

CNode* CNTFSTreeBuilder::LinkOrphans(std::vector<std::unique_ptr<Description>>& orphans, CNode* groupParent) {
    // Nodes keyed by parent number, in that order.
    std::stable_sort(orphans.begin(), orphans.end(),
                     [](const auto& a, const auto& b) { return a->parent < b->parent; });
    std::vector<CNode*> nodes;
    std::vector<uint64_t> parents, owns;
    std::vector<bool> folders;
    for (auto& d : orphans) {
        // Descriptions without properties are skipped; the four vectors stay aligned by index.
        if (!d->properties) continue;
        parents.push_back(d->parent);
        owns.push_back(d->own);
        folders.push_back(d->directory);
        nodes.push_back(MakeNode(std::move(d)));
    }
    orphans.clear();
    std::multimap<uint64_t, size_t> byParent;
    for (size_t i = 0; i < nodes.size(); ++i) byParent.emplace(parents[i], i);
    CDataBase* db = CDataBase::GetInstance();
    std::vector<bool> adopted(nodes.size(), false);
    FolderForest forest;
    for (size_t f = 0; f < nodes.size(); ++f) {
        ++db->m_nItemsListed;
        ReportProgress(true);
        // Only folders with a known number above 24 adopt, so orphans of low system records stay
        // in the groups.
        if (!folders[f] || owns[f] == kUnknown || owns[f] <= kFirstUserRecord) continue;
        auto range = byParent.equal_range(owns[f]);
        // Each orphan is adopted once, by the first folder in index order whose number is its
        // parent.
        for (auto it = range.first; it != range.second; ++it) {
            const size_t c = it->second;
            if (c == f || adopted[c]) continue;
            // Adopting an ancestor would close a cycle; an orphan not adopted yet tops its
            // own tree, so it is an ancestor of f exactly when it tops f's.
            if (forest.Top(nodes[f]) == nodes[c]) continue;
            nodes[f]->AddChild(nodes[c]);
            // Join records that c's tree now hangs under the top of f's tree.
            forest.Join(nodes[c], nodes[f]);
            adopted[c] = true;
        }
    }
    std::vector<CNode*> rest;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!adopted[i]) rest.push_back(nodes[i]);
    // With a group parent, the unadopted orphans go straight into its group folders and nothing is
    // returned.
    if (groupParent != nullptr) {
        GroupIntoFolders(rest, groupParent);
        return nullptr;
    }
    if (rest.empty()) return nullptr;
    // Otherwise they go under a new NoName folder, which the caller attaches.
    CNode* noName = new CNode();
    noName->SetRecord(MakeFolderProperties("NoName", kStatusLost));
    GroupIntoFolders(rest, noName);
    return noName;
}

void CNTFSTreeBuilder::GroupIntoFolders(const std::vector<CNode*>& orphans, CNode* parent) {
    CNode* group = nullptr;
    size_t inGroup = 0, number = 0;
    for (CNode* orphan : orphans) {
        // A new group opens at the first orphan and after every 299. For example, 600 orphans fill
        // Folder(1) and Folder(2) with 299 each and put 2 in Folder(3); no orphans create no
        // group.
        if (group == nullptr || inGroup == kGroupSize) {
            group = new CNode();
            const std::string name = "Folder(" + std::to_string(++number) + ")";
            group->SetRecord(MakeFolderProperties(name.c_str(), kStatusLost));
            parent->AddChild(group);
            inGroup = 0;
        }
        group->AddChild(orphan);
        ++inGroup;
    }
}
