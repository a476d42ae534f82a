// A disk pulled out while it is read, whose old handle never reads again, found again among
// the machine's disks when it comes back as a new device, under its old name or another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CDevice.h"
#include "disk/DiskFingerprint.h"
#include "disk/DriveDeliveries.h"
#include "disk/DiskImageFiles.h"
#include "disk/DynamicVolumeDevices.h"
#include "disk/SameDisk.h"
#include "platform/FaultyDisk.h"
#include "platform/LinuxDisk.h"
#include "support/LoopDevice.h"
#include "support/PluggableDisks.h"
#include "support/TestAnswerClock.h"

namespace {

constexpr uint64_t kSectors = 2048;

// A disk image whose every sector tells which it is; `seed` makes another disk's bytes.
std::vector<uint8_t> StampedImage(uint8_t seed) {
    std::vector<uint8_t> bytes(kSectors * 512);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / 512 * 13 + i % 512 * 7 + seed);
    return bytes;
}

class DiskReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.Ready());
        machine.Plug("sda", system.Path(), {"ATA", "System Disk", "SYS-1"});
        machine.Plug("sdb", card.Path(), kCard);
        drive = machine.OpenBehindFaultyDisk("sdb", device);
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(device->GetDiskNumber(), 1);
        std::vector<uint8_t> sector(512);
        ASSERT_TRUE(device->ReadSectors(sector.data(), 0, 1, 512));  // as the disk list read it
    }

    // The card is pulled: its handle fails for good, and it leaves the machine's disks.
    void Pull() {
        drive->Pull(platform::ReadFault::kGone);
        machine.TakeOut("sdb");
        std::vector<uint8_t> block(64 * 512);
        ASSERT_FALSE(device->ReadSectors(block.data(), 100, 64, 512));
        ASSERT_TRUE(device->HasStoppedResponding());
    }

    // Whether `disk` reads sectors [first, first + count) as the card's image holds them.
    static bool ReadsTheCard(IDevice& disk, uint64_t first, uint64_t count, uint64_t imageFirst) {
        std::vector<uint8_t> got(count * 512);
        const std::vector<uint8_t> image = StampedImage(kCardSeed);
        return disk.ReadSectors(got.data(), first, count, 512) &&
               std::memcmp(got.data(), image.data() + imageFirst * 512, got.size()) == 0;
    }

    static constexpr uint8_t kCardSeed = 1;
    const PluggableDisks::Description kCard{"Generic", "Card Reader", "CARD-0001"};
    PluggableDisks machine;
    TemporaryImageFile system{StampedImage(9)};
    TemporaryImageFile card{StampedImage(kCardSeed)};
    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = nullptr;
};

// Back under another name, in another place of the list: the device reads it through a new
// handle, as does a partition window over it at the same offsets. The old handle, which is
// never plugged back in, is asked once whether it reads, then let go.
TEST_F(DiskReconnectTest, APulledDiskBackUnderAnotherNameIsReadAgainThroughTheSameDevice) {
    CBasicDevice partition(device.get(), 63, 1000);
    Pull();
    EXPECT_FALSE(partition.Reconnect());  // not back yet
    EXPECT_TRUE(device->HasStoppedResponding());
    // Reads retried meanwhile, as the thumbnails of rows shown anew retry them, leave the
    // handle to be checked.
    device->RetryReads();
    EXPECT_FALSE(partition.Reconnect());
    EXPECT_TRUE(device->HasStoppedResponding());
    device->RetryReads();

    machine.Plug("sdc", card.Path(), kCard);
    ASSERT_EQ(machine.Number("sdb"), -1);
    ASSERT_EQ(machine.Number("sdc"), 1);
    EXPECT_TRUE(partition.Reconnect());
    drive = nullptr;
    EXPECT_FALSE(device->HasStoppedResponding());
    EXPECT_TRUE(ReadsTheCard(partition, 0, 64, 63));
    EXPECT_TRUE(ReadsTheCard(*device, 1900, 148, 1900));
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdc"));
}

// The numbers move when a disk before the card is taken out; the card comes back under its
// old name, now in another place.
TEST_F(DiskReconnectTest, TheCardIsFoundWhereverTheListPutsIt) {
    Pull();
    machine.TakeOut("sda");
    machine.Plug("sdb", card.Path(), kCard);
    ASSERT_EQ(machine.Number("sdb"), 0);
    EXPECT_TRUE(device->Reconnect());
    EXPECT_EQ(device->GetDiskNumber(), 0);
    EXPECT_TRUE(ReadsTheCard(*device, 0, kSectors, 0));
}

// Only the same disk is taken: same maker's description, size and sector 0, its partition
// table included (all the card read before it was pulled).
TEST_F(DiskReconnectTest, AnotherDiskIsNotTakenForThePulledOne) {
    Pull();
    std::vector<uint8_t> rewrittenTable = StampedImage(kCardSeed);
    std::memset(rewrittenTable.data() + 446, 0xEE, 64);
    std::vector<uint8_t> otherBootCode = StampedImage(kCardSeed);
    otherBootCode[100] ^= 0xFF;
    std::vector<uint8_t> longer = StampedImage(kCardSeed);
    longer.resize(longer.size() + 512);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PluggableDisks::Description description;
        bool taken;
    } cases[] = {
        {"another serial number", StampedImage(kCardSeed), {"Generic", "Card Reader", "CARD-0002"}, false},
        {"another model", StampedImage(kCardSeed), {"Generic", "Card Reader 2", "CARD-0001"}, false},
        {"other boot code", otherBootCode, kCard, false},
        {"another size", longer, kCard, false},
        {"another partition table", rewrittenTable, kCard, false},
        {"the card", StampedImage(kCardSeed), kCard, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryImageFile image(c.bytes);
        machine.Plug("sdc", image.Path(), c.description);
        EXPECT_EQ(device->Reconnect(), c.taken);
        EXPECT_EQ(device->HasStoppedResponding(), !c.taken);
        machine.TakeOut("sdc");
        if (c.taken) break;
    }
}

// A disk whose own handle reads again is not looked for: it goes on through that handle.
TEST_F(DiskReconnectTest, ADiskWhoseHandleReadsAgainKeepsIt) {
    Pull();
    drive->PlugBackIn();
    EXPECT_TRUE(device->Reconnect());
    EXPECT_EQ(device->GetDiskNumber(), 1);
    const uint64_t reads = drive->Reads();
    EXPECT_TRUE(ReadsTheCard(*device, 0, 64, 0));
    EXPECT_GT(drive->Reads(), reads);
}

// The description is the one the disk gave when opened, whatever the list holds since.
TEST_F(DiskReconnectTest, ThePulledDiskKeepsTheDescriptionItWasOpenedWith) {
    StorageDescriptorRecord before;
    ASSERT_TRUE(device->QueryStorageDescriptor(&before));
    const std::string shown = device->DisplayName();
    Pull();
    machine.TakeOut("sda");  // disk number 1 is now nobody's
    machine.Plug("sdd", system.Path(), {"ATA", "Another Disk", "SYS-2"});
    StorageDescriptorRecord after;
    ASSERT_TRUE(device->QueryStorageDescriptor(&after));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_STREQ(after.serialNumber, "CARD-0001");
    EXPECT_EQ(device->DisplayName(), shown);
    EXPECT_EQ(shown, "Generic  Card Reader  USB Device");
}

// A disk plugged in while a drive is being opened, in a place before it, moves the numbers:
// the drive is still described, named by its node and its partitions looked up as the disk
// whose handle it opened, never as the one that came to its number meanwhile.
TEST_F(DiskReconnectTest, ADiskPluggedInWhileADriveOpensIsNotTakenForIt) {
    TemporaryImageFile other{StampedImage(7)};
    bool plugged = false;
    platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> drive, int) {
        if (!plugged) machine.Plug("mmcblk0", other.Path(), {"Other", "Stick", "OTHER-1"});
        plugged = true;
        return drive;
    });
    CDevice opened(machine.Number("sdb"));
    const bool open = opened.Open();
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    ASSERT_TRUE(open);
    ASSERT_TRUE(plugged);
    ASSERT_EQ(machine.Number("mmcblk0"), 0);
    StorageDescriptorRecord record;
    ASSERT_TRUE(opened.QueryStorageDescriptor(&record));
    EXPECT_STREQ(record.serialNumber, "CARD-0001");
    EXPECT_EQ(opened.DisplayName(), "Generic  Card Reader  USB Device");
    EXPECT_EQ(opened.SourcePath().substr(opened.SourcePath().rfind('/')), "/sdb");
    EXPECT_TRUE(ReadsTheCard(opened, 0, kSectors, 0));
}

// A volume over two cards is found again only when both are back.
TEST_F(DiskReconnectTest, ADynamicVolumeReconnectsEachMember) {
    TemporaryImageFile second{StampedImage(kCardSeed)};
    const PluggableDisks::Description secondCard{"Generic", "Card Reader", "CARD-0002"};
    machine.Plug("sde", second.Path(), secondCard);
    std::unique_ptr<CDevice> other;
    platform::FaultyDisk* otherDrive = machine.OpenBehindFaultyDisk("sde", other);
    ASSERT_NE(otherDrive, nullptr);
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(other->ReadSectors(sector.data(), 0, 1, 512));

    DynamicVolumeInfo info;
    info.size = 2000;
    DynamicMemberList members(2);
    members[0].start = 48;
    members[0].size = 1000;
    members[0].disk = device.get();
    members[1].start = 48;
    members[1].offset = 1000;
    members[1].size = 1000;
    members[1].disk = other.get();
    CSpannedVolumeDevice volume(info, kDynamicSpanned, members);

    Pull();
    otherDrive->Pull(platform::ReadFault::kGone);
    machine.TakeOut("sde");
    std::vector<uint8_t> block(16 * 512);
    EXPECT_FALSE(other->ReadSectors(block.data(), 0, 16, 512));
    ASSERT_TRUE(volume.HasStoppedResponding());

    machine.Plug("sdf", card.Path(), kCard);
    EXPECT_FALSE(volume.Reconnect());
    EXPECT_TRUE(volume.HasStoppedResponding());
    machine.Plug("sdg", second.Path(), secondCard);
    EXPECT_TRUE(volume.Reconnect());
    EXPECT_FALSE(volume.HasStoppedResponding());
    EXPECT_TRUE(ReadsTheCard(volume, 990, 10, 1038));
    EXPECT_TRUE(ReadsTheCard(volume, 1000, 6, 48));  // the second card holds the same bytes
    EXPECT_TRUE(ReadSectorsOrZero(volume, block.data(), 990, 16, 512));  // across both
}

// Reads sectors [0, count) of `disk` as a scan does, in blocks, whatever fails.
void ReadAsAScan(IDevice& disk, uint64_t count) {
    std::vector<uint8_t> block(64 * 512);
    for (uint64_t s = 0; s < count; s += 64) disk.ReadSectorsReporting(block.data(), s, std::min<uint64_t>(64, count - s), 512);
}

// Whether `disk` reads sectors [first, kSectors) as `image` holds them.
bool ReadsImage(IDevice& disk, const std::vector<uint8_t>& image, uint64_t first) {
    std::vector<uint8_t> got((kSectors - first) * 512);
    return disk.ReadSectors(got.data(), first, kSectors - first, 512) &&
           std::memcmp(got.data(), image.data() + first * 512, got.size()) == 0;
}

const PluggableDisks::Description kReader{"Generic", "Card Reader", "000000000819"};

enum class CardSectorZero { kItsOwn, kBlank, kUnreadable };

struct LookalikeCase {
    const char* what;
    CardSectorZero sectorZero;
};

// Two cards of one size in one reader share its description; a lookalike holds the card's
// sector 0 (a camera card's is zeros but for its table) and other photos. Pulled halfway
// through its scan, the card is not taken to be the lookalike put in its place, whatever its
// sector 0; once it is back under another name, it is.
TEST(LookalikeDiskTest, ALookalikeInThePulledCardsPlaceIsRefusedAndTheCardBackElsewhereIsTaken) {
    const LookalikeCase cases[] = {
        {"the card's own sector 0", CardSectorZero::kItsOwn},
        {"a blank sector 0", CardSectorZero::kBlank},
        {"sector 0 unreadable", CardSectorZero::kUnreadable},
    };
    for (const LookalikeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cardBytes = StampedImage(1);
        if (c.sectorZero == CardSectorZero::kBlank) std::fill(cardBytes.begin(), cardBytes.begin() + 512, 0);
        std::vector<uint8_t> lookalikeBytes = StampedImage(77);
        std::copy(cardBytes.begin(), cardBytes.begin() + 512, lookalikeBytes.begin());
        const TemporaryImageFile card(cardBytes), lookalike(lookalikeBytes);
        PluggableDisks machine;
        ASSERT_TRUE(machine.Ready());
        machine.Plug("sdb", card.Path(), kReader);
        // Every opening of either card stands behind a failing drive; with sector 0
        // unreadable, that one fails at it from the first read.
        const bool badSectorZero = c.sectorZero == CardSectorZero::kUnreadable;
        platform::FaultyDisk* drive = nullptr;
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int) {
            auto faulty = std::make_unique<platform::FaultyDisk>(std::move(real), 512);
            if (badSectorZero) faulty->AddBadArea(0, 1);
            if (drive == nullptr) drive = faulty.get();
            return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
        });
        auto device = std::make_unique<CDevice>(machine.Number("sdb"));
        ASSERT_TRUE(device->Open());
        ASSERT_NE(drive, nullptr);
        ReadAsAScan(*device, kSectors / 2);
        std::vector<uint8_t> sector(512);
        ASSERT_EQ(device->FirstSectorAsRead(sector), !badSectorZero);

        drive->Pull(platform::ReadFault::kGone);
        machine.TakeOut("sdb");
        ReadAsAScan(*device, kSectors);
        ASSERT_TRUE(device->HasStoppedResponding());
        machine.Plug("sdb", lookalike.Path(), kReader);
        for (int resume = 0; resume < 2; ++resume) {
            EXPECT_FALSE(device->Reconnect());
            EXPECT_TRUE(device->HasStoppedResponding());
        }

        machine.Plug("sdc", card.Path(), kReader);
        ASSERT_TRUE(device->Reconnect());
        EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdc"));
        EXPECT_TRUE(ReadsImage(*device, cardBytes, 1));
        platform::DiskCatalog::SetDriveWrapper(nullptr);
    }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// A camera card of 8 MiB made as a camera makes it: a partition table with no boot code and
// the same disk signature as any other card of the camera, zeros up to its FAT partition at
// 1 MiB, formatted with volume serial `serial` and holding `photo`. False when the tools are
// missing.
bool MakeCameraCard(const std::string& path, const std::string& serial, const std::string& photo) {
    std::filesystem::resize_file(path, 8 << 20);
    const std::string quiet = " >/dev/null 2>&1";
    return std::system(("printf 'label: dos\nlabel-id: 0x00000000\nstart=2048, type=6\n' | sfdisk -q '" + path +
                        "'" + quiet).c_str()) == 0 &&
           std::system(("mkfs.vfat -F 16 -s 1 --offset 2048 -n CAMERA -i " + serial + " '" + path + "' 7168" + quiet).c_str()) ==
               0 &&
           std::system(("MTOOLS_SKIP_CHECK=1 mcopy -i '" + path + "@@1M' '" + photo + "' ::IMG_0001.JPG" + quiet).c_str()) ==
               0;
}

// Two cards made alike by one camera in one reader: the same sector 0, zeros behind it, and
// then their own volumes. The scan of the card read its first 2 MiB before the card was
// pulled; the other card put in is not taken for it, the card back is.
TEST(LookalikeDiskTest, TwoCardsMadeAlikeByOneCameraAreToldApartByWhatTheScanRead) {
    const std::string fixtures = std::string(OPR_TEST_DATA_DIR) + "/engine/raw/fixtures/";
    const TemporaryImageFile card(std::vector<uint8_t>{}), other(std::vector<uint8_t>{});
    if (!MakeCameraCard(card.Path(), "1a2b3c4d", fixtures + "doc_rose.jpg") ||
        !MakeCameraCard(other.Path(), "5e6f7081", fixtures + "doc_bluebells.jpg"))
        GTEST_SKIP() << "no sfdisk, mkfs.vfat or mcopy";
    const std::vector<uint8_t> cardBytes = FileBytes(card.Path()), otherBytes = FileBytes(other.Path());
    ASSERT_EQ(cardBytes.size(), otherBytes.size());
    ASSERT_EQ(std::memcmp(cardBytes.data(), otherBytes.data(), 2048 * 512), 0);

    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    machine.Plug("sdb", card.Path(), kReader);
    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> block(1000 * 512);
    for (uint64_t s = 0; s < 4000; s += 1000) ASSERT_TRUE(device->ReadSectors(block.data(), s, 1000, 512));

    drive->Pull(platform::ReadFault::kGone);
    machine.TakeOut("sdb");
    EXPECT_FALSE(device->ReadSectors(block.data(), 4000, 1000, 512));
    machine.Plug("sdb", other.Path(), kReader);
    EXPECT_FALSE(device->Reconnect());
    machine.Plug("sdc", card.Path(), kReader);
    EXPECT_TRUE(device->Reconnect());
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdc"));
}

// A card with a partition table, pulled before the scan read anything past its first sectors
// (sector 0 and zeros), and a lookalike put in its place: the same table and zeros, another
// volume. The card's partition boot sector, kept when the card was opened, tells them apart.
TEST(LookalikeDiskTest, ALookalikeWithTheSameTableIsToldByThePartitionsBootSector) {
    constexpr uint64_t kVolume = 1000;
    std::vector<uint8_t> cardBytes = StampedImage(1);
    std::fill(cardBytes.begin(), cardBytes.begin() + kVolume * 512, 0);
    cardBytes[446 + 4] = 0x0C;  // one FAT32 partition from sector 1000
    cardBytes[446 + 8] = uint8_t(kVolume & 0xFF);
    cardBytes[446 + 9] = uint8_t(kVolume >> 8);
    cardBytes[510] = 0x55;
    cardBytes[511] = 0xAA;
    std::vector<uint8_t> lookalikeBytes = StampedImage(77);
    std::copy(cardBytes.begin(), cardBytes.begin() + kVolume * 512, lookalikeBytes.begin());
    const TemporaryImageFile card(cardBytes), lookalike(lookalikeBytes);
    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    machine.Plug("sdb", card.Path(), kReader);
    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
    ASSERT_NE(drive, nullptr);
    ReadAsAScan(*device, 64);
    drive->Pull(platform::ReadFault::kGone);
    machine.TakeOut("sdb");
    ReadAsAScan(*device, 128);
    ASSERT_TRUE(device->HasStoppedResponding());
    machine.Plug("sdb", lookalike.Path(), kReader);
    EXPECT_FALSE(device->Reconnect());
    machine.Plug("sdc", card.Path(), kReader);
    ASSERT_TRUE(device->Reconnect());
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdc"));
    EXPECT_TRUE(ReadsImage(*device, cardBytes, 0));
}

// A disk that has read nothing since it was opened (not even its sector 0, when it was
// opened) is told by nothing: the card back under another name is not taken for it, nor any
// other disk.
TEST(LookalikeDiskTest, ADiskThatReadNothingIsNeverTakenAgain) {
    const TemporaryImageFile card(StampedImage(1));
    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    machine.Plug("sdb", card.Path(), kReader);
    platform::DiskCatalog::SetDriveWrapper([](std::unique_ptr<platform::DiskHandle> real, int) {
        auto faulty = std::make_unique<platform::FaultyDisk>(std::move(real), 512);
        faulty->Pull(platform::ReadFault::kGone);
        return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
    });
    auto device = std::make_unique<CDevice>(machine.Number("sdb"));
    ASSERT_TRUE(device->Open());
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    machine.TakeOut("sdb");
    ReadAsAScan(*device, 64);
    ASSERT_TRUE(device->HasStoppedResponding());
    machine.Plug("sdc", card.Path(), kReader);
    EXPECT_FALSE(device->Reconnect());
    EXPECT_TRUE(device->HasStoppedResponding());
}

// One device node as the system keeps it: once the device dies, reads past the system's cache
// fail, while plain reads of what was cached before still answer from the cache, on every
// handle opened on the node, old or new.
class DyingNode {
public:
    class Handle : public platform::DiskHandle {
    public:
        Handle(std::unique_ptr<platform::DiskHandle> real, DyingNode& node) : real_(std::move(real)), node_(node) {}
        int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
            platform::ReadFault fault;
            return ReadAtChecked(offset, buffer, length, fault, false);
        }
        int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                              bool fromDrive) override {
            if (!node_.dead_) {
                const int64_t got = real_->ReadAtChecked(offset, buffer, length, fault, fromDrive);
                if (got > 0) node_.Cache(offset, uint64_t(got));
                return got;
            }
            if (!fromDrive && node_.Cached(offset, length)) return real_->ReadAtChecked(offset, buffer, length, fault, false);
            ++node_.failedReads_;
            fault = platform::ReadFault::kUnreadable;
            return -1;
        }
        bool QueryGeometry(platform::DiskGeometry& out) override { return real_->QueryGeometry(out); }
        bool QueryLengthBytes(uint64_t& out) override { return real_->QueryLengthBytes(out); }
        uint64_t ReadCapacity(int target) override { return real_->ReadCapacity(target); }

    private:
        std::unique_ptr<platform::DiskHandle> real_;
        DyingNode& node_;
    };

    // The cache is dropped (as memory runs short) when `keepCache` is false.
    void Die(bool keepCache) {
        dead_ = true;
        if (!keepCache) pages_.clear();
    }
    uint64_t FailedReads() const { return failedReads_; }

private:
    static constexpr uint64_t kPage = 4096;
    void Cache(uint64_t offset, uint64_t length) {
        for (uint64_t page = offset / kPage; page * kPage < offset + length; ++page) pages_.insert(page);
    }
    bool Cached(uint64_t offset, uint64_t length) const {
        for (uint64_t page = offset / kPage; page * kPage < offset + length; ++page)
            if (pages_.count(page) == 0) return false;
        return true;
    }
    bool dead_ = false;
    std::set<uint64_t> pages_;
    uint64_t failedReads_ = 0;
};

// The card's device stays listed after it died, the same node under the same name: its old
// handle and every handle opened on it anew fail what they read from the drive, and answer
// from the system's cache what was read before. Resume never goes back to it, however often
// it is asked; the card back under another name is taken.
TEST(DeadDeviceTest, ADeadDeviceThatStaysListedIsNeverTaken) {
    for (const bool keepCache : {true, false}) {
        SCOPED_TRACE(keepCache ? "its sectors still cached" : "its cache dropped");
        const std::vector<uint8_t> cardBytes = StampedImage(1);
        const TemporaryImageFile card(cardBytes);
        PluggableDisks machine;
        ASSERT_TRUE(machine.Ready());
        machine.Plug("sdb", card.Path(), kReader);
        DyingNode node;
        const int sdb = machine.Number("sdb");
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int number) {
            if (number != sdb) return real;
            return std::unique_ptr<platform::DiskHandle>(std::make_unique<DyingNode::Handle>(std::move(real), node));
        });
        CDevice device(sdb);
        ASSERT_TRUE(device.Open());
        ReadAsAScan(device, kSectors / 2);

        node.Die(keepCache);
        ReadAsAScan(device, kSectors);
        ASSERT_TRUE(device.HasStoppedResponding());
        for (int resume = 0; resume < 3; ++resume) {
            const uint64_t failed = node.FailedReads();
            EXPECT_FALSE(device.Reconnect());
            EXPECT_TRUE(device.HasStoppedResponding());
            // A sector that fails may be a weak one: each handle asked, the old one and one
            // opened anew, is read until too few of the 9 kept sectors (sector 0 and one of each
            // sixteenth the scan reached) are left to tell the disk, 5 failed reads; and the new
            // one's sector 0 is read once as it is opened.
            EXPECT_LE(node.FailedReads() - failed, 2u * 5 + 1);
        }

        machine.Plug("sdc", card.Path(), kReader);
        ASSERT_TRUE(device.Reconnect());
        EXPECT_EQ(device.GetDiskNumber(), machine.Number("sdc"));
        EXPECT_TRUE(ReadsImage(device, cardBytes, 0));
    }
}

// A card reader's slot: the handle opened on it reads whatever card is in it, and fails as a
// drive that is gone while it is empty, as the handle on a removed USB disk does.
// Cards may be put in while other threads read through it.
class ReaderSlot : public platform::DiskHandle {
public:
    explicit ReaderSlot(std::unique_ptr<platform::DiskHandle> card) : card_(std::move(card)) {}
    void Insert(std::unique_ptr<platform::DiskHandle> card) {
        std::atomic_store(&card_, std::shared_ptr<platform::DiskHandle>(std::move(card)));
    }
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        platform::ReadFault fault;
        return ReadAtChecked(offset, buffer, length, fault, false);
    }
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                          bool fromDrive) override {
        if (const auto card = Card()) return card->ReadAtChecked(offset, buffer, length, fault, fromDrive);
        fault = platform::ReadFault::kGone;
        return -1;
    }
    bool ReadsConcurrently() const override { return true; }
    bool QueryGeometry(platform::DiskGeometry& out) override {
        const auto card = Card();
        return card != nullptr && card->QueryGeometry(out);
    }
    bool QueryLengthBytes(uint64_t& out) override {
        const auto card = Card();
        return card != nullptr && card->QueryLengthBytes(out);
    }
    uint64_t ReadCapacity(int target) override {
        const auto card = Card();
        return card != nullptr ? card->ReadCapacity(target) : 0;
    }

private:
    std::shared_ptr<platform::DiskHandle> Card() const { return std::atomic_load(&card_); }
    std::shared_ptr<platform::DiskHandle> card_;
};

// The card is taken out of its reader mid-scan and another card of its size put in: the
// handle the scan held reads the other card now. It is not taken for the card; the card in
// another reader is.
TEST(LookalikeDiskTest, AnotherCardInTheSameReaderIsNotReadForThePulledOne) {
    const std::vector<uint8_t> cardBytes = StampedImage(1);
    std::vector<uint8_t> otherBytes = StampedImage(77);
    std::copy(cardBytes.begin(), cardBytes.begin() + 512, otherBytes.begin());
    const TemporaryImageFile card(cardBytes), other(otherBytes);
    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    machine.Plug("sdb", card.Path(), kReader);
    ReaderSlot* slot = nullptr;
    platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int) {
        auto wrapped = std::make_unique<ReaderSlot>(std::move(real));
        slot = wrapped.get();
        return std::unique_ptr<platform::DiskHandle>(std::move(wrapped));
    });
    CDevice device(machine.Number("sdb"));
    const bool opened = device.Open();
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    ASSERT_TRUE(opened);
    ReadAsAScan(device, kSectors / 2);

    slot->Insert(nullptr);
    machine.TakeOut("sdb");
    ReadAsAScan(device, kSectors);
    ASSERT_TRUE(device.HasStoppedResponding());
    slot->Insert(platform::LinuxDisk::Open(other.Path()));
    machine.Plug("sdb", other.Path(), kReader);
    EXPECT_FALSE(device.Reconnect());
    EXPECT_TRUE(device.HasStoppedResponding());

    machine.Plug("sdc", card.Path(), kReader);
    ASSERT_TRUE(device.Reconnect());
    EXPECT_EQ(device.GetDiskNumber(), machine.Number("sdc"));
    EXPECT_TRUE(ReadsImage(device, cardBytes, 0));
}

// A drive over bytes in memory that cannot read the sectors of `weak`, or any (`dead`), or
// that is gone; it counts the reads asked of it.
class MemoryDrive : public platform::DiskHandle {
public:
    explicit MemoryDrive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        platform::ReadFault fault;
        return ReadAtChecked(offset, buffer, length, fault, false);
    }
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault, bool) override {
        ++reads;
        fault = gone ? platform::ReadFault::kGone : platform::ReadFault::kUnreadable;
        if (gone || dead || failingReads.count(reads) != 0 || offset > bytes_.size() || length > bytes_.size() - offset)
            return -1;
        asked.push_back(offset / 512);  // a weak sector's read too
        for (uint64_t s = offset / 512; s * 512 < offset + length; ++s)
            if (weak.count(s) != 0) return -1;
        fault = platform::ReadFault::kNone;
        std::memcpy(buffer, bytes_.data() + offset, length);
        return int64_t(length);
    }
    bool QueryGeometry(platform::DiskGeometry& out) override {
        out = platform::SynthesiseGeometry(bytes_.size(), 512);
        return true;
    }
    bool QueryLengthBytes(uint64_t& out) override {
        out = bytes_.size();
        return true;
    }
    uint64_t ReadCapacity(int) override { return 0; }

    std::set<uint64_t> weak;
    std::set<int> failingReads;  // the reads that fail wherever they are, numbered from 1
    bool dead = false;
    bool gone = false;
    int reads = 0;
    std::vector<uint64_t> asked;  // the first sector of each read that reached the medium

private:
    std::vector<uint8_t> bytes_;
};

// `bytes` with sector `sector` made another's.
std::vector<uint8_t> WithSectorChanged(std::vector<uint8_t> bytes, uint64_t sector) {
    for (size_t i = 0; i < 512; ++i) bytes[sector * 512 + i] ^= 0xA5;
    return bytes;
}

// `other` behind `disk`'s sector 0, as a lookalike card of the same camera holds it.
std::vector<uint8_t> BehindSectorZeroOf(const std::vector<uint8_t>& disk, std::vector<uint8_t> other) {
    std::copy(disk.begin(), disk.begin() + 512, other.begin());
    return other;
}

struct ReadBackCase {
    const char* what;
    std::vector<uint8_t> drive;  // what the drive holds now
    std::set<uint64_t> weak;     // its sectors that fail now
    bool taken;
};

// Whether a drive holding `c.drive` is taken for the disk that read `disk` whole, and in how
// many reads.
void ExpectReadBack(const std::vector<uint8_t>& disk, const ReadBackCase& c, bool dead = false, bool gone = false) {
    SCOPED_TRACE(c.what);
    DiskFingerprint fingerprint;
    fingerprint.Reset(kSectors, 512);
    fingerprint.Keep(0, disk.data(), disk.size());
    MemoryDrive drive(c.drive);
    drive.weak = c.weak;
    drive.dead = dead;
    drive.gone = gone;
    EXPECT_EQ(fingerprint.ReadBackFrom(drive), c.taken);
    EXPECT_LE(drive.reads, int(1 + DiskFingerprint::kStretches));
    if (gone) {
        EXPECT_EQ(drive.reads, 1);
    }
}

// A card read whole keeps its sector 0 and the first sector of each sixteenth (of 129
// sectors): 0, 1, 129, 258, ..., 1935, seventeen in all. Read back, a sector that fails now
// (a weak sector of failing media) counts neither way; one that reads and differs is another
// disk; and enough must read as kept to tell the disk: at least half of them, and one besides
// sector 0.
TEST(ReadBackTest, AWeakSectorCountsNeitherWayAndADifferentOneRefuses) {
    const std::vector<uint8_t> card = StampedImage(1);
    const std::vector<uint8_t> other = BehindSectorZeroOf(card, StampedImage(77));
    const std::set<uint64_t> eightKept{0, 1, 129, 258, 387, 516, 645, 774};
    std::set<uint64_t> nineKept = eightKept;
    nineKept.insert(903);
    const ReadBackCase cases[] = {
        {"the card", card, {}, true},
        {"its sector 0 weak", card, {0}, true},
        {"the sector kept of the fifth sixteenth weak", card, {516}, true},
        {"a sector not kept weak", card, {700}, true},
        {"eight kept sectors weak, nine read as kept", card, eightKept, true},
        {"nine kept sectors weak, eight read as kept", card, nineKept, false},
        {"a kept sector reads and differs", WithSectorChanged(card, 516), {}, false},
        {"sector 0 weak and a kept sector differs", WithSectorChanged(card, 1935), {0}, false},
        {"another card behind the card's sector 0", other, {}, false},
        {"another card behind the card's sector 0, weak", other, {0}, false},
        {"another card, all but one kept sector weak", other, nineKept, false},
    };
    for (const ReadBackCase& c : cases) ExpectReadBack(card, c);
    ExpectReadBack(card, {"a dead drive: every read fails", card, {}, false}, true);
    ExpectReadBack(card, {"a drive that is gone", card, {}, false}, false, true);

    // A blank card holds its sector 0 and one sector of photo (1100); the rest of what it
    // keeps is zeros, as any blank card's is. Sector 0 with zeros does not tell it.
    std::vector<uint8_t> blank(card.size(), 0);
    std::copy(card.begin(), card.begin() + 512, blank.begin());
    std::copy(card.begin() + 1100 * 512, card.begin() + 1101 * 512, blank.begin() + 1100 * 512);
    std::vector<uint8_t> otherBlank(card.size(), 0);
    std::copy(card.begin(), card.begin() + 512, otherBlank.begin());
    const ReadBackCase blankCases[] = {
        {"the blank card", blank, {}, true},
        {"the blank card, its sector 0 weak", blank, {0}, true},
        {"the blank card, its sector of photo weak", blank, {1100}, false},
        {"the blank card, sector 0 and its sector of photo weak", blank, {0, 1100}, false},
        {"another blank card behind its sector 0", otherBlank, {}, false},
    };
    for (const ReadBackCase& c : blankCases) ExpectReadBack(blank, c);

    DiskFingerprint nothing;
    nothing.Reset(kSectors, 512);
    MemoryDrive drive(card);
    EXPECT_FALSE(nothing.ReadBackFrom(drive));
    EXPECT_EQ(drive.reads, 0);
}

struct AskCase {
    const char* what;
    std::vector<uint8_t> drive;  // what the drive holds now
    std::set<uint64_t> weak;     // its sectors that fail now
    std::set<int> failingReads;  // its reads that fail wherever they are
    DiskFingerprint::Answer answer;
    int reads;  // at most
};

// After a failed read the drive is asked whether it still answers as this disk: two kept
// sectors in a row read as kept, a telling one among them; a kept sector that reads otherwise
// is another disk in the reader at once, whatever sector 0 holds; a sector that fails is
// passed over (and the answer says so: the drive may have just come back); after two failures
// in a row a sector far from what the drive delivered lately is read, and the others are asked
// on only when it reads (they may be weak; a drive that reads nothing gives no answer).
// Failures that come and go (every other read) never make an answer, since two reads in a row
// are asked for.
TEST(AskDriveTest, TheDriveAnswersAsThisDiskOnlyByKeptSectorsReadAsKept) {
    using Answer = DiskFingerprint::Answer;
    const std::vector<uint8_t> card = StampedImage(1);
    const std::vector<uint8_t> other = BehindSectorZeroOf(card, StampedImage(77));
    // Asked first: the telling sectors asked longest ago, in their order (1, 129, 258...).
    const AskCase cases[] = {
        {"the card", card, {}, {}, Answer::kThisDisk, 2},
        {"another card behind the card's sector 0", other, {}, {}, Answer::kAnotherDisk, 1},
        {"another card, its first kept sector weak", other, {1}, {}, Answer::kAnotherDisk, 2},
        {"the first sector asked weak", card, {1}, {}, Answer::kThisDiskAfterAFailure, 3},
        {"the second sector asked weak", card, {129}, {}, Answer::kThisDiskAfterAFailure, 4},
        {"two sectors asked weak", card, {1, 129}, {}, Answer::kThisDiskAfterAFailure, 4},
        {"every other read fails", card, {}, {1, 3, 5, 7, 9}, Answer::kNone, 8},
        {"every other read fails, from the second", card, {}, {2, 4, 6, 8}, Answer::kNone, 8},
        {"one read fails", card, {}, {1}, Answer::kThisDiskAfterAFailure, 3},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.what);
        DiskFingerprint fingerprint;
        fingerprint.Reset(kSectors, 512);
        fingerprint.Keep(0, card.data(), card.size());
        DriveDeliveries deliveries;
        deliveries.Reset(card.size(), 512);
        MemoryDrive drive(c.drive);
        drive.weak = c.weak;
        drive.failingReads = c.failingReads;
        EXPECT_EQ(fingerprint.AskDrive(drive, 0, deliveries), c.answer);
        EXPECT_LE(drive.reads, c.reads);
    }

    DiskFingerprint fingerprint;
    fingerprint.Reset(kSectors, 512);
    fingerprint.Keep(0, card.data(), card.size());
    DriveDeliveries deliveries;
    deliveries.Reset(card.size(), 512);
    for (const bool gone : {false, true}) {
        MemoryDrive drive(card);
        drive.dead = !gone;
        drive.gone = gone;
        EXPECT_EQ(fingerprint.AskDrive(drive, 0, deliveries), Answer::kNone);
        EXPECT_EQ(drive.reads, gone ? 1 : 3);
    }
    DiskFingerprint nothing;
    nothing.Reset(kSectors, 512);
    MemoryDrive drive(card);
    EXPECT_EQ(nothing.AskDrive(drive, 0, deliveries), Answer::kThisDisk);
    EXPECT_EQ(drive.reads, 0);
}

// Each ask reads sectors the drive has not been asked for longest, so that a drive answering
// recent reads from its own cache while it reads nothing else is not taken as answering; a
// sector that failed while others answered (a weak one) is asked after all the others, and
// the answer stays two reads.
TEST(AskDriveTest, AsksGoRoundTheKeptSectorsAndPassWeakOnesBy) {
    const std::vector<uint8_t> card = StampedImage(1);
    DiskFingerprint fingerprint;
    fingerprint.Reset(kSectors, 512);
    fingerprint.Keep(0, card.data(), card.size());
    // Nothing known of where the drive delivered: it may hold any sector, and only the kept
    // sectors are asked.
    DriveDeliveries deliveries;
    deliveries.Reset(0, 512);
    MemoryDrive drive(card);
    drive.weak = {258};
    for (int ask = 0; ask < 8; ++ask) {
        const int before = drive.reads;
        EXPECT_EQ(fingerprint.AskDrive(drive, 0, deliveries), ask == 1 ? DiskFingerprint::Answer::kThisDiskAfterAFailure
                                                             : DiskFingerprint::Answer::kThisDisk);
        EXPECT_LE(drive.reads - before, ask == 1 ? 3 : 2) << "ask " << ask;
    }
    // The 16 telling sectors besides sector 0 (1, 129, 258, ... 1935) in turn, the weak one
    // once, then the one asked longest ago again; sector 0 tells nothing and is never asked.
    std::vector<uint64_t> expected{1};
    for (uint64_t s = 129; s < kSectors; s += 129) expected.push_back(s);
    expected.push_back(1);
    EXPECT_EQ(drive.asked, expected);
}

// Sectors kept close to where the drive reads now may be in its own cache: they are asked
// only once no other is kept.
TEST(AskDriveTest, SectorsCloseToTheDrivesReadsAreAskedLast) {
    constexpr uint64_t kBig = uint64_t(128) << 20;  // a disk of 128 MiB, kept sparsely
    DiskFingerprint fingerprint;
    fingerprint.Reset(kBig / 512, 512);
    std::vector<uint8_t> bytes(kBig, 0);
    const uint64_t mib = uint64_t(1) << 20;
    const uint64_t kept[] = {20 * mib, 60 * mib, 103 * mib};
    for (const uint64_t at : kept) {
        for (size_t i = 0; i < 512; ++i) bytes[at + i] = uint8_t(at / 512 + i);
        fingerprint.Keep(at, bytes.data() + at, 512);
    }
    DriveDeliveries deliveries;
    deliveries.Reset(kBig, 512);
    MemoryDrive drive(bytes);
    using Answer = DiskFingerprint::Answer;
    EXPECT_EQ(fingerprint.AskDrive(drive, 100 * mib, deliveries), Answer::kThisDisk);
    EXPECT_EQ(drive.asked, (std::vector<uint64_t>{kept[0] / 512, kept[1] / 512}));
    drive.asked.clear();
    EXPECT_EQ(fingerprint.AskDrive(drive, 10 * mib, deliveries), Answer::kThisDisk);
    EXPECT_EQ(drive.asked, (std::vector<uint64_t>{kept[2] / 512, kept[1] / 512}));
}

// Kept sectors the drive may be holding in its own cache show only that it answers as this
// disk: its media is shown answering by a place it cannot be holding read right after a kept
// sector. A place never read that fails proves nothing either way (it may be a bad sector): the
// next is asked once two kept sectors read again, and with none read the answer is that the
// media is unproven. Failures every other read show as a kept sector failing: no answer.
TEST(AskDriveTest, OnlyAPlaceTheDriveCannotBeHoldingShowsItsMediaAnswering) {
    using Answer = DiskFingerprint::Answer;
    const std::vector<uint8_t> card = StampedImage(1);
    const uint64_t half = card.size() / 2;
    std::set<uint64_t> secondHalf;  // never delivered: where the places lie
    for (uint64_t s = kSectors / 2; s < kSectors; ++s) secondHalf.insert(s);
    std::set<int> everyOtherRead;
    for (int read = 2; read < 40; read += 2) everyOtherRead.insert(read);
    const AskCase cases[] = {
        {"every place fails", card, secondHalf, {}, Answer::kThisDiskUnproven, 11},
        {"the first place fails, the next reads", card, {}, {2}, Answer::kThisDisk, 5},
        {"the media sound", card, {}, {}, Answer::kThisDisk, 2},
        {"every other read fails from the first place on", card, {}, everyOtherRead, Answer::kNone, 16},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.what);
        DiskFingerprint fingerprint;
        fingerprint.Reset(kSectors, 512);
        fingerprint.Keep(0, card.data(), half);
        DriveDeliveries deliveries;
        deliveries.Reset(card.size(), 512);
        deliveries.Note(0, half);  // the first half delivered lately: the drive may hold it
        MemoryDrive drive(c.drive);
        drive.weak = c.weak;
        drive.failingReads = c.failingReads;
        EXPECT_EQ(fingerprint.AskDrive(drive, 0, deliveries), c.answer);
        EXPECT_LE(drive.reads, c.reads);
        // Every sector asked is a kept one or a place past the half and the stretch after it,
        // from which the drive may have read ahead.
        const std::vector<uint64_t> kept = fingerprint.KeptOffsets();
        for (const uint64_t s : drive.asked)
            EXPECT_TRUE(std::count(kept.begin(), kept.end(), s * 512) == 1 || s * 512 >= half + (64 << 10))
                << "sector " << s;
    }
}

// The drive `slot` holds: `image` behind a FaultyDisk that cannot read `weak` (none when
// ~0), which is returned.
platform::FaultyDisk* InsertCard(ReaderSlot& slot, const std::string& image, uint64_t weak) {
    auto faulty = std::make_unique<platform::FaultyDisk>(platform::LinuxDisk::Open(image), 512);
    if (weak != ~uint64_t(0)) faulty->AddBadArea(weak, 1);
    platform::FaultyDisk* inserted = faulty.get();
    slot.Insert(std::move(faulty));
    return inserted;
}

// A card reader on a made-up machine: the card `card` in it as sdb, opened as the program
// opens a disk through a handle on the reader's slot.
struct CardInReader {
    explicit CardInReader(const std::string& card) {
        if (!machine.Ready()) return;
        machine.Plug("sdb", card, kReader);
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int) {
            auto wrapped = std::make_unique<ReaderSlot>(std::move(real));
            slot = wrapped.get();
            return std::unique_ptr<platform::DiskHandle>(std::move(wrapped));
        });
        device = std::make_unique<CDevice>(machine.Number("sdb"));
        if (!device->Open()) slot = nullptr;
        platform::DiskCatalog::SetDriveWrapper(nullptr);
    }
    PluggableDisks machine;
    ReaderSlot* slot = nullptr;
    std::unique_ptr<CDevice> device;
};

// Whether `device` reads the whole of `image` but for sector `weak`, which it counts
// unreadable (none when ~0).
bool ReadsAllBut(CDevice& device, const std::vector<uint8_t>& image, uint64_t weak) {
    std::vector<uint8_t> got(kSectors * 512);
    const SectorReadReport report = device.ReadSectorsReporting(got.data(), 0, kSectors, 512);
    std::vector<uint8_t> expected = image;
    if (weak != ~uint64_t(0))
        std::fill(expected.begin() + std::ptrdiff_t(weak * 512), expected.begin() + std::ptrdiff_t(weak * 512 + 512), 0);
    return !report.stopped && report.unreadable == (weak != ~uint64_t(0) ? 1u : 0u) && got == expected;
}

// The card stopped answering halfway through its scan and came back with a sector that
// answers no more, in its reader (the same handle) or as a new device. It is taken and reads
// right, whether the weak sector is its sector 0, a sector kept to tell it (the one of the
// fifth sixteenth) or any other; a lookalike with the card's sector 0 and a weak sector is not.
TEST(WeakSectorTest, ACardBackWithAWeakSectorIsTakenAndALookalikeIsNot) {
    const std::vector<uint8_t> cardBytes = StampedImage(1);
    const std::vector<uint8_t> lookalikeBytes = BehindSectorZeroOf(cardBytes, StampedImage(77));
    const TemporaryImageFile card(cardBytes), lookalike(lookalikeBytes);
    struct Case {
        const char* what;
        const TemporaryImageFile& back;
        uint64_t weak;
        bool taken;
    } cases[] = {
        {"sector 0 weak", card, 0, true},
        {"the kept sector of the fifth sixteenth weak", card, 516, true},
        {"a sector not kept weak", card, 700, true},
        {"a lookalike, sector 0 weak", lookalike, 0, false},
        {"a lookalike, the kept sector of the fifth sixteenth weak", lookalike, 516, false},
    };
    for (const bool newDevice : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (newDevice ? ", as a new device" : ", in its reader"));
            CardInReader reader(card.Path());
            ASSERT_NE(reader.slot, nullptr);
            CDevice& device = *reader.device;
            ReadAsAScan(device, kSectors / 2);
            reader.slot->Insert(nullptr);
            reader.machine.TakeOut("sdb");
            ReadAsAScan(device, kSectors);
            ASSERT_TRUE(device.HasStoppedResponding());

            // The weak sector is the card's: every handle opened on it fails there too.
            const uint64_t weak = c.weak;
            platform::DiskCatalog::SetDriveWrapper([weak](std::unique_ptr<platform::DiskHandle> real, int) {
                auto faulty = std::make_unique<platform::FaultyDisk>(std::move(real), 512);
                faulty->AddBadArea(weak, 1);
                return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
            });
            if (newDevice) {
                reader.machine.Plug("sdc", c.back.Path(), kReader);
            } else {
                InsertCard(*reader.slot, c.back.Path(), c.weak);
                reader.machine.Plug("sdb", c.back.Path(), kReader);
            }
            for (int resume = 0; resume < (c.taken ? 1 : 2); ++resume) {
                EXPECT_EQ(device.Reconnect(), c.taken);
                EXPECT_EQ(device.HasStoppedResponding(), !c.taken);
            }
            if (c.taken) {
                EXPECT_EQ(device.GetDiskNumber(), reader.machine.Number(newDevice ? "sdc" : "sdb"));
                EXPECT_TRUE(ReadsAllBut(device, cardBytes, c.weak));
            }
            platform::DiskCatalog::SetDriveWrapper(nullptr);
        }
    }
}

struct SwapCase {
    std::chrono::milliseconds at;  // the wait so far when the other card goes in
    unsigned threads;
};

// The card is pulled in the middle of a scan, and another card of its size, made alike (the
// same sector 0), put in the same reader while the drive is waited for, at each step of the
// wait. The drive is asked for sectors it delivered before and reads them otherwise: it is
// another disk, taken as stopped at once. No byte of the other card is delivered on any
// reading thread, nor kept to tell the card by: with the other card in, Resume does not take
// it; with the card back, it does, and the disk reads whole.
TEST(SwappedCardTest, AnotherCardPutInWhileTheDriveIsWaitedForIsNeverRead) {
    const std::vector<uint8_t> cardBytes = StampedImage(1);
    const std::vector<uint8_t> otherBytes = BehindSectorZeroOf(cardBytes, StampedImage(77));
    const TemporaryImageFile card(cardBytes), other(otherBytes);
    std::vector<SwapCase> cases;
    for (const int at : {250, 750, 1750, 3250, 5000})
        for (const unsigned threads : {1u, 3u}) cases.push_back({std::chrono::milliseconds(at), threads});
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "the other card in at " << c.at.count() << " ms, " << c.threads << " threads");
        CardInReader reader(card.Path());
        ASSERT_NE(reader.slot, nullptr);
        CDevice& device = *reader.device;
        TestAnswerClock clock;
        std::atomic<bool> swapped{false};
        clock.OnPause([&](std::chrono::milliseconds waited) {
            if (waited >= c.at && !swapped.exchange(true)) {
                InsertCard(*reader.slot, other.Path(), ~uint64_t(0));
                reader.machine.Plug("sdb", other.Path(), kReader);
            }
        });
        ReadAsAScan(device, kSectors / 2);
        reader.slot->Insert(nullptr);
        reader.machine.TakeOut("sdb");

        // The rest read in blocks of 64 sectors, shared among the threads.
        std::atomic<uint64_t> next{kSectors / 2};
        std::atomic<uint64_t> foreign{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < c.threads; ++t)
            threads.emplace_back([&] {
                std::vector<uint8_t> block(64 * 512);
                for (uint64_t s; (s = next.fetch_add(64)) < kSectors;) {
                    device.ReadSectorsReporting(block.data(), s, 64, 512);
                    for (uint64_t i = 0; i < 64; ++i)
                        if (std::memcmp(block.data() + i * 512, otherBytes.data() + (s + i) * 512, 512) == 0) ++foreign;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_TRUE(swapped.load());
        EXPECT_EQ(foreign.load(), 0u);
        EXPECT_TRUE(device.HasStoppedResponding());
        if (c.threads == 1) {
            EXPECT_LE(clock.Waited(), c.at);
        }

        for (int resume = 0; resume < 2; ++resume) {
            EXPECT_FALSE(device.Reconnect());
            EXPECT_TRUE(device.HasStoppedResponding());
        }
        InsertCard(*reader.slot, card.Path(), ~uint64_t(0));
        reader.machine.Plug("sdb", card.Path(), kReader);
        ASSERT_TRUE(device.Reconnect());
        EXPECT_TRUE(ReadsImage(device, cardBytes, 0));
    }
}

// One read of a card held at the drive until the test lets it go, then made of whatever card
// the reader holds by then: a read in flight while the card is swapped. Other reads go to the
// card.
class HeldRead : public platform::DiskHandle {
public:
    struct Hold {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false, released = false;
        void WaitUntilHeld() {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return held; });
        }
        void Release() {
            {
                std::lock_guard<std::mutex> guard(lock);
                released = true;
            }
            changed.notify_all();
        }
    };
    HeldRead(std::unique_ptr<platform::DiskHandle> card, ReaderSlot& slot, uint64_t offset, Hold& hold)
        : card_(std::move(card)), slot_(slot), offset_(offset), hold_(hold) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        platform::ReadFault fault;
        return ReadAtChecked(offset, buffer, length, fault, false);
    }
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                          bool fromDrive) override {
        if (offset != offset_ || !HeldFirst()) return card_->ReadAtChecked(offset, buffer, length, fault, fromDrive);
        return slot_.ReadAtChecked(offset, buffer, length, fault, fromDrive);
    }
    bool ReadsConcurrently() const override { return true; }
    bool QueryGeometry(platform::DiskGeometry& out) override { return card_->QueryGeometry(out); }
    bool QueryLengthBytes(uint64_t& out) override { return card_->QueryLengthBytes(out); }
    uint64_t ReadCapacity(int target) override { return card_->ReadCapacity(target); }

private:
    // Holds the first read at the offset until released; false for any later one.
    bool HeldFirst() {
        std::unique_lock<std::mutex> guard(hold_.lock);
        if (hold_.held) return false;
        hold_.held = true;
        hold_.changed.notify_all();
        hold_.changed.wait(guard, [this] { return hold_.released; });
        return true;
    }
    std::unique_ptr<platform::DiskHandle> card_;
    ReaderSlot& slot_;
    uint64_t offset_;
    Hold& hold_;
};

// A read already on its way to the drive when the card is pulled, made only once another card
// of its size (made alike) is in the reader, while another reader waits for the drive: it
// delivers nothing of the other card and keeps nothing of it, whichever of the read and the
// wait ends first. The card back is taken and reads whole.
TEST(SwappedCardTest, AReadMadeWhileTheDriveIsWaitedForDeliversNothingOfAnotherCardPutInMeanwhile) {
    const std::vector<uint8_t> cardBytes = StampedImage(1);
    const std::vector<uint8_t> otherBytes = BehindSectorZeroOf(cardBytes, StampedImage(77));
    const TemporaryImageFile card(cardBytes), other(otherBytes);
    CardInReader reader(card.Path());
    ASSERT_NE(reader.slot, nullptr);
    CDevice& device = *reader.device;
    TestAnswerClock clock;
    ReadAsAScan(device, kSectors / 2);

    constexpr uint64_t kHeld = kSectors - 64;
    HeldRead::Hold hold;
    reader.slot->Insert(std::make_unique<HeldRead>(platform::LinuxDisk::Open(card.Path()), *reader.slot, kHeld * 512, hold));
    std::vector<uint8_t> heldBlock(64 * 512);
    SectorReadReport heldReport;
    std::thread held([&] { heldReport = device.ReadSectorsReporting(heldBlock.data(), kHeld, 64, 512); });
    hold.WaitUntilHeld();

    std::atomic<bool> swapped{false};
    clock.OnPause([&](std::chrono::milliseconds) {
        if (swapped.exchange(true)) return;
        InsertCard(*reader.slot, other.Path(), ~uint64_t(0));
        hold.Release();
    });
    reader.slot->Insert(nullptr);  // pulled
    std::vector<uint8_t> block(64 * 512);
    device.ReadSectorsReporting(block.data(), kSectors / 2, 64, 512);
    hold.Release();  // already, unless the drive was never waited for
    held.join();

    ASSERT_TRUE(swapped.load());
    EXPECT_TRUE(device.HasStoppedResponding());
    EXPECT_TRUE(heldReport.stopped);
    size_t foreign = 0;
    for (uint64_t i = 0; i < 64; ++i)
        foreign += std::memcmp(heldBlock.data() + i * 512, otherBytes.data() + (kHeld + i) * 512, 512) == 0;
    EXPECT_EQ(foreign, 0u);
    InsertCard(*reader.slot, card.Path(), ~uint64_t(0));
    ASSERT_TRUE(device.Reconnect());
    EXPECT_TRUE(ReadsImage(device, cardBytes, 0));
}

// The scan paused by the user, and another card put in the reader meanwhile: the handle the
// scan holds reads that card now. The next Resume reads back what was read from the card, at
// most one read per kept sector, and does not take the other card, however often it is
// asked; the card back in the reader is taken. Neither paused nor stopped, the disk is not
// read at all.
TEST(PausedDiskTest, AnotherCardInTheReaderAfterAPauseIsRefusedAndTheCardBackIsTaken) {
    const std::vector<uint8_t> cardBytes = StampedImage(1);
    const TemporaryImageFile card(cardBytes), other(BehindSectorZeroOf(cardBytes, StampedImage(77)));
    CardInReader reader(card.Path());
    ASSERT_NE(reader.slot, nullptr);
    CDevice& device = *reader.device;
    const int number = device.GetDiskNumber();
    platform::FaultyDisk* drive = InsertCard(*reader.slot, card.Path(), ~uint64_t(0));
    ReadAsAScan(device, kSectors / 2);

    uint64_t reads = drive->Reads();
    EXPECT_TRUE(device.Reconnect());
    EXPECT_EQ(drive->Reads(), reads);

    device.SetPaused(true);
    EXPECT_TRUE(device.Reconnect());
    EXPECT_GT(drive->Reads(), reads);
    EXPECT_LE(drive->Reads() - reads, 1 + DiskFingerprint::kStretches);

    drive = InsertCard(*reader.slot, other.Path(), ~uint64_t(0));
    reader.machine.Plug("sdb", other.Path(), kReader);
    for (int resume = 0; resume < 2; ++resume) {
        reads = drive->Reads();
        EXPECT_FALSE(device.Reconnect());
        EXPECT_TRUE(device.HasStoppedResponding());
        EXPECT_LE(drive->Reads() - reads, 1 + DiskFingerprint::kStretches);
    }
    // What the other card gave while the work was paused is not kept to tell the card by.
    std::vector<uint8_t> block(64 * 512);
    device.RetryReads();
    EXPECT_TRUE(device.ReadSectors(block.data(), kSectors - 64, 64, 512));

    drive = InsertCard(*reader.slot, card.Path(), ~uint64_t(0));
    reader.machine.Plug("sdb", card.Path(), kReader);
    EXPECT_TRUE(device.Reconnect());
    EXPECT_FALSE(device.HasStoppedResponding());
    EXPECT_EQ(device.GetDiskNumber(), number);
    EXPECT_TRUE(ReadsImage(device, cardBytes, 0));

    device.SetPaused(false);
    reads = drive->Reads();
    EXPECT_TRUE(device.Reconnect());
    EXPECT_EQ(drive->Reads(), reads);
}

int ListedNumber(const std::string& name) {
    const std::vector<std::string> names = platform::DiskCatalog::ListWholeDisks(platform::DiskCatalog::SysfsBlockRoot());
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

// A real kernel device: the card image attached as a loop device, read, pulled (the loop
// device detached), and attached again under another loop device's name.
TEST(LoopReconnectTest, ALoopDeviceDetachedAndAttachedAgainUnderAnotherNameIsFoundAgain) {
    const TestAnswerClock clock;  // the pulled handle is waited for without sleeping
    TemporaryImageFile image{StampedImage(5)};
    auto first = std::make_unique<LoopDevice>(image.Path(), 512);
    if (first->Name().empty()) GTEST_SKIP() << "no loop device can be attached here";
    platform::DiskCatalog::ClearImages();

    ReaderSlot* slot = nullptr;
    platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> real, int) {
        auto wrapped = std::make_unique<ReaderSlot>(std::move(real));
        slot = wrapped.get();
        return std::unique_ptr<platform::DiskHandle>(std::move(wrapped));
    });
    std::unique_ptr<CDevice> opened;
    const bool stayedPut = LookWhileDisksStayPut([&] {
        opened = std::make_unique<CDevice>(ListedNumber(first->Name()));
        return opened->Open();
    });
    platform::DiskCatalog::SetDriveWrapper(nullptr);
    ASSERT_TRUE(stayedPut);
    CDevice& device = *opened;
    ASSERT_EQ(device.SourcePath(), first->Path());
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(device.ReadSectors(sector.data(), 0, 1, 512));

    // Pulled: the program's handle fails for good; the image comes back on another loop
    // device while the first one is still there, then the first one goes.
    slot->Insert(nullptr);
    EXPECT_FALSE(device.ReadSectors(sector.data(), 7, 1, 512));
    ASSERT_TRUE(device.HasStoppedResponding());
    LoopDevice second(image.Path(), 512);
    ASSERT_FALSE(second.Name().empty());
    ASSERT_NE(second.Name(), first->Name());
    const std::string firstName = first->Name();
    first.reset();
    for (int wait = 0; wait < 200 && ListedNumber(firstName) >= 0; ++wait) usleep(10000);
    ASSERT_EQ(ListedNumber(firstName), -1);

    // Asked again while other disks come or go as it looks, as the program does.
    ASSERT_TRUE(LookWhileDisksStayPut([&] { return device.Reconnect(); }));
    // The node it read through (the numbers of the machine's disks move while other loop
    // devices come and go).
    EXPECT_EQ(device.SourcePath(), second.Path());
    std::vector<uint8_t> all(kSectors * 512);
    ASSERT_TRUE(device.ReadSectors(all.data(), 0, kSectors, 512));
    EXPECT_EQ(all, StampedImage(5));
}

}  // namespace
