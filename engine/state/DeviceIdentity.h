#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/VolumeRecord.h"

class IRSData;

// The fingerprint by which a resumed scan finds its disk again: the disk's storage
// description (bus type, vendor, product, revision, serial number, bus name) and the first
// 512 bytes of its sector 0 with the partition table zeroed, so rewriting the table does not
// make it another disk. Two disks are the same when their fingerprints are equal byte for byte.
constexpr size_t kDeviceIdentityBytes = 1816;
using DeviceIdentity = std::array<uint8_t, kDeviceIdentityBytes>;

// What the fingerprint needs to know of a disk beyond its sectors. The storage description
// comes from fields the disk reports about itself, never from names that change between boots.
class IDiskIdentitySource {
public:
    virtual ~IDiskIdentitySource() = default;
    virtual bool Describe(IDevice& disk, StorageDescriptorRecord& out) = 0;
    // The size of one of the disk's sectors: 512 or 4096.
    virtual int SectorSize(IDevice& disk) = 0;
};

// The machine's disks (CDevice): their description from the system and their own sector size.
class CDeviceIdentitySource : public IDiskIdentitySource {
public:
    bool Describe(IDevice& disk, StorageDescriptorRecord& out) override;
    int SectorSize(IDevice& disk) override;
};

// A zero-filled fingerprint with what can be read of the disk; a description or sector that
// cannot be read stays zero.
DeviceIdentity BuildDeviceIdentity(IDevice& disk, IDiskIdentitySource& source);

// Disk-identity section: the selected entry's stored form, then its disk's fingerprint.
// False when the section cannot begin.
bool SaveDeviceIdentity(IRSData& out, const DiskEntryRecord& entry, IDiskIdentitySource& source);
// With the section open and the entry's 62 bytes read: reads the saved fingerprint and
// answers the first disk of the list whose fingerprint equals it; null when none does.
IDevice* FindDeviceByIdentity(IRSData& in, const std::vector<IDevice*>& disks, IDiskIdentitySource& source);

// The extent slots in use: those before the first without a disk; a record whose 32 slots
// are all in use counts as having none.
int UsedExtentSlots(const uint8_t (&stored)[kVolumeRecordBytes]);

// Volume-identity section, after the stored volume record: one fingerprint per used slot.
void SaveMemberIdentities(IRSData& out, const VolumeRecord& volume, IDiskIdentitySource& source);

struct LoadedVolumeIdentity {
    char description[512] = {};
    const VolumeRecord* match = nullptr;  // one of the present records, or null
};
// Reads the section: the saved record, its fingerprints, and the first present volume that
// is the same volume on the same disks.
std::unique_ptr<LoadedVolumeIdentity> LoadVolumeIdentity(IRSData& in, const std::vector<const VolumeRecord*>& present,
                                                         IDiskIdentitySource& source);
// Reads the saved fingerprints of `saved` from the stream and answers the first present
// record that matches it.
const VolumeRecord* MatchSavedVolume(IRSData& in, const uint8_t (&saved)[kVolumeRecordBytes],
                                     const std::vector<const VolumeRecord*>& present, IDiskIdentitySource& source);
// Same type, file system, drive-letter bytes, used slots and, slot by slot, start and length.
bool IsSameVolumeRecord(const uint8_t (&saved)[kVolumeRecordBytes], const VolumeRecord& present);
// The present record's used slots are as many as `identities`, and each slot's disk has the
// saved fingerprint of the same index.
bool MatchMemberIdentities(const std::vector<DeviceIdentity>& identities, const VolumeRecord& present,
                           IDiskIdentitySource& source);
