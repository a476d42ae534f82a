// Dynamic volumes in the device list: disks written by the test image builder, presented as
// physical drives and enumerated like any others.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEnumeration.h"
#include "disk/DiskImageFiles.h"
#include "disk/DriveLetters.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"
#include "platform/MountTable.h"
#include "support/LdmImageBuilder.h"

namespace {

// Returns the whole decompressed file, or an empty vector when it cannot be opened; a failing
// gzread ends the loop and keeps the bytes read before it.
std::vector<uint8_t> Gunzip(const std::string& path) {
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    std::vector<uint8_t> buffer(1 << 16);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    gzclose(in);
    return bytes;
}

// Each test's images stay on disk while files_ holds them, and TearDown empties the device lists
// and the catalog so that no disk or volume outlives its test.
class DynamicVolumeRecordsTest : public ::testing::Test {
protected:
    void TearDown() override {
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
    }
    // The file must stay in files_ for as long as the catalog names its path.
    void Register(const std::vector<uint8_t>& bytes, uint32_t sectorSize) {
        files_.push_back(std::make_unique<TemporaryImageFile>(bytes));
        platform::DiskCatalog::RegisterImage(files_.back()->Path(), sectorSize);
    }
    std::vector<std::unique_ptr<TemporaryImageFile>> files_;
};

TEST_F(DynamicVolumeRecordsTest, DynamicVolumesAreListedOnceAndReadThroughTheirDevices) {
    // An NTFS file system striped over two dynamic disks, and a mirror on both of them.
    const std::vector<uint8_t> ntfs = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
    // 32768 sectors of 512 bytes: the striped volume below holds exactly this image.
    ASSERT_EQ(ntfs.size(), 32768u * 512);
    LdmImageBuilder b;
    b.AddDisk(18700);
    b.AddDisk(18700);
    // Two extents of 16384 sectors make the 32768-sector volume; column 1 on the second disk is
    // listed before column 0 on the first.
    const int striped = b.AddVolume({"Volume1", 3, 0x07, 32768, {{1, {{1, 0, 16384, 0, 1}, {0, 0, 16384, 0, 0}}}}});
    b.SetContent(striped, ntfs);
    // Two components with one 200-sector extent each, on the first and second disk at 16384, just
    // past the striped extents.
    b.AddVolume({"Volume2", 3, 0x07, 200, {{2, {{0, 16384, 200, 0, -1}}}, {2, {{1, 16384, 200, 0, -1}}}}});
    for (const auto& image : b.Build()) Register(image, 512);
    // A disk of 4096-byte sectors read last: dynamic volumes are still analysed in 512-byte sectors.
    Register(std::vector<uint8_t>(64 * 4096, 0), 4096);

    ClearDeviceLists();
    EnumeratePhysicalDisks();
    EnumerateVolumes();
    CDataBase* db = CDataBase::GetInstance();
    // Three disks, the zero-filled one included, but each volume only once, although both volumes
    // span the two dynamic disks.
    ASSERT_EQ(db->m_DiskList.size(), 3u);
    ASSERT_EQ(db->m_VolumeList.size(), 2u);

    const VolumeRecord& volume = *db->m_VolumeList[0];
    EXPECT_EQ(volume.kind, 1);
    EXPECT_EQ(volume.fileSystemKind, kFsNtfs);
    EXPECT_STREQ(volume.label, "ntfs512");
    EXPECT_EQ(volume.extents[0].disk, db->m_DiskList[0].get()) << "column 0 is on the first disk";
    // The builder's extent start 0 lies at disk sector 63.
    EXPECT_EQ(volume.extents[0].firstSector, 63u);
    EXPECT_EQ(volume.extents[0].sectorCount, 32768u);
    EXPECT_EQ(volume.extents[1].disk, nullptr);
    EXPECT_EQ(volume.device->GetSectorCount(), 32768u);
    std::vector<uint8_t> sectors(300 * 512);
    // Reads at the start, in the middle and at the very end must match the unzipped image byte for
    // byte.
    for (uint64_t at : {uint64_t{0}, uint64_t{100}, uint64_t{32768 - 300}}) {
        ASSERT_TRUE(volume.device->ReadSectors(sectors.data(), at, 300, 512));
        EXPECT_EQ(0, std::memcmp(sectors.data(), ntfs.data() + at * 512, sectors.size())) << at;
    }

    const VolumeRecord& mirror = *db->m_VolumeList[1];
    EXPECT_EQ(mirror.kind, 1);
    EXPECT_EQ(mirror.fileSystemKind, kFsUnknown);
    EXPECT_EQ(mirror.extents[0].sectorCount, 200u);
    // The same 63-sector shift applies to the mirror's start of 16384.
    EXPECT_EQ(mirror.extents[0].firstSector, 63u + 16384);

    // The records keep their devices and disks after the lists are cleared.
    const std::shared_ptr<VolumeRecord> kept = db->m_VolumeList[0];
    // The copy in kept must still read through its device after the lists drop their records.
    ClearDeviceLists();
    ASSERT_TRUE(kept->device->ReadSectors(sectors.data(), 0, 1, 512));
    EXPECT_EQ(0, std::memcmp(sectors.data(), ntfs.data(), 512));
}

// A made-up /sys/block with device-mapper devices and a mount table, in place of the
// system's own for the life of the object.
class FakeDmSystem {
public:
    // mkdtemp fills in the XXXXXX of the buffer; the sysfs root and the mountinfo path then point
    // into the new directory for the whole process until the destructor runs.
    FakeDmSystem() {
        char name[] = "/tmp/opr-dm-XXXXXX";
        root_ = mkdtemp(name);
        mountInfo_ = root_ + "/mountinfo";
        platform::DiskCatalog::SetSysfsBlockRoot(root_ + "/block");
        platform::SetMountInfoPath(mountInfo_);
    }
    // Restores the fixed system paths, not whatever was set before, so an object destroyed while
    // another still lives resets the other's paths too.
    ~FakeDmSystem() {
        platform::DiskCatalog::SetSysfsBlockRoot("/sys/block");
        platform::SetMountInfoPath("/proc/self/mountinfo");
        std::filesystem::remove_all(root_);
    }
    // Lays out dm-<number> with dm/name, dm/uuid and dev, each value followed by a newline as
    // sysfs writes them.
    void AddDm(int number, const std::string& name, const std::string& uuid, const std::string& dev) {
        const std::string dir = root_ + "/block/dm-" + std::to_string(number);
        std::filesystem::create_directories(dir + "/dm");
        std::ofstream(dir + "/dm/name") << name << "\n";
        std::ofstream(dir + "/dm/uuid") << uuid << "\n";
        std::ofstream(dir + "/dev") << dev << "\n";
    }
    void Mount(const std::string& dev, const std::string& where) {
        // Appends one mountinfo line: mount id, parent id, major:minor, root, mount point,
        // options, separator, file system type, source and super options; only the device number
        // and the mount point vary.
        std::ofstream(mountInfo_, std::ios::app) << "50 22 " << dev << " / " << where << " rw - ntfs3 /dev/x rw\n";
    }

private:
    std::string root_;
    std::string mountInfo_;
};

TEST_F(DynamicVolumeRecordsTest, AVolumeThatDeviceMapperExposesShowsWhereItIsMounted) {
    // As `ldmtool create all` would leave it: Volume1 of the group mounted, Volume2 mapped
    // but not mounted, another group's volume of the same name mounted elsewhere.
    FakeDmSystem system;
    // The same volume name in another group, mounted: the lookup must also check the group, or
    // /mnt/other would be picked.
    system.AddDm(0, "ldm_vol_OtherDg0_Volume1", "LDM-Volume1-00000000-0000-0000-0000-000000000001", "253:0");
    system.AddDm(2, "ldm_vol_TestDg0_Volume1", "LDM-Volume1-11111111-2222-3333-4444-555555555555", "253:2");
    system.AddDm(3, "ldm_vol_TestDg0_Volume2", "LDM-Volume2-66666666-2222-3333-4444-555555555555", "253:3");
    system.Mount("253:0", "/mnt/other");
    // \040 is mountinfo's octal escape for a space, which the expected mount point below shows
    // decoded.
    system.Mount("253:2", "/media/dynamic\\040one");
    const std::vector<uint8_t> ntfs = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
    ASSERT_FALSE(ntfs.empty());
    LdmImageBuilder b;
    b.AddDisk(18700);
    b.AddDisk(18700);
    const int striped = b.AddVolume({"Volume1", 3, 0x07, 32768, {{1, {{1, 0, 16384, 0, 1}, {0, 0, 16384, 0, 0}}}}});
    b.SetContent(striped, ntfs);
    b.AddVolume({"Volume2", 3, 0x07, 200, {{2, {{0, 16384, 200, 0, -1}}}, {2, {{1, 16384, 200, 0, -1}}}}});
    for (const auto& image : b.Build()) Register(image, 512);

    ClearDeviceLists();
    EnumeratePhysicalDisks();
    EnumerateVolumes();
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_VolumeList.size(), 2u);
    EXPECT_EQ(db->m_VolumeList[0]->mountPoint, "/media/dynamic one");
    EXPECT_EQ(db->m_VolumeList[0]->driveLetter, 0);
    // Display name: the file-system tag, the label, the mount point in parentheses and a trailing
    // space.
    EXPECT_EQ(GetPartitionDisplayName(db->m_VolumeList[0].get()), "(NTFS)ntfs512 (/media/dynamic one) ");
    EXPECT_EQ(db->m_VolumeList[1]->mountPoint, "") << "mapped, not mounted";
}

TEST(DriveLettersDmTest, TheVolumeGuidFindsItsDeviceMapperVolume) {
    FakeDmSystem system;
    const uint8_t guid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    // Bytes print in stored order as lowercase 8-4-4-4-12 groups, with no braces.
    EXPECT_EQ(FormatLdmGuid(guid), "01234567-89ab-cdef-1032-547698badcfe");
    EXPECT_EQ(GetVolumeGuidDriveLetter(guid), "") << "no device-mapper devices";
    // A device-mapper uuid of the form LDM-<volume>-<guid> is what ties the GUID to dm-1.
    system.AddDm(1, "ldm_vol_Dg0_Data", "LDM-Data-01234567-89ab-cdef-1032-547698badcfe", "253:1");
    EXPECT_EQ(GetVolumeGuidDriveLetter(guid), "") << "mapped, not mounted";
    system.Mount("253:1", "/srv/data");
    EXPECT_EQ(GetVolumeGuidDriveLetter(guid), "/srv/data");
    // Name and group are matched against the ldm_vol_<group>_<volume> device name.
    EXPECT_EQ(GetDmVolumeDriveLetter("Data", "Dg0"), "/srv/data");
    EXPECT_EQ(GetDmVolumeDriveLetter("Data", "Dg1"), "");
    EXPECT_EQ(GetDmVolumeDriveLetter("", "Dg0"), "");
    // A uuid of another kind of device-mapper device with the same tail is not taken.
    system.AddDm(0, "crypt", "CRYPT-LUKS2-x-01234567-89ab-cdef-1032-547698badcfe", "253:0");
    system.Mount("253:0", "/wrong");
    EXPECT_EQ(GetVolumeGuidDriveLetter(guid), "/srv/data");
    const uint8_t none[16] = {};
    EXPECT_EQ(GetVolumeGuidDriveLetter(none), "");
}

}  // namespace
