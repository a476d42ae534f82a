/*
 * Lists a disk's partitions from sector 0. If the first MBR entry's type byte marks a GPT, the
 * entry array is read from sector 2; otherwise a file system found at sector 0 is recorded first,
 * then the four MBR entries are read and the chain of extended-partition tables is walked. Every
 * record goes through AddPartition, which clamps it to the disk, names it with the volume probe
 * and gives it a CBasicDevice window. m_Records and the set of tables already read are shared
 * across the walk, and Load resets both.
 */
#include "disk/PartitionTable.h"

#include <cstring>

#include "disk/CBasicDevice.h"
#include "disk/GptPartitionTypes.h"
#include "disk/VolumeProbes.h"

namespace {

// Byte offset of the first of the four 16-byte table entries in a 512-byte table sector.
constexpr size_t kMbrEntries = 446;
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kGptEntrySize = 128;
// With 512-byte sectors this is 16384 bytes, or 128 entries; with 4096-byte sectors it is 1024
// entries.
constexpr uint64_t kGptEntrySectors = 32;
constexpr size_t kGptNameUnits = 36;

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }
bool IsDynamicDiskType(uint8_t type) { return type == 0x42; }

// An entry of all zero bytes is unused, and so is an empty view.
bool IsZeroEntry(ByteView entry) {
    for (size_t i = 0; i < entry.Size(); ++i)
        if (entry.U8(i) != 0) return false;
    return true;
}

ByteView MbrEntry(ByteView sector, int index) { return sector.Sub(kMbrEntries + size_t(index) * kMbrEntrySize, kMbrEntrySize); }

}  // namespace

// Only the first 512 bytes are checked, so the same test serves MBR and extended tables at either
// sector size.
bool IsValidPartitionSector(ByteView sector) {
    if (sector.U8(510) != 0x55 || sector.U8(511) != 0xAA) return false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t flag = MbrEntry(sector, i).U8(0);
        if (flag != 0x00 && flag != 0x80) return false;
    }
    return true;
}

CPartitionTableReader::CPartitionTableReader(IDevice* disk, uint64_t diskSectors, int bytesPerSector)
    : m_pDisk(disk), m_nDiskSectors(diskSectors), m_nBytesPerSector(bytesPerSector) {}

DiskPartitionList CPartitionTableReader::Load() {
    m_Records.clear();
    m_ExtendedTablesRead.clear();
    if (IsGptDisk()) {
        ParseGptEntries();
    } else {
        ProbeWholeDiskVolume();
        ParseMbr();
    }
    return std::move(m_Records);
}

// A 4096-byte sector is read whole and then cut to its first 512 bytes, so table offsets stay the
// same. Any other sector size, a null disk or a failed read gives an empty buffer.
std::vector<uint8_t> CPartitionTableReader::ReadTableSector(uint64_t sector) {
    if (m_pDisk == nullptr || (m_nBytesPerSector != 512 && m_nBytesPerSector != 4096)) return {};
    std::vector<uint8_t> buffer(size_t(m_nBytesPerSector), 0);
    if (!m_pDisk->ReadSectors(buffer.data(), sector, 1, m_nBytesPerSector)) return {};
    buffer.resize(512);
    return buffer;
}

bool CPartitionTableReader::IsGptDisk() {
    const std::vector<uint8_t> sector = ReadTableSector(0);
    const ByteView view(sector.data(), sector.size());
    // Byte 450 is the type byte of the first entry (446 + 4).
    return view.U8(510) == 0x55 && view.U8(511) == 0xAA && view.U8(450) == 0xEE;
}

bool CPartitionTableReader::ParseGptEntries() {
    if (m_pDisk == nullptr || (m_nBytesPerSector != 512 && m_nBytesPerSector != 4096)) return false;
    // The entry array is taken from sector 2 as it stands; the GPT header is not consulted.
    std::vector<uint8_t> entries(size_t(kGptEntrySectors) * size_t(m_nBytesPerSector), 0);
    if (!m_pDisk->ReadSectors(entries.data(), 2, kGptEntrySectors, m_nBytesPerSector)) return false;
    const ByteView view(entries.data(), entries.size());
    for (size_t off = 0; off + kGptEntrySize <= entries.size(); off += kGptEntrySize) {
        const ByteView entry = view.Sub(off, kGptEntrySize);
        uint8_t type[16];
        std::memcpy(type, entry.Data(), sizeof type);
        // Only entries whose 16-byte type GUID is known are kept, so unused all-zero slots are
        // dropped.
        if (IsKnownGptType(FormatGuid(type))) AddGptPartition(entry);
    }
    return true;
}

void CPartitionTableReader::AddGptPartition(ByteView entry) {
    DiskPartitionRecord record;
    record.firstSector = entry.U64(32);
    // For example, a first LBA of 2048 and a last LBA of 4095 give 2048 sectors.
    record.sectorCount = entry.U64(40) - record.firstSector + 1;  // the last LBA is inclusive
    // The name holds up to 36 UTF-16 units from byte 56, which fill the entry to byte 128, and
    // stops at the first zero.
    for (size_t i = 0; i < kGptNameUnits; ++i) {
        record.gptName[i] = char16_t(entry.U16(56 + 2 * i));
        if (record.gptName[i] == 0) break;
    }
    AddPartition(std::move(record));
}

void CPartitionTableReader::ProbeWholeDiskVolume() {
    const VolumeProbeResult probe = ProbeVolume(m_pDisk, 0);
    if (probe.fileSystemKind == 0) return;
    DiskPartitionRecord record;
    // A reported size of zero, or one past the disk's end, is replaced by the whole disk.
    record.sectorCount =
        probe.totalSectors == 0 || probe.totalSectors > m_nDiskSectors ? m_nDiskSectors : probe.totalSectors;
    if (record.sectorCount == 0) return;
    record.fileSystemKind = probe.fileSystemKind;
    std::memcpy(record.label, probe.label, sizeof record.label);
    // This volume is pushed directly, without AddPartition, so sector 0 is not probed a second
    // time.
    record.window = std::make_shared<CBasicDevice>(m_pDisk, 0, record.sectorCount);
    m_Records.push_back(std::move(record));
}

void CPartitionTableReader::ParseMbr() {
    const std::vector<uint8_t> sector = ReadTableSector(0);
    const ByteView view(sector.data(), sector.size());
    if (!IsValidPartitionSector(view)) return;
    for (int i = 0; i < 4; ++i) {
        const ByteView entry = MbrEntry(view, i);
        if (IsZeroEntry(entry)) continue;
        const uint8_t type = entry.U8(4);
        if (IsExtendedType(type))
            ParseExtendedPartitions(entry.U32(8), entry.U32(8));
        else if (!IsDynamicDiskType(type))  // a dynamic disk's database partition: read with the dynamic disks
            AddMbrPartition(entry, 0);
    }
}

void CPartitionTableReader::ParseExtendedPartitions(uint64_t extendedBase, uint64_t chainSector) {
    // Each table is read once, and only so many: a chain that links back to a table already
    // read, or runs on through thousands of tables, ends here.
    if (int(m_ExtendedTablesRead.size()) >= kMaxExtendedTables || !m_ExtendedTablesRead.insert(chainSector).second)
        return;
    const std::vector<uint8_t> sector = ReadTableSector(chainSector);
    const ByteView view(sector.data(), sector.size());
    if (!IsValidPartitionSector(view)) return;
    for (int i = 0; i < 4; ++i) {
        const ByteView entry = MbrEntry(view, i);
        if (IsZeroEntry(entry)) continue;
        const uint8_t type = entry.U8(4);
        // A link counts from the extended partition; the set of tables read stops its loops.
        if (IsExtendedType(type)) {
            // For example, with the extended partition at 1000, a link of 5000 reads the table at
            // 6000.
            ParseExtendedPartitions(extendedBase, extendedBase + entry.U32(8));
            continue;
        }
        // A logical drive counts from its own table.
        if (StartsAt(chainSector + entry.U32(8))) return;  // the chain has come back to a partition it listed
        if (!IsDynamicDiskType(type)) AddMbrPartition(entry, chainSector);
    }
}

void CPartitionTableReader::AddMbrPartition(ByteView entry, uint64_t base) {
    DiskPartitionRecord record;
    record.firstSector = base + entry.U32(8);
    record.sectorCount = entry.U32(12);
    AddPartition(std::move(record));
}

bool CPartitionTableReader::StartsAt(uint64_t sector) const {
    for (const DiskPartitionRecord& record : m_Records)
        if (record.firstSector == sector) return true;
    return false;
}

void CPartitionTableReader::AddPartition(DiskPartitionRecord record) {
    // A partition that starts at or past the disk's end has no sectors to show.
    if (record.firstSector >= m_nDiskSectors) return;
    // For example, on a 10000-sector disk a partition at 9000 claiming 5000 sectors gets room 1000
    // and is cut to 1000.
    const uint64_t room = m_nDiskSectors - record.firstSector;
    if (record.sectorCount == 0 || record.sectorCount > room) record.sectorCount = room;

    const VolumeProbeResult probe = ProbeVolume(m_pDisk, record.firstSector);
    if (probe.fileSystemKind != 0) {
        // A file system's own size overrides the table's count whenever it fits, even when it is
        // larger. For example, a count of 500 with a probe of 800 and room of 1000 gives 800.
        if (probe.totalSectors != 0 && probe.totalSectors < room) record.sectorCount = probe.totalSectors;
        record.fileSystemKind = probe.fileSystemKind;
        std::memcpy(record.label, probe.label, sizeof record.label);
    }
    record.window = std::make_shared<CBasicDevice>(m_pDisk, record.firstSector, record.sectorCount);
    m_Records.push_back(std::move(record));
}
