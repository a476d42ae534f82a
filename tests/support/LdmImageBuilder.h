#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Writes small dynamic disks for tests: an MBR with one partition of type 0x42, a PRIVHEAD,
// and a configuration area (TOCBLOCK, VMDB and the VBLK records of the disk group) at the
// end of each disk, the same database on every disk of the group. Volumes can be filled
// with stamped sectors: each volume sector holds its own number (StampedSector).
class LdmImageBuilder {
public:
    static constexpr uint64_t kDataStart = 63;      // the 0x42 partition and the data area
    static constexpr uint64_t kConfigSectors = 2048;
    static constexpr uint64_t kStripe = 128;

    struct Extent {
        int disk = 0;            // index of the disk
        uint64_t start = 0;      // relative to the data area
        uint64_t size = 0;
        uint64_t volumeOffset = 0;
        int column = -1;         // written (record flags 8) when 0 or more
    };
    struct Component {
        uint8_t type = 2;        // 1 striped, 2 concatenated, 3 RAID-5
        std::vector<Extent> extents;  // in database order
    };
    struct Volume {
        std::string name;
        uint8_t volumeType = 3;  // 3 gen, 4 RAID-5
        uint8_t partitionType = 0x07;
        uint64_t size = 0;       // as the record states it
        std::vector<Component> components;
    };
    struct Disk {
        std::string guid;        // lower-case GUID text
        uint64_t sectors = 0;
        bool binaryGuidRecord = false;   // disk record of the 'D' form
        std::vector<uint64_t> privHeadSectors{6};  // where PRIVHEAD copies are written
    };

    explicit LdmImageBuilder(std::string groupName = "TestDg0");

    int AddDisk(uint64_t sectors, bool binaryGuidRecord = false);
    Disk& DiskAt(int index) { return m_disks[size_t(index)]; }
    int AddVolume(const Volume& volume);
    const Volume& VolumeAt(int index) const { return m_volumes[size_t(index)]; }
    // Fills the volume with these bytes (zeros past their end) instead of stamped sectors.
    void SetContent(int volume, std::vector<uint8_t> bytes) { m_contents[size_t(volume)] = std::move(bytes); }

    // The disk images. Volumes added with `stamp` are filled with their stamped sectors.
    std::vector<std::vector<uint8_t>> Build(bool stamp = true) const;

    // The VBLK blocks of the database, in the order they are written.
    std::vector<uint8_t> Vblocks() const;

    // The byte at `offset` of volume sector `sector` of a stamped volume.
    static uint8_t StampedByte(int volume, uint64_t sector, size_t offset);
    static std::vector<uint8_t> StampedSector(int volume, uint64_t sector);

    // One record's data cut into VBLK blocks of group `group` (first block plus continuations).
    static std::vector<uint8_t> SplitRecord(uint32_t group, uint32_t sequence, uint8_t type, uint8_t flags,
                                            const std::vector<uint8_t>& data);

    const std::string& GroupGuid() const { return m_groupGuid; }
    uint64_t ConfigStart(int disk) const { return m_disks[size_t(disk)].sectors - kConfigSectors; }

private:
    void WriteHeaders(std::vector<uint8_t>& image, int disk) const;
    void StampVolume(std::vector<std::vector<uint8_t>>& images, int volume) const;
    std::vector<uint8_t> VolumeSector(int volume, uint64_t sector) const;

    std::string m_groupName;
    std::string m_groupGuid;
    std::vector<Disk> m_disks;
    std::vector<Volume> m_volumes;
    std::map<size_t, std::vector<uint8_t>> m_contents;
};

// A record's variable-length fields, as the database writes them.
class LdmFieldWriter {
public:
    LdmFieldWriter& Number(uint64_t value);
    LdmFieldWriter& String(const std::string& text);
    LdmFieldWriter& Byte(uint8_t value);
    LdmFieldWriter& Zeros(size_t count);
    LdmFieldWriter& BigEndian(uint64_t value, size_t bytes);
    LdmFieldWriter& Raw(const uint8_t* bytes, size_t count);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};
