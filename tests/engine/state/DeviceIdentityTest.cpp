/*
 * Tests how a disk's identity is built, saved and matched again. BuildDeviceIdentity combines the
 * description an IDiskIdentitySource reports with sector zero. SaveDeviceIdentity writes it after
 * a disk entry record in a GUID_RS_DISK_IDENTITY section, and FindDeviceByIdentity reads it back
 * to pick the matching disk from a list. In-memory disks with a fake source check the byte layout,
 * while registered disk images and PluggableDisks run the same path through CDevice, including a
 * drive that stops responding and one that returns under another number. Volume tests check
 * matching by file system kind, extents and each member disk's identity.
 */
#include "engine/state/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "EngineScanSupport.h"
#include "EngineSectionFile.h"
#include "disk/DiskImageFiles.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"
#include "support/MemoryDevice.h"
#include "support/PluggableDisks.h"
#include "support/TestAnswerClock.h"

namespace {

// Disks described by the test: serial numbers and bus types as the system would report them.
class FakeIdentitySource : public IDiskIdentitySource {
public:
    // Reports nothing for a disk absent from serials. Every described disk shares bus type 7,
    // vendor and product, so only the mapped serial tells two of them apart.
    bool Describe(IDevice& disk, StorageDescriptorRecord& out) override {
        auto it = serials.find(&disk);
        if (it == serials.end()) return false;
        // Reset first so every field not written below starts from its default, whatever the
        // caller passed in.
        out = StorageDescriptorRecord{};
        out.busType = 7;
        std::strcpy(out.vendor, "Generic");
        std::strcpy(out.product, "Card Reader");
        std::strcpy(out.serialNumber, it->second.c_str());
        return true;
    }
    // Disks without an entry report 512-byte sectors; the count check keeps operator[] from
    // inserting one.
    int SectorSize(IDevice& disk) override { return sectorSizes.count(&disk) ? sectorSizes[&disk] : 512; }

    // Keyed by device address; changing a serial after saving makes that disk look like another
    // one.
    std::map<IDevice*, std::string> serials;
    std::map<IDevice*, int> sectorSizes;
};

class DeviceIdentityTest : public ::testing::Test {
protected:
    // The fixture's disks differ to the source only by serial; both use the default sector size.
    DeviceIdentityTest() : diskA(2048), diskB(2048) {
        source.serials[&diskA] = "SN-0001";
        source.serials[&diskB] = "SN-0002";
    }

    void SaveDisk(const DiskEntryRecord& entry) {
        // A failed save is recorded as a test failure rather than returned.
        file.Write([&](IRSData& out) { EXPECT_TRUE(SaveDeviceIdentity(out, entry, source)); });
    }

    IDevice* FindDisk(const std::vector<IDevice*>& disks) {
        IDevice* found = nullptr;
        // The identity follows the stored entry record in the section, so the reader opens the
        // section and reads past kDiskEntryRecordBytes before FindDeviceByIdentity. A Read result
        // of 0 counts as success.
        EXPECT_EQ(file.Read([&](IRSData& in) {
                      in.BeginSection(GUID_RS_DISK_IDENTITY);
                      uint8_t entry[kDiskEntryRecordBytes];
                      in.Read(entry, sizeof entry);
                      found = FindDeviceByIdentity(in, disks, source);
                  }),
                  0);
        return found;
    }

    FakeIdentitySource source;
    MemoryDevice diskA;
    MemoryDevice diskB;
    EngineSectionFile file;
};

// Layout traced: byte 0 is the bus type (7), and the serial starts at 4 + 3 * 260 = 784. The copy
// of sector zero starts at 1304 with bytes 446 to 509, the 64-byte partition table, zeroed. For
// example, i = 446 expects 0 and i = 510 expects the pattern byte.
TEST_F(DeviceIdentityTest, TheFingerprintHoldsTheDescriptionAndSectorZeroWithoutItsTable) {
    const DeviceIdentity identity = BuildDeviceIdentity(diskA, source);
    EXPECT_EQ(identity[0], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity.data()) + 4 + 3 * 260), "SN-0001");
    for (size_t i = 0; i < 512; ++i) {
        const bool table = i >= 446 && i < 510;
        EXPECT_EQ(identity[1304 + i], table ? 0 : MemoryDevice::PatternByte(0, i)) << i;
    }
}

// Only the partition table is left out of the fingerprint. A disk with equal bytes but another
// serial differs, and so does a change to boot code at byte 10.
TEST_F(DeviceIdentityTest, ADiskIsKnownAgainAfterItsTableIsRewrittenButNotAnotherOfTheSameModel) {
    const DeviceIdentity before = BuildDeviceIdentity(diskA, source);
    std::memset(diskA.Bytes().data() + 446, 0x5A, 64);
    EXPECT_EQ(BuildDeviceIdentity(diskA, source), before);
    // Same bytes, same model, another serial number.
    diskB.Bytes() = diskA.Bytes();
    EXPECT_NE(BuildDeviceIdentity(diskB, source), before);
    // Same serial number, other boot code.
    diskA.Bytes()[10] ^= 0xFF;
    EXPECT_NE(BuildDeviceIdentity(diskA, source), before);
}

// Sector zero is read at the size SectorSize reports, here 4096, and the copy still starts at
// offset 1304.
TEST_F(DeviceIdentityTest, SectorZeroOfA4096ByteDiskIsReadWhole) {
    MemoryDevice big(64, 4096);
    source.serials[&big] = "SN-4K";
    source.sectorSizes[&big] = 4096;
    const DeviceIdentity identity = BuildDeviceIdentity(big, source);
    EXPECT_EQ(identity[1304 + 3], MemoryDevice::PatternByte(0, 3));
    EXPECT_EQ(big.reads.back().bytesPerSector, 4096);
}

// Disk images standing as the machine's drives, read through the real disk device.
class DiskImageIdentityTest : public ::testing::Test {
protected:
    // Each image is 64 sectors of 512 bytes filled with b * 7 + 1. Byte 100 holds the disk index,
    // so the two disks differ only in boot code. Both images are registered before any CDevice
    // opens them by number.
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            images[i] = dir.File("disk" + std::to_string(i) + ".img");
            scanstate_test::Bytes bytes(512 * 64);
            for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = uint8_t(b * 7 + 1);
            bytes[100] = uint8_t(i);  // boot code differs between the two disks
            scanstate_test::WriteAll(images[i], bytes);
            platform::DiskCatalog::RegisterImage(images[i], 512);
        }
        for (int i = 0; i < 2; ++i) {
            disks[i] = std::make_shared<CDevice>(i);
            ASSERT_TRUE(disks[i]->Open());
            ASSERT_EQ(disks[i]->GetSectorCount(), 64u);
        }
    }
    // Clearing the catalogue lets the next test register its images from empty.
    void TearDown() override { platform::DiskCatalog::ClearImages(); }

    // Saves disk 1's identity, applies `change` to the images, and looks for the disk again.
    IDevice* SavedThenFound(const std::function<void()>& change = [] {}) {
        // The entry is built from disk 1 as it is before change runs.
        const DiskEntryRecord entry = MakeDiskEntryRecord(disks[1], "Disk 1");
        file.Write([&](IRSData& out) { EXPECT_TRUE(SaveDeviceIdentity(out, entry, source)); });
        change();
        IDevice* found = nullptr;
        // Reopening makes the lookup see the images as change left them, as a resumed program
        // would.
        for (auto& disk : disks) {  // the disks as they are after a restart
            disk->Close();
            EXPECT_TRUE(disk->Open());
            disk->GetSectorCount();
        }
        EXPECT_EQ(file.Read([&](IRSData& in) {
                      in.BeginSection(GUID_RS_DISK_IDENTITY);
                      uint8_t stored[kDiskEntryRecordBytes];
                      in.Read(stored, sizeof stored);
                      found = FindDeviceByIdentity(in, {disks[0].get(), disks[1].get()}, source);
                  }),
                  0);
        return found;
    }

    scanstate_test::ScratchDir dir;
    std::string images[2];
    std::shared_ptr<CDevice> disks[2];
    CDeviceIdentitySource source;
    EngineSectionFile file;
};

TEST_F(DiskImageIdentityTest, TheSavedDiskIsFoundAgain) { EXPECT_EQ(SavedThenFound(), disks[1].get()); }

TEST_F(DiskImageIdentityTest, ADiskThatStoppedRespondingIsSavedAsItWasReadAndFoundOnceBack) {
    const TestAnswerClock clock;  // the pulled drive is waited for without sleeping
    platform::FaultyDisk* drive = nullptr;
    // The wrapper is installed only for this reopen of disk 1 and then cleared, so drive points at
    // the FaultyDisk inside disk 1 alone.
    platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int) {
        auto faulty = std::make_unique<platform::FaultyDisk>(std::move(real), 512);
        drive = faulty.get();
        return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
    });
    disks[1]->Close();
    const bool opened = disks[1]->Open();
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    ASSERT_TRUE(opened);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> sector(512);
    // This read succeeds before the pull, so sector zero has been read once. The save below runs
    // while reads fail and must still succeed.
    ASSERT_TRUE(disks[1]->ReadSectors(sector.data(), 0, 1, 512));  // as the scan read it
    drive->Pull(platform::ReadFault::kGone);
    EXPECT_FALSE(disks[1]->ReadSectors(sector.data(), 0, 1, 512));
    ASSERT_TRUE(disks[1]->HasStoppedResponding());
    // Saved while the disk is gone; found among the disks once it is plugged in again.
    EXPECT_EQ(SavedThenFound(), disks[1].get());
}

// The card is pulled, which moves the disks after it up the list, so that its number now
// names another disk; saved then, its identity is still the card's, found once the card is
// back under another name.
TEST(PulledDiskIdentityTest, TheIdentitySavedAfterAPullIsTheDisksAndFindsItOnceBack) {
    // sda, sdb and sdc take consecutive numbers; removing sdb moves sdc up to the number the
    // scanned card had, which the assertion checks.
    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    auto imageOf = [](uint8_t seed) {
        std::vector<uint8_t> bytes(512 * 64);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = uint8_t(b * 7 + seed);
        return bytes;
    };
    TemporaryImageFile system(imageOf(1)), card(imageOf(2)), other(imageOf(3));
    const PluggableDisks::Description cardDescription{"Generic", "Card Reader", "CARD-0001"};
    machine.Plug("sda", system.Path(), {"ATA", "System Disk", "SYS-1"});
    machine.Plug("sdb", card.Path(), cardDescription);
    machine.Plug("sdc", other.Path(), {"Generic", "Card Reader", "CARD-0002"});
    std::unique_ptr<CDevice> scanned;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", scanned);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(scanned->ReadSectors(sector.data(), 0, 1, 512));

    drive->Pull(platform::ReadFault::kGone);
    machine.TakeOut("sdb");
    EXPECT_FALSE(scanned->ReadSectors(sector.data(), 0, 1, 512));
    ASSERT_EQ(machine.Number("sdc"), scanned->GetDiskNumber());
    CDeviceIdentitySource source;
    EngineSectionFile file;
    // The no-op deleter leaves ownership with scanned, which still owns the device when this
    // shared_ptr goes away.
    const DiskEntryRecord entry = MakeDiskEntryRecord(std::shared_ptr<CDevice>(scanned.get(), [](CDevice*) {}), "Card");
    file.Write([&](IRSData& out) { EXPECT_TRUE(SaveDeviceIdentity(out, entry, source)); });

    // The card back as a new device: the disks as the program lists them when a saved scan
    // is resumed.
    machine.Plug("sdd", card.Path(), cardDescription);
    std::vector<std::shared_ptr<CDevice>> listed;
    std::vector<IDevice*> disks;
    // Numbers that fail to open are skipped, leaving sda, sdc and sdd.
    for (int number = 0; number < platform::DiskCatalog::kMaxDrives; ++number) {
        auto disk = std::make_shared<CDevice>(number);
        if (!disk->Open()) continue;
        listed.push_back(disk);
        disks.push_back(disk.get());
    }
    ASSERT_EQ(disks.size(), 3u);
    IDevice* found = nullptr;
    EXPECT_EQ(file.Read([&](IRSData& in) {
                  in.BeginSection(GUID_RS_DISK_IDENTITY);
                  uint8_t stored[kDiskEntryRecordBytes];
                  in.Read(stored, sizeof stored);
                  found = FindDeviceByIdentity(in, disks, source);
              }),
              0);
    ASSERT_NE(found, nullptr);
    // The match must be sdd by identity, not sdc, which now holds the saved number.
    EXPECT_EQ(static_cast<CDevice*>(found)->GetDiskNumber(), machine.Number("sdd"));
}

TEST_F(DiskImageIdentityTest, ARewrittenPartitionTableStillNamesTheDiskOtherBootCodeDoesNot) {
    // Returns a closure that rewrites image 1's file; SavedThenFound runs it after saving and
    // before reopening.
    auto overwrite = [&](size_t at, size_t length, uint8_t value) {
        return [=] {
            scanstate_test::Bytes bytes = scanstate_test::ReadAll(images[1]);
            std::memset(bytes.data() + at, value, length);
            scanstate_test::WriteAll(images[1], bytes);
        };
    };
    // Rewriting the table keeps the disk. Each call saves again, so the second save already holds
    // the rewritten table. Changing byte 100, the boot byte that tells the images apart, finds no
    // disk.
    EXPECT_EQ(SavedThenFound(overwrite(446, 64, 0xEE)), disks[1].get());
    EXPECT_EQ(SavedThenFound(overwrite(100, 1, 0xEE)), nullptr);
}

// One extent from start for length on disk; fields not set here keep VolumeRecord's defaults.
VolumeRecord Volume(IDevice* disk, uint64_t start, uint64_t length) {
    VolumeRecord volume;
    volume.device = disk;
    volume.fileSystemKind = 3;
    std::strcpy(volume.label, "CAMERA");
    std::strcpy(volume.description, "Generic  Card Reader  USB");
    volume.extents[0] = {start, length, disk};
    return volume;
}

class VolumeIdentityTest : public DeviceIdentityTest {
protected:
    void SaveVolume(const VolumeRecord& volume) {
        file.Write([&](IRSData& out) { WriteVolumeIdentitySection(out, volume, source); });
    }

    std::unique_ptr<LoadedVolumeIdentity> Load(const std::vector<const VolumeRecord*>& present) {
        std::unique_ptr<LoadedVolumeIdentity> loaded;
        // Null means the read failed; a read that finds no present volume leaves match null
        // instead.
        EXPECT_EQ(file.Read([&](IRSData& in) { loaded = LoadVolumeIdentity(in, present, source); }), 0);
        return loaded;
    }
};

// other differs only in its disk, whose serial is SN-0002, so same is the match. The description
// comes from the saved section.
TEST_F(VolumeIdentityTest, TheSameVolumeOnTheSameDiskIsFoundWithItsDescription) {
    SaveVolume(Volume(&diskA, 63, 1000));
    const VolumeRecord other = Volume(&diskB, 63, 1000);
    const VolumeRecord same = Volume(&diskA, 63, 1000);
    auto loaded = Load({&other, &same});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->match, &same);
    EXPECT_STREQ(loaded->description, "Generic  Card Reader  USB");
}

// Each candidate differs from the saved volume in one thing: start 64, length 999, kind 4, or a
// used second slot.
TEST_F(VolumeIdentityTest, MovedExtentsAnotherFileSystemOrAnotherSlotCountAreNotTheVolume) {
    SaveVolume(Volume(&diskA, 63, 1000));
    VolumeRecord moved = Volume(&diskA, 64, 1000);
    VolumeRecord shorter = Volume(&diskA, 63, 999);
    VolumeRecord otherFs = Volume(&diskA, 63, 1000);
    otherFs.fileSystemKind = 4;
    VolumeRecord twoSlots = Volume(&diskA, 63, 1000);
    twoSlots.extents[1] = {2000, 10, &diskA};
    EXPECT_EQ(Load({&moved, &shorter, &otherFs, &twoSlots})->match, nullptr);
}

TEST_F(VolumeIdentityTest, EveryMemberDiskMustStillBeTheSavedOne) {
    VolumeRecord spanned = Volume(&diskA, 63, 1000);
    spanned.extents[1] = {100, 500, &diskB};
    SaveVolume(spanned);
    EXPECT_EQ(Load({&spanned})->match, &spanned);
    // Once diskB's serial changes, the second member no longer matches its saved identity, so
    // nothing matches although diskA is unchanged.
    source.serials[&diskB] = "SN-0003";
    EXPECT_EQ(Load({&spanned})->match, nullptr);
}

TEST(UsedExtentSlots, CountStopsAtTheFirstFreeSlotAndAFullTableCountsAsNone) {
    MemoryDevice disk(8);
    VolumeRecord volume;
    uint8_t stored[kVolumeRecordBytes];
    struct Case {
        int filled;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {31, 31}, {32, 0}};
    for (const Case& c : cases) {
        // Every slot is set on each pass, so an earlier case leaves nothing behind.
        for (int i = 0; i < VolumeRecord::kExtentSlots; ++i) volume.extents[i].disk = i < c.filled ? &disk : nullptr;
        WriteVolumeRecord(volume, stored);
        EXPECT_EQ(UsedExtentSlots(stored), c.expected) << c.filled;
    }
}

}  // namespace
