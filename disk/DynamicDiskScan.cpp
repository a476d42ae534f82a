#include "disk/DynamicDiskScan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <strings.h>

#include "disk/DriveLetters.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeRecord.h"
#include "engine/model/ByteView.h"

namespace {

constexpr int kSector = 512;

// Records by the id of the record they belong to, in database order. When `uniqueIds`, a
// record whose own id came before is left out: the first record of an id wins, so each
// record is linked at most once whatever a damaged database repeats.
template <typename Record>
std::map<uint64_t, std::vector<const Record*>> ByParent(const std::vector<Record>& records, bool uniqueIds) {
    std::map<uint64_t, std::vector<const Record*>> byParent;
    std::set<uint64_t> seen;
    for (const Record& r : records)
        if (!uniqueIds || seen.insert(r.id).second) byParent[r.parentId].push_back(&r);
    return byParent;
}

template <typename Record>
std::vector<const Record*> ChildrenOf(const std::map<uint64_t, std::vector<const Record*>>& byParent, uint64_t id) {
    const auto it = byParent.find(id);
    if (it == byParent.end()) return {};
    return std::vector<const Record*>(it->second.rbegin(), it->second.rend());
}

bool SameDiskGuid(const LdmDiskRecord& record, const char* privHeadId) {
    // A GUID stored as binary bytes has no case of its own.
    return record.binaryGuid ? strcasecmp(record.guidText.c_str(), privHeadId) == 0
                             : record.guidText == privHeadId;
}

const DynamicDiskHead* FindDisk(const LdmDiskRecord& record, const std::vector<DynamicDiskHead>& heads) {
    for (const DynamicDiskHead& h : heads)
        if (SameDiskGuid(record, h.head.diskId)) return &h;
    return nullptr;
}

size_t MembersWithDisk(const DynamicMemberList& members) {
    return size_t(std::count_if(members.begin(), members.end(),
                                [](const DynamicMemberRecord& m) { return m.disk != nullptr; }));
}

// The first sector of the first member that has a disk; false when there is none or it
// cannot be read.
bool ReadFirstSector(const DynamicMemberList& members, uint8_t (&sector)[kSector]) {
    std::memset(sector, 0, sizeof sector);
    for (const DynamicMemberRecord& m : members)
        if (m.disk != nullptr) return m.disk->ReadSectors(sector, m.start, 1, kSector);
    return false;
}

// The size a boot sector records: FAT kinds 1 to 3 by their sector counts, exFAT by its volume
// length, any other kind as an NTFS boot sector's total sectors + 1.
uint64_t SizeFromBootSector(int fileSystemKind, ByteView sector) {
    const uint64_t count16 = sector.U16(19);
    const uint64_t count32 = sector.U32(32);
    switch (fileSystemKind) {
        case 1: return count16;
        case 2: return count16 != 0 ? count16 : count32;
        case 3: return count32;
        case kFsExFat: return sector.U64(72);
        default: return sector.U64(0x28) + 1;
    }
}

// The sum of the member sizes (RAID-5: the data part of it) when every member has a disk
// it fits on; false otherwise.
bool SizeFromMembers(int kind, const DynamicMemberList& members, uint64_t& size) {
    unsigned __int128 sum = 0;
    for (const DynamicMemberRecord& m : members) {
        if (m.disk == nullptr || m.size > m.disk->GetSectorCount()) return false;
        sum += m.size;
    }
    if (kind == kDynamicRaid5 && !members.empty()) sum = sum * (members.size() - 1) / members.size();
    if (sum > ~uint64_t{0}) return false;
    size = uint64_t(sum);
    return true;
}

std::unique_ptr<CDynamicVolumeDevice> MakeDevice(int kind, const DynamicVolumeInfo& info,
                                                 const DynamicMemberList& members) {
    const size_t withDisk = MembersWithDisk(members);
    switch (kind) {
        case kDynamicSimple:
            if (withDisk != 1) return nullptr;
            return std::make_unique<CSimpleVolumeDevice>(info, kind, members);
        case kDynamicSpanned:
            if (withDisk == 0) return nullptr;
            return std::make_unique<CSpannedVolumeDevice>(info, kind, members);
        case kDynamicStriped:
            if (withDisk == 0) return nullptr;
            return std::make_unique<CStripedVolumeDevice>(info, kind, members);
        case kDynamicRaid5:
            if (members.empty() || withDisk + 1 < members.size()) return nullptr;
            return std::make_unique<CRaid5Volume>(info, kind, members);
        default: return nullptr;
    }
}

// The layout a component of a plain volume gives: striped, spanned, simple or RAID-5.
int ComponentKind(const LdmComponentRecord& c) {
    switch (c.type) {
        case 1: return kDynamicStriped;
        case 2: return c.childCount > 1 ? kDynamicSpanned : kDynamicSimple;
        case 3: return kDynamicRaid5;
        default: return 0;
    }
}

// One half of a mirror, made from its component and reporting the mirror's kind.
std::unique_ptr<IDynamicDevice> MakeMirrorHalf(const LdmComponentRecord& c, const DynamicVolumeInfo& info,
                                               const DynamicMemberList& members) {
    const int layout = ComponentKind(c);
    if (layout != kDynamicStriped && layout != kDynamicSpanned && layout != kDynamicSimple) return nullptr;
    const size_t withDisk = MembersWithDisk(members);
    if (layout == kDynamicSimple ? withDisk != 1 : withDisk == 0) return nullptr;
    if (layout == kDynamicStriped) return std::make_unique<CStripedVolumeDevice>(info, kDynamicMirror, members);
    if (layout == kDynamicSpanned) return std::make_unique<CSpannedVolumeDevice>(info, kDynamicMirror, members);
    return std::make_unique<CSimpleVolumeDevice>(info, kDynamicMirror, members);
}

bool AlreadyListed(const std::vector<DynamicVolumeDescription>& listed, IDynamicDevice* device) {
    return std::any_of(listed.begin(), listed.end(), [device](const DynamicVolumeDescription& d) {
        return d.device.get() == device || device->IsSameVolume(d.device.get());
    });
}

// A volume with a member on a disk that is not dynamic (any more) keeps no mount point.
// The members are read only when there is a mount point to keep.
std::string DescriptionMountPoint(IDynamicDevice& device, const uint8_t (&volumeGuid)[16]) {
    std::string mountPoint = device.GetDriveLetter();
    if (mountPoint.empty()) mountPoint = GetVolumeGuidDriveLetter(volumeGuid);
    if (mountPoint.empty()) return mountPoint;
    std::vector<DynamicMemberRecord*> members;
    device.GetMemberExtents(members);
    for (const DynamicMemberRecord* m : members)
        if (m->disk == nullptr || !IsDynamicDisk(*m->disk)) return std::string();
    return mountPoint;
}

DynamicVolumeDescription Describe(std::unique_ptr<IDynamicDevice> device, const uint8_t (&volumeGuid)[16],
                                  const DynamicVolumeProbe& probe) {
    DynamicVolumeDescription d;
    d.size = device->GetSectorCount();
    std::string label;
    d.fileSystemKind = probe.analyse ? probe.analyse(*device, label) : 0;
    if (d.fileSystemKind == 0) label.clear();
    CopyTextField(d.label, sizeof d.label, label);
    d.mountPoint = DescriptionMountPoint(*device, volumeGuid);
    d.device = std::move(device);
    return d;
}

void ScanOneDatabase(const DynamicDiskHead& self, const std::vector<DynamicDiskHead>& heads,
                     const DynamicVolumeProbe& probe, std::vector<DynamicVolumeDescription>& out) {
    std::vector<LdmRecord> records;
    if (!ReadLdmConfig(*self.disk, self.head, records)) return;
    LdmDatabase db;
    DecodeLdmRecords(records, db);
    for (const LinkedVolume& v : LinkLdmVolumes(db)) {
        if (!IsCompleteVolume(v)) continue;
        DynamicVolumeInfo info;
        CopyTextField(info.volumeName, sizeof info.volumeName, v.record->name);
        CopyTextField(info.diskGroupName, sizeof info.diskGroupName, self.head.diskGroupName);
        info.size = v.record->size;
        const DynamicMemberList first = CollectMembers(v.components[0], heads);
        const DynamicMemberList second =
            v.components.size() > 1 ? CollectMembers(v.components[1], heads) : DynamicMemberList{};
        std::unique_ptr<IDynamicDevice> device = CreateVolumeDevice(v, info, first, second, probe);
        // A volume seen again on another of its disks is listed once; the new device is dropped.
        if (device && !AlreadyListed(out, device.get())) out.push_back(Describe(std::move(device), v.record->guid, probe));
    }
}

}  // namespace

std::vector<LinkedVolume> LinkLdmVolumes(const LdmDatabase& db) {
    // Volumes and components are linked once per id, the first record of an id winning (as
    // for disks), so the links stay within the number of records.
    const auto components = ByParent(db.components, true);
    const auto partitions = ByParent(db.partitions, false);
    std::map<uint64_t, const LdmDiskRecord*> disks;
    for (const LdmDiskRecord& d : db.disks) disks.emplace(d.id, &d);

    std::vector<LinkedVolume> linked;
    std::set<uint64_t> volumeIds;
    for (const LdmVolumeRecord& v : db.volumes) {
        if (!volumeIds.insert(v.id).second) continue;
        LinkedVolume lv;
        lv.record = &v;
        for (const LdmComponentRecord* c : ChildrenOf(components, v.id)) {
            LinkedComponent lc;
            lc.record = c;
            lc.partitions = ChildrenOf(partitions, c->id);
            for (const LdmPartitionRecord* p : lc.partitions) {
                const auto d = disks.find(p->diskId);
                lc.disks.push_back(d == disks.end() ? nullptr : d->second);
            }
            lv.components.push_back(std::move(lc));
        }
        linked.push_back(std::move(lv));
    }
    return linked;
}

bool IsCompleteVolume(const LinkedVolume& volume) {
    const uint8_t type = volume.record->volumeType;
    if ((type != 3 && type != 4) || volume.components.empty()) return false;
    for (const LinkedComponent& c : volume.components) {
        if (c.record->type < 1 || c.record->type > 3 || c.partitions.empty()) return false;
        if (std::find(c.disks.begin(), c.disks.end(), nullptr) != c.disks.end()) return false;
    }
    return true;
}

DynamicMemberList CollectMembers(const LinkedComponent& component, const std::vector<DynamicDiskHead>& heads) {
    DynamicMemberList members;
    const uint64_t limit = std::min<uint64_t>(component.partitions.size(), component.record->childCount);
    for (size_t i = 0; i < limit; ++i) {
        const LdmPartitionRecord& p = *component.partitions[i];
        DynamicMemberRecord m;
        m.column = p.column;
        CopyTextField(m.diskGuid, sizeof m.diskGuid, component.disks[i]->guidText);
        // An extent whose place on the disk cannot be counted in 64 bits is not on the disk.
        const DynamicDiskHead* h = FindDisk(*component.disks[i], heads);
        uint64_t start = 0, end = 0;
        if (h != nullptr && !__builtin_add_overflow(p.start, h->head.logicalDiskStart, &start) &&
            !__builtin_add_overflow(start, p.size, &end)) {
            m.disk = h->disk;
            m.start = start;
        }
        m.offset = p.volumeOffset;
        m.size = p.size;
        members.push_back(m);
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const DynamicMemberRecord& a, const DynamicMemberRecord& b) { return a.column < b.column; });
    return members;
}

uint64_t ComputeVolumeSize(int kind, uint8_t partitionType, DynamicVolumeInfo& info, const DynamicMemberList& members,
                           const DynamicVolumeProbe& probe) {
    // The boot sector is read from the first member that has a disk: a volume whose first
    // member is missing still takes its kind and size from the members that are there.
    uint8_t sector[kSector];
    const bool haveSector = ReadFirstSector(members, sector);
    info.fileSystemKind = probe.kindFromPartitionType ? probe.kindFromPartitionType(partitionType) : 0;
    const int fromBoot = haveSector && probe.kindFromBootSector ? probe.kindFromBootSector(sector) : 0;
    if (fromBoot != 0) info.fileSystemKind = fromBoot;

    uint64_t size = 0;
    if (SizeFromMembers(kind, members, size)) return size;
    // Only a sector that a file system's test accepts gives a size: any other first sector
    // (an unformatted volume, random data) would make one up, so the record's size stands.
    return fromBoot != 0 ? SizeFromBootSector(info.fileSystemKind, ByteView(sector, sizeof sector)) : info.size;
}

std::unique_ptr<CDynamicVolumeDevice> CreateVolumeDevice(const LinkedVolume& volume, DynamicVolumeInfo info,
                                                         const DynamicMemberList& first,
                                                         const DynamicMemberList& second,
                                                         const DynamicVolumeProbe& probe) {
    const LdmVolumeRecord& v = *volume.record;
    if (v.volumeType == 3 && volume.components.size() > 1) {
        info.size = ComputeVolumeSize(kDynamicMirror, v.partitionType, info, first, probe);
        std::vector<std::unique_ptr<IDynamicDevice>> halves;
        for (size_t i = 0; i < 2; ++i)
            if (auto half = MakeMirrorHalf(*volume.components[i].record, info, i == 0 ? first : second))
                halves.push_back(std::move(half));
        if (halves.empty()) return nullptr;
        return std::make_unique<CMirrorVolumeDevice>(info, std::move(halves));
    }
    int kind = 0;
    if (v.volumeType == 3 && volume.components.size() == 1) kind = ComponentKind(*volume.components[0].record);
    if (v.volumeType == 4) kind = kDynamicRaid5;
    if (kind == 0) return nullptr;
    info.size = ComputeVolumeSize(kind, v.partitionType, info, first, probe);
    return MakeDevice(kind, info, first);
}

void ScanDynamicDisks(const std::vector<IDevice*>& disks, const DynamicVolumeProbe& probe,
                      std::vector<DynamicVolumeDescription>& out) {
    std::vector<DynamicDiskHead> heads;
    for (IDevice* disk : disks) {
        DynamicDiskHead h;
        h.disk = disk;
        if (disk != nullptr && FindPrivHead(*disk, h.head)) heads.push_back(h);
    }
    for (const DynamicDiskHead& self : heads) ScanOneDatabase(self, heads, probe, out);
}
