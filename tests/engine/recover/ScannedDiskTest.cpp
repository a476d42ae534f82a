// Recovering onto the disk being scanned would overwrite the lost files: the job refuses a
// target there unless the caller confirms. As root: an ext4 image on a loop device, mounted,
// scanned as a physical drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DeviceSource.h"
#include "disk/DynamicVolumeDevices.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "platform/DiskCatalog.h"
#include "support/LoopDevice.h"
#include "support/MountedExt4.h"
#include "support/MemoryDevice.h"
#include "support/PluggableDisks.h"

using namespace recover_test;
namespace fs = std::filesystem;

namespace {

// A member extent of a dynamic volume on `disk`.
DynamicMemberRecord Member(IDevice* disk, uint64_t offset, uint64_t size) {
    DynamicMemberRecord m;
    m.disk = disk;
    m.start = 100;
    m.offset = offset;
    m.size = size;
    return m;
}

// A volume spanned over the given disks, 1,000 sectors on each.
std::unique_ptr<CSpannedVolumeDevice> SpannedOver(const std::vector<IDevice*>& disks) {
    DynamicVolumeInfo info;
    DynamicMemberList members;
    for (IDevice* disk : disks) {
        members.push_back(Member(disk, info.size, 1000));
        info.size += 1000;
    }
    return std::make_unique<CSpannedVolumeDevice>(info, kDynamicSpanned, members);
}

TEST(ScannedDiskTest, ADeviceInMemoryIsOnNoDisk) {
    MemoryDevice device(100);
    EXPECT_FALSE(TargetOnScannedDisk(&device, "/tmp"));
    EXPECT_FALSE(TargetOnScannedDisk(nullptr, "/tmp"));
}

TEST(ScannedDiskTest, RecoveryOntoTheMountedScannedLoopDiskIsRefused) {
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    ScratchFolder dir;
    MountedExt4 ext4(dir.Path());
    if (!ext4.skip.empty()) GTEST_SKIP() << ext4.skip;
    const std::string& image = ext4.image;
    const std::string& mountPoint = ext4.mountPoint;
    LoopDevice& loop = *ext4.loop;

    Tree tree;
    auto runs = Runs({{2000, 2}});
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    {
        CatalogImage drive(loop.Path());
        CDevice device(0);
        ASSERT_TRUE(device.Open());
        std::string output;
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint, output),
                  CRecoverFolderJob::kRefusedScannedDisk);
        // A folder still to be made there is refused before anything is made.
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint + "/not/yet", output),
                  CRecoverFolderJob::kRefusedScannedDisk);
        EXPECT_FALSE(fs::exists(mountPoint + "/not"));
        EXPECT_FALSE(fs::exists(mountPoint + "/Recovered Files"));
        EXPECT_EQ(output, "");
        // Into a folder on another disk it works.
        ASSERT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), dir / "elsewhere", output), 1);
        EXPECT_EQ(fs::file_size(output + "/a.jpg"), 700u);
        // Confirmed by the user, it works there too.
        ASSERT_EQ(RecoverFolderToFolder(nullptr, &device, tree.Root(), mountPoint, output, true), 1);
        EXPECT_EQ(fs::file_size(mountPoint + "/Recovered Files/a.jpg"), 700u);
    }
    {
        // Scanning the image file itself: the mount lies on a loop device backed by it, while
        // the folder beside the image does not change the image's bytes.
        CatalogImage drive(image);
        CDevice device(0);
        ASSERT_TRUE(device.Open());
        EXPECT_TRUE(TargetOnScannedDisk(&device, mountPoint));
        EXPECT_FALSE(TargetOnScannedDisk(&device, dir.Path().string()));
    }
}

TEST(ScannedDiskTest, ADynamicVolumeReadsFromEachOfItsMemberDisks) {
    ScratchFolder dir;
    const std::vector<std::string> images = {dir / "disk0.img", dir / "disk1.img", dir / "disk2.img"};
    for (const std::string& image : images) MakeFile(image, 1 << 20);
    CatalogImage drives(images);
    CDevice disk0(0), disk1(1), disk2(2);
    MemoryDevice inMemory(4000);

    // Each disk once, in member order; a member without a disk or in memory adds none.
    auto spanned = SpannedOver({&disk2, &disk0, nullptr, &inMemory, &disk2});
    EXPECT_EQ(SourcePathsOf(spanned.get()), (std::vector<std::string>{images[2], images[0]}));
    EXPECT_EQ(SourcePathOf(spanned.get()), images[2]);

    // A mirror reads from the disks of both its halves.
    DynamicVolumeInfo info;
    info.size = 1000;
    std::vector<std::unique_ptr<IDynamicDevice>> halves;
    halves.push_back(std::make_unique<CSimpleVolumeDevice>(info, kDynamicMirror, DynamicMemberList{Member(&disk0, 0, 1000)}));
    halves.push_back(std::make_unique<CSimpleVolumeDevice>(info, kDynamicMirror, DynamicMemberList{Member(&disk1, 0, 1000)}));
    CMirrorVolumeDevice mirror(info, std::move(halves));
    std::vector<std::string> mirrorPaths = SourcePathsOf(&mirror);
    std::sort(mirrorPaths.begin(), mirrorPaths.end());
    EXPECT_EQ(mirrorPaths, (std::vector<std::string>{images[0], images[1]}));

    // A device in memory and a plain drive keep their answers.
    EXPECT_TRUE(SourcePathsOf(&inMemory).empty());
    EXPECT_EQ(SourcePathsOf(&disk1), (std::vector<std::string>{images[1]}));
}

TEST(ScannedDiskTest, RecoveryOntoAnyMemberDiskOfAScannedDynamicVolumeIsRefused) {
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    ScratchFolder dir;
    MountedExt4 ext4(dir.Path());
    if (!ext4.skip.empty()) GTEST_SKIP() << ext4.skip;
    const std::string other = dir / "other.img";
    MakeFile(other, 1 << 20);
    // The mounted image is the volume's second member disk.
    CatalogImage drives(std::vector<std::string>{other, ext4.image});
    CDevice first(0), second(1);
    auto volume = SpannedOver({&first, &second});
    EXPECT_TRUE(TargetOnScannedDisk(volume.get(), ext4.mountPoint));
    EXPECT_FALSE(TargetOnScannedDisk(volume.get(), dir.Path().string()));

    Tree tree;
    auto runs = Runs({{20, 2}});
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    std::string output;
    EXPECT_EQ(RecoverFolderToFolder(nullptr, volume.get(), tree.Root(), ext4.mountPoint, output),
              CRecoverFolderJob::kRefusedScannedDisk);
    EXPECT_FALSE(fs::exists(ext4.mountPoint + "/Recovered Files"));
}

// An ext4 image of 16 MiB in `folder`, made whole at once (nothing is written to it later),
// mounted read-only through a read-only loop device on `folder`/mnt for the life of the
// object; `skip` says why when that cannot be done here.
struct ReadOnlyExt4 {
    explicit ReadOnlyExt4(const fs::path& folder)
        : image((folder / "card.img").string()), mountPoint((folder / "mnt").string()) {
        if (geteuid() != 0) {
            skip = "loop devices and mounts need root";
            return;
        }
        fs::create_directory(mountPoint);
        MakeFile(image, 16 << 20);
        const std::string mkfs = "mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 '" + image + "'";
        if (std::system((mkfs + " >/dev/null 2>&1").c_str()) != 0) {
            skip = "no mkfs.ext4";
            return;
        }
        loop = std::make_unique<LoopDevice>(image, 512);
        if (loop->Name().empty()) {
            skip = "no loop device could be attached here";
            return;
        }
        mounted = ::mount(loop->Path().c_str(), mountPoint.c_str(), "ext4", MS_RDONLY, "noload") == 0;
        if (!mounted) skip = "ext4 cannot be mounted here";
    }
    ~ReadOnlyExt4() {
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    std::string image, mountPoint, skip;
    std::unique_ptr<LoopDevice> loop;
    bool mounted = false;
};

// The card being scanned is pulled and comes back under another name, after another disk
// that came meanwhile; then the disk before it in the machine's list goes, which moves its
// number. A folder on the card is on the scanned disk all along, and a recovery there is
// refused before it makes anything.
TEST(ScannedDiskTest, TheCheckFollowsTheScannedCardToItsNewName) {
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    ScratchFolder dir;
    ReadOnlyExt4 card(dir.Path());
    if (!card.skip.empty()) GTEST_SKIP() << card.skip;
    const std::string system = dir / "system.img", stick = dir / "stick.img";
    MakeFile(system, 1 << 20);
    MakeFile(stick, 1 << 20);
    PluggableDisks machine;
    ASSERT_TRUE(machine.Ready());
    const PluggableDisks::Description reader{"Generic", "Card Reader", "000000000819"};
    machine.Plug("sda", system, {"ATA", "System Disk", "SYS-1"});
    machine.Plug("sdb", card.image, reader);
    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> block(1000 * 512);
    for (uint64_t s = 0; s < device->GetSectorCount(); s += 1000)
        ReadSectorsOrZero(*device, block.data(), s, std::min<uint64_t>(1000, device->GetSectorCount() - s), 512);
    ASSERT_TRUE(TargetOnScannedDisk(device.get(), card.mountPoint));

    drive->Pull(platform::ReadFault::kGone);
    machine.TakeOut("sdb");
    EXPECT_FALSE(device->ReadSectors(block.data(), 0, 8, 512));
    ASSERT_TRUE(device->HasStoppedResponding());
    machine.Plug("sdc", stick, {"Generic", "Flash Disk", "STICK-1"});
    machine.Plug("sdd", card.image, reader);

    Tree tree;
    auto runs = Runs({{2000, 2}});
    tree.Add(nullptr, "a.jpg", 700, 0x20, runs.get());
    tree.TickAll();
    std::string output;
    EXPECT_EQ(RecoverFolderToFolder(nullptr, device.get(), tree.Root(), card.mountPoint + "/DCIM", output),
              CRecoverFolderJob::kRefusedScannedDisk);
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdd"));

    machine.TakeOut("sda");
    ASSERT_NE(machine.Number("sdd"), device->GetDiskNumber());
    EXPECT_TRUE(TargetOnScannedDisk(device.get(), card.mountPoint));
    EXPECT_FALSE(TargetOnScannedDisk(device.get(), dir.Path().string()));
    EXPECT_EQ(RecoverFolderToFolder(nullptr, device.get(), tree.Root(), card.mountPoint, output),
              CRecoverFolderJob::kRefusedScannedDisk);
    EXPECT_EQ(output, "");
    // Into a folder on another disk the card is read where it is now.
    ASSERT_EQ(RecoverFolderToFolder(nullptr, device.get(), tree.Root(), dir / "elsewhere", output), 1);
    Bytes expected(700);
    std::ifstream image(card.image, std::ios::binary);
    image.seekg(2000 * 512);
    image.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size()));
    EXPECT_EQ(ReadFile(output + "/a.jpg"), expected);
}

}  // namespace
