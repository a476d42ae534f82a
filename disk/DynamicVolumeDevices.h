#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "disk/IDevice.h"

// What a dynamic volume's device keeps of its volume record.
struct DynamicVolumeInfo {
    char diskGroupName[32] = {};
    char volumeName[128] = {};
    int fileSystemKind = 0;  // FileSystemKind
    uint64_t size = 0;       // sectors
};

// One extent of a dynamic volume on a physical disk.
struct DynamicMemberRecord {
    int column = 0;           // from the partition record; 0 when absent
    char diskGuid[65] = {};   // the disk record's GUID text
    uint64_t start = 0;       // on the physical disk; 0 when the disk was not found
    uint64_t offset = 0;      // in the volume
    uint64_t size = 0;
    IDevice* disk = nullptr;  // null when the disk was not found; not owned
};

using DynamicMemberList = std::vector<DynamicMemberRecord>;

// DynamicVolumeKind
enum : int {
    kDynamicSimple = 2,
    kDynamicMirror = 3,  // also reported by each half of a mirror
    kDynamicSpanned = 4,
    kDynamicStriped = 5,
    kDynamicRaid5 = 6,
};

// A sector device over a dynamic volume: maps the volume's sectors onto its extents on one or
// more disks. Every volume device reads 512-byte sectors from its disks, whatever sector size
// the caller names, and zero-fills what it cannot deliver.
class IDynamicDevice : public IDevice {
public:
    bool Open() override { return true; }
    bool Close() override { return true; }
    // True when `other` is of the same kind and holds an equal member for each of this
    // device's members (start, offset, size, disk and disk GUID text).
    virtual bool IsSameVolume(IDynamicDevice* other);
    virtual int GetVolumeKind() = 0;
    virtual int GetFileSystemKind() = 0;
    // Puts this device's member records (not copies) in front of the list's contents.
    virtual void GetMemberExtents(std::vector<DynamicMemberRecord*>& list) = 0;
    // Where the system mounts the volume (the place of a drive letter); empty when nowhere.
    virtual std::string GetDriveLetter() = 0;
    // The volume stops responding with any of its member disks.
    bool HasStoppedResponding() override;
    void RetryReads() override;
    void SetReadInterruption(std::shared_ptr<ReadInterruption> interruption) override;
    // Each member disk is reconnected; false when one of them is not there.
    bool Reconnect() override;
    bool ConfirmDisk() override;
    void SetPaused(bool paused) override;

private:
    // Calls `visit` with each member's disk, where it was found.
    void ForEachMemberDisk(const std::function<void(IDevice&)>& visit);
};

// What the five volume devices share: the volume's info, its kind and (but for the mirror)
// its member list, in column order.
class CDynamicVolumeDevice : public IDynamicDevice {
public:
    static constexpr uint64_t kStripeUnit = 128;

    CDynamicVolumeDevice(const DynamicVolumeInfo& info, int kind, DynamicMemberList members);

    uint64_t GetSectorCount() override { return m_info.size; }
    int GetVolumeKind() override { return m_nKind; }
    int GetFileSystemKind() override { return m_info.fileSystemKind; }
    void GetMemberExtents(std::vector<DynamicMemberRecord*>& list) override;
    std::string GetDriveLetter() override;

    const DynamicVolumeInfo& GetInfo() const { return m_info; }

protected:
    // The start of every read: zeroes count x 512 bytes of the buffer and clamps the count to
    // the volume. False when the first sector or the count lies beyond the volume.
    bool BeginRead(void* buffer, uint64_t first, uint64_t& count);

    DynamicVolumeInfo m_info;
    int m_nKind;
    DynamicMemberList m_members;
};

// One extent.
class CSimpleVolumeDevice : public CDynamicVolumeDevice {
public:
    using CDynamicVolumeDevice::CDynamicVolumeDevice;
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
};

// Extents one after the other, each at its offset in the volume.
class CSpannedVolumeDevice : public CDynamicVolumeDevice {
public:
    CSpannedVolumeDevice(const DynamicVolumeInfo& info, int kind, DynamicMemberList members);
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;

private:
    std::vector<const DynamicMemberRecord*> m_byOffset;  // the members in the order they lie in the volume
};

// 128-sector stripe units across the members, column by column.
class CStripedVolumeDevice : public CDynamicVolumeDevice {
public:
    using CDynamicVolumeDevice::CDynamicVolumeDevice;
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
};

// 128-sector stripe units with left-symmetric rotating parity; the piece of one missing or
// unreadable member is rebuilt from the others.
class CRaid5Volume : public CDynamicVolumeDevice {
public:
    using CDynamicVolumeDevice::CDynamicVolumeDevice;
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;

private:
    // Reads `count` sectors `within` sectors into stripe row `row` of member `index`.
    bool ReadMemberPiece(size_t index, uint64_t row, uint64_t within, uint64_t count, uint8_t* out);
};

// Two copies, each a simple, spanned or striped half; owns its halves.
class CMirrorVolumeDevice : public CDynamicVolumeDevice {
public:
    static constexpr uint64_t kChunk = 63;

    CMirrorVolumeDevice(const DynamicVolumeInfo& info, std::vector<std::unique_ptr<IDynamicDevice>> halves);
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    // The members of the first half, then those of the second.
    void GetMemberExtents(std::vector<DynamicMemberRecord*>& list) override;

private:
    // Fills one sector or chunk from the first half that reads it; false when none does.
    bool ReadFromAnyHalf(uint8_t* out, uint64_t first, uint64_t count);

    std::vector<std::unique_ptr<IDynamicDevice>> m_halves;
};

// True when each member of `mine` has an equal member in `theirs`.
bool EqualMemberLists(const std::vector<DynamicMemberRecord*>& mine, const std::vector<DynamicMemberRecord*>& theirs);
