/*
 * Builds, saves and matches the disk fingerprints a resumed scan uses. BuildDeviceIdentity fills a
 * zeroed array with the storage description and then a sector-0 copy. Saving writes a stored disk
 * entry or volume record followed by fingerprints. Loading reads them back and compares them with
 * fingerprints built afresh for each present disk, answering the first that is equal. A volume
 * must first agree on its stored kind, file-system kind, drive-letter bytes and extent slots
 * before the fingerprints of its slots are compared.
 */
#include "engine/state/DeviceIdentity.h"

#include <cstring>

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

namespace {

// 4 bytes of bus type plus five 260-byte texts: 4 + 5 × 260 = 1304, and with 512 sector bytes,
// 1816 in all.
constexpr size_t kDescriptorBytes = 1304;
constexpr size_t kTextBytes = 260;
constexpr size_t kSectorCopyBytes = 512;
constexpr size_t kPartitionTableStart = 446;
constexpr size_t kPartitionTableBytes = 64;

void PutDescriptor(uint8_t* out, const StorageDescriptorRecord& d) {
    le::Put32(out, uint32_t(d.busType));
    const char* texts[] = {d.vendor, d.product, d.revision, d.serialNumber, d.busName};
    // Each field's full 260 bytes are copied, not only up to its terminator, so the whole field
    // takes part in comparisons.
    for (size_t i = 0; i < 5; ++i) std::memcpy(out + 4 + i * kTextBytes, texts[i], kTextBytes);
}

void PutSectorZero(uint8_t* out, IDevice& disk, int sectorSize) {
    // With sectors under 512 bytes this part stays zero.
    if (sectorSize < int(kSectorCopyBytes)) return;
    std::vector<uint8_t> sector(size_t(sectorSize), 0);
    // A disk that stopped responding during the scan is still saved with the sector 0 it had.
    auto* device = dynamic_cast<CDevice*>(&disk);
    // If the live read fails, only a CDevice can offer the sector 0 it read earlier; when neither
    // is available, the part stays zero.
    if (!disk.ReadSectors(sector.data(), 0, 1, sectorSize) &&
        !(device != nullptr && device->FirstSectorAsRead(sector) && sector.size() >= kSectorCopyBytes))
        return;
    std::memcpy(out, sector.data(), kSectorCopyBytes);
    // Bytes 446 to 509 are the four 16-byte partition entries; the signature at 510 is kept.
    std::memset(out + kPartitionTableStart, 0, kPartitionTableBytes);
}

const uint8_t* ExtentSlot(const uint8_t (&stored)[kVolumeRecordBytes], int slot) {
    return stored + volume_record_offset::kExtents + size_t(slot) * volume_record_offset::kExtentBytes;
}

// A slot is in use when its 32-bit value at offset 16 is not zero.
bool SlotInUse(const uint8_t* slot) { return le::Get32(slot + 16) != 0; }

std::vector<DeviceIdentity> ReadIdentities(IRSData& in, int count) {
    // The count comes from UsedExtentSlots, so it is never negative.
    std::vector<DeviceIdentity> identities(static_cast<size_t>(count));
    for (DeviceIdentity& identity : identities) in.Read(identity.data(), identity.size());
    return identities;
}

}  // namespace

bool CDeviceIdentitySource::Describe(IDevice& disk, StorageDescriptorRecord& out) {
    auto* device = dynamic_cast<CDevice*>(&disk);
    return device != nullptr && device->QueryStorageDescriptor(&out);
}

int CDeviceIdentitySource::SectorSize(IDevice& disk) {
    auto* device = dynamic_cast<CDevice*>(&disk);
    // Falls back to 512 when the disk is not a CDevice or reports no positive size.
    return device != nullptr && device->GetBytesPerSector() > 0 ? device->GetBytesPerSector() : 512;
}

DeviceIdentity BuildDeviceIdentity(IDevice& disk, IDiskIdentitySource& source) {
    DeviceIdentity identity{};
    StorageDescriptorRecord descriptor;
    // Without a description those 1304 bytes stay zero.
    if (source.Describe(disk, descriptor)) PutDescriptor(identity.data(), descriptor);
    PutSectorZero(identity.data() + kDescriptorBytes, disk, source.SectorSize(disk));
    return identity;
}

bool SaveDeviceIdentity(IRSData& out, const DiskEntryRecord& entry, IDiskIdentitySource& source) {
    if (!out.BeginSection(GUID_RS_DISK_IDENTITY)) return false;
    uint8_t stored[kDiskEntryRecordBytes];
    WriteDiskEntryRecord(entry, stored);
    out.Write(stored, sizeof stored);
    DeviceIdentity identity{};
    if (entry.disk != nullptr) identity = BuildDeviceIdentity(*entry.disk, source);
    out.Write(identity.data(), identity.size());
    out.EndSection();
    return true;
}

IDevice* FindDeviceByIdentity(IRSData& in, const std::vector<IDevice*>& disks, IDiskIdentitySource& source) {
    DeviceIdentity saved;
    // The saved fingerprint is read even when no disk is listed, leaving the stream past it.
    in.Read(saved.data(), saved.size());
    for (IDevice* disk : disks)
        if (disk != nullptr && BuildDeviceIdentity(*disk, source) == saved) return disk;
    return nullptr;
}

int UsedExtentSlots(const uint8_t (&stored)[kVolumeRecordBytes]) {
    int used = 0;
    while (used < VolumeRecord::kExtentSlots && SlotInUse(ExtentSlot(stored, used))) ++used;
    return used == VolumeRecord::kExtentSlots ? 0 : used;
}

void SaveMemberIdentities(IRSData& out, const VolumeRecord& volume, IDiskIdentitySource& source) {
    uint8_t stored[kVolumeRecordBytes];
    WriteVolumeRecord(volume, stored);
    const int used = UsedExtentSlots(stored);
    for (int i = 0; i < used; ++i) {
        // Written in slot order; loading reads back as many as UsedExtentSlots finds in the saved
        // record.
        const DeviceIdentity identity = BuildDeviceIdentity(*volume.extents[i].disk, source);
        out.Write(identity.data(), identity.size());
    }
}

std::unique_ptr<LoadedVolumeIdentity> LoadVolumeIdentity(IRSData& in, const std::vector<const VolumeRecord*>& present,
                                                         IDiskIdentitySource& source) {
    in.BeginSection(GUID_RS_VOLUME_IDENTITY);
    uint8_t saved[kVolumeRecordBytes];
    in.Read(saved, sizeof saved);
    auto result = std::make_unique<LoadedVolumeIdentity>();
    std::memcpy(result->description, saved + volume_record_offset::kDescription, sizeof result->description);
    // Forces termination even if the stored bytes lack a zero.
    result->description[sizeof result->description - 1] = 0;
    result->match = MatchSavedVolume(in, saved, present, source);
    in.EndSection();
    return result;
}

const VolumeRecord* MatchSavedVolume(IRSData& in, const uint8_t (&saved)[kVolumeRecordBytes],
                                     const std::vector<const VolumeRecord*>& present, IDiskIdentitySource& source) {
    // The fingerprints are read before any comparison, so the stream is past them whether or not a
    // volume matches, and EndSection follows on.
    const std::vector<DeviceIdentity> identities = ReadIdentities(in, UsedExtentSlots(saved));
    for (const VolumeRecord* volume : present)
        if (volume != nullptr && IsSameVolumeRecord(saved, *volume) && MatchMemberIdentities(identities, *volume, source))
            return volume;
    return nullptr;
}

bool IsSameVolumeRecord(const uint8_t (&saved)[kVolumeRecordBytes], const VolumeRecord& present) {
    namespace off = volume_record_offset;
    uint8_t now[kVolumeRecordBytes];
    WriteVolumeRecord(present, now);
    // Only these fields and the extent slots are compared; other bytes, such as the description,
    // may differ.
    if (std::memcmp(saved + off::kKind, now + off::kKind, 4) != 0) return false;
    if (std::memcmp(saved + off::kFileSystemKind, now + off::kFileSystemKind, 4) != 0) return false;
    if (std::memcmp(saved + off::kDriveLetter, now + off::kDriveLetter, 4) != 0) return false;
    const int used = UsedExtentSlots(saved);
    if (used != UsedExtentSlots(now)) return false;
    for (int i = 0; i < used; ++i)
        if (std::memcmp(ExtentSlot(saved, i), ExtentSlot(now, i), 16) != 0) return false;
    return true;
}

bool MatchMemberIdentities(const std::vector<DeviceIdentity>& identities, const VolumeRecord& present,
                           IDiskIdentitySource& source) {
    uint8_t now[kVolumeRecordBytes];
    WriteVolumeRecord(present, now);
    // The counts must agree first so that saved and present slots line up by index.
    if (size_t(UsedExtentSlots(now)) != identities.size()) return false;
    for (size_t i = 0; i < identities.size(); ++i)
        if (BuildDeviceIdentity(*present.extents[i].disk, source) != identities[i]) return false;
    return true;
}
