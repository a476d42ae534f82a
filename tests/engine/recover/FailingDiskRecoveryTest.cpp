// Recovery from a disk that fails as a damaged or unplugged one does, read as the program
// reads a real disk (CDevice over an image with a FaultyDisk in front): a file crossing an
// unreadable area is written whole with zeros there, counted and listed in the "Recovered
// Files" folder; a disk that stops responding ends the file being written, which is removed,
// and the job, keeping the files written before; a disk that stopped before is asked again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/FakePanel.h"
#include "platform/LinuxDisk.h"
#include "support/FaultyImageDrive.h"
#include "support/FullScan.h"
#include "support/ReachingWindow.h"
#include "support/MemoryDevice.h"

using namespace recover_test;
namespace fs = std::filesystem;
using Status = RecoverFolderResult::Status;
using platform::ReadFault;

namespace {

class FailingDiskRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDataBase::GetInstance()->m_nBytesPerSector = 512;
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(source.Bytes().data()), std::streamsize(source.Bytes().size()));
    }

    // `size` bytes of the image from sector `first`, with the sectors of `zeroed` (first
    // sector and count, in sectors from `first`) as zeros.
    Bytes Source(uint64_t first, size_t size, std::pair<uint64_t, uint64_t> zeroed = {0, 0}) {
        const auto begin = source.Bytes().begin() + std::ptrdiff_t(first * 512);
        Bytes bytes(begin, begin + std::ptrdiff_t(size));
        std::fill(bytes.begin() + std::ptrdiff_t(zeroed.first * 512),
                  bytes.begin() + std::ptrdiff_t((zeroed.first + zeroed.second) * 512), 0);
        return bytes;
    }

    static size_t Count(const RecordingCallback& callback, const std::string& call) {
        return size_t(std::count(callback.calls.begin(), callback.calls.end(), call));
    }

    // Reads the drive's sector 0, as the list of disks reads it, and then pulls the drive out
    // and reads it once, so that it is known to have stopped responding. What was read tells
    // the disk when it is asked again: a disk that read nothing is never taken again.
    static void PullAndRead(FaultyImageDrive& drive) {
        Bytes sector(512);
        ASSERT_TRUE(drive.device.ReadSectors(sector.data(), 0, 1, 512));
        drive.Disk().Pull(ReadFault::kGone);
        EXPECT_FALSE(drive.device.ReadSectors(sector.data(), 100, 1, 512));
        ASSERT_TRUE(drive.device.HasStoppedResponding());
    }

    MemoryDevice source{4000};  // the pattern the image holds
    ScratchFolder dir;
    const std::string image = dir / "disk.img";
    ScratchFolder target;
    Tree tree;
};

// The files a job wrote with unreadable sectors, as "path sectors".
std::vector<std::string> Unreadable(const RecoverFolderResult& outcome) {
    std::vector<std::string> out;
    for (const RecoverFolderResult::UnreadableFile& file : outcome.unreadableFiles)
        out.push_back(file.path + " " + std::to_string(file.sectors));
    return out;
}

// The file being written ends where the disk stopped: what came before is in it, nothing of
// what the disk no longer gave, and it is neither counted as written nor as unreadable.
TEST_F(FailingDiskRecoveryTest, TheWriterEndsAFileWhereTheDiskStoppedResponding) {
    struct Case {
        const char* name;
        uint16_t attributes;
        std::vector<std::pair<int64_t, uint64_t>> runs;
        uint64_t size;
        uint64_t pullAt;
        uint64_t writtenBefore;  // bytes of the file from its first sector that were written
    };
    const Case cases[] = {
        // Reads of 128 sectors: the second one reaches the pulled sector.
        {"plain.bin", 0x20, {{1000, 1000}}, 200000, 1200, 65536},
        // Two plain units of 16 clusters in a compressed file: the second one is cut.
        {"compressed.bin", 0x800, {{200, 16}, {216, 16}}, 16384, 220, 8192},
    };
    for (const ReadFault fault : {ReadFault::kGone, ReadFault::kUnreadable}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fault == ReadFault::kGone ? " gone" : " failing"));
            FaultyImageDrive drive(image);
            ASSERT_TRUE(drive.Opened());
            drive.Disk().PullAtSector(c.pullAt, fault);
            auto runs = Runs(c.runs);
            CNode* file = tree.Add(nullptr, c.name, c.size, c.attributes, runs.get());
            RecordingCallback callback;
            CFileRecoverWriter writer(&callback, &drive.device);
            const std::string path = target / c.name;
            EXPECT_EQ(writer.WriteFoundFile(file, path), CFileRecoverWriter::kDeviceStopped);
            EXPECT_TRUE(drive.device.HasStoppedResponding());
            EXPECT_TRUE(ReadFile(path) == Source(uint64_t(c.runs[0].first), c.writtenBefore));
            EXPECT_EQ(Count(callback, "FilesDone 1"), 0u);
            EXPECT_TRUE(std::none_of(callback.calls.begin(), callback.calls.end(),
                                     [](const std::string& call) { return call.rfind("UnreadableSectors", 0) == 0; }));
        }
    }
}

TEST_F(FailingDiskRecoveryTest, FilesCrossingUnreadableAreasAreWrittenWholeWithZerosCountedAndListed) {
    auto damagedRuns = Runs({{100, 40}});
    auto photoRuns = Runs({{600, 30}});
    auto wholeRuns = Runs({{400, 20}});
    tree.Add(nullptr, "whole.jpg", 10000, 0x20, wholeRuns.get());
    tree.Add(nullptr, "damaged.jpg", 20000, 0x20, damagedRuns.get());
    CNode* dcim = tree.Add(nullptr, "DCIM", 0, 0x10);
    tree.Add(dcim, "IMG_0001.JPG", 15000, 0x20, photoRuns.get());
    tree.TickAll();
    FaultyImageDrive drive(image, {{110, 5}, {620, 1}});
    ASSERT_TRUE(drive.Opened());
    RecordingCallback callback;
    const RecoverFolderResult outcome = RecoverFolder(&callback, &drive.device, tree.Root(), target.Path().string());

    ASSERT_EQ(outcome.status, Status::kRecovered);
    EXPECT_EQ(outcome.writtenFiles, 3);
    const std::string out = outcome.outputPath;
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"DCIM/", "DCIM/IMG_0001.JPG", "damaged.jpg", "whole.jpg",
                                                      "Unreadable Files.txt"}));
    EXPECT_TRUE(ReadFile(out + "/damaged.jpg") == Source(100, 20000, {10, 5}));
    EXPECT_TRUE(ReadFile(out + "/DCIM/IMG_0001.JPG") == Source(600, 15000, {20, 1}));
    EXPECT_TRUE(ReadFile(out + "/whole.jpg") == Source(400, 10000));
    // Walked newest first: the folder, then the damaged file.
    EXPECT_EQ(Unreadable(outcome), (std::vector<std::string>{"DCIM/IMG_0001.JPG 1", "damaged.jpg 5"}));
    EXPECT_EQ(outcome.unreadableListPath, out + "/Unreadable Files.txt");
    const Bytes list = ReadFile(outcome.unreadableListPath);
    EXPECT_EQ(std::string(list.begin(), list.end()),
              "DCIM/IMG_0001.JPG\t1 unreadable sector (512 bytes)\n"
              "damaged.jpg\t5 unreadable sectors (2560 bytes)\n");
    // Told once per damaged file, between its name and its end.
    const auto at = [&](const std::string& call) {
        return std::find(callback.calls.begin(), callback.calls.end(), call) - callback.calls.begin();
    };
    EXPECT_EQ(Count(callback, "UnreadableSectors 5"), 1u);
    EXPECT_EQ(Count(callback, "UnreadableSectors 1"), 1u);
    EXPECT_LT(at("SetCurrentFile damaged.jpg"), at("UnreadableSectors 5"));
    EXPECT_LT(at("UnreadableSectors 5"), at("SetCurrentFile whole.jpg"));
    EXPECT_EQ(Count(callback, "FilesDone 1"), 3u);
}

// The sectors of a file's last cluster beyond its bytes are no part of it: unreadable there,
// or past the end of the disk, they leave the file whole and unlisted.
TEST_F(FailingDiskRecoveryTest, SectorsBeyondAFilesEndAreNotCounted) {
    auto pastTheDisk = Runs({{3990, 20}});  // the disk ends after 10 of its 20 sectors
    auto badSlack = Runs({{500, 8}});
    auto badBoth = Runs({{700, 8}});
    tree.Add(nullptr, "last.jpg", 3000, 0x20, pastTheDisk.get());
    tree.Add(nullptr, "slack.jpg", 1000, 0x20, badSlack.get());
    tree.Add(nullptr, "both.jpg", 2000, 0x20, badBoth.get());
    tree.TickAll();
    FaultyImageDrive drive(image, {{505, 1}, {702, 1}, {706, 1}});
    ASSERT_TRUE(drive.Opened());
    RecordingCallback callback;
    const RecoverFolderResult outcome = RecoverFolder(&callback, &drive.device, tree.Root(), target.Path().string());
    ASSERT_EQ(outcome.status, Status::kRecovered);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/last.jpg") == Source(3990, 3000));
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/slack.jpg") == Source(500, 1000));
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/both.jpg") == Source(700, 2000, {2, 1}));
    EXPECT_EQ(Unreadable(outcome), std::vector<std::string>{"both.jpg 1"});
    EXPECT_EQ(Count(callback, "UnreadableSectors 1"), 1u);
    EXPECT_EQ(Count(callback, "FilesDone 1"), 3u);
}

// A file whose run points past the end of the disk, or at a byte offset past any disk, gets
// zeros there, counted and listed as unreadable sectors are.
TEST_F(FailingDiskRecoveryTest, SectorsPastTheDiskAreCountedUnreadable) {
    auto pastTheEnd = Runs({{4000, 4}});
    auto acrossTheEnd = Runs({{3998, 4}});
    auto pastAnyDisk = Runs({{int64_t(1) << 55, 2}});
    auto lastSectorNumber = Runs({{INT64_MAX, 1}});
    tree.Add(nullptr, "past.jpg", 2048, 0x20, pastTheEnd.get());
    tree.Add(nullptr, "across.jpg", 2048, 0x20, acrossTheEnd.get());
    tree.Add(nullptr, "huge.jpg", 1024, 0x20, pastAnyDisk.get());
    tree.Add(nullptr, "last.jpg", 512, 0x20, lastSectorNumber.get());
    tree.TickAll();
    FaultyImageDrive drive(image);
    ASSERT_TRUE(drive.Opened());
    RecordingCallback callback;
    const RecoverFolderResult outcome = RecoverFolder(&callback, &drive.device, tree.Root(), target.Path().string());
    ASSERT_EQ(outcome.status, Status::kRecovered);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/past.jpg") == Bytes(2048, 0));
    Bytes across = Source(3998, 1024);
    across.resize(2048, 0);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/across.jpg") == across);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/huge.jpg") == Bytes(1024, 0));
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/last.jpg") == Bytes(512, 0));
    std::vector<std::string> unreadable = Unreadable(outcome);
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(unreadable, (std::vector<std::string>{"across.jpg 2", "huge.jpg 2", "last.jpg 1", "past.jpg 4"}));
    EXPECT_EQ(drive.Disk().FailedReads(), 0u);
}

// The list never takes the place of a recovered file: its name is numbered as a clashing
// file's is.
TEST_F(FailingDiskRecoveryTest, AListWhoseNameIsTakenIsNumbered) {
    auto textRuns = Runs({{400, 2}});
    auto damagedRuns = Runs({{100, 4}});
    tree.Add(nullptr, "Unreadable Files.txt", 1000, 0x20, textRuns.get());
    tree.Add(nullptr, "damaged.jpg", 2048, 0x20, damagedRuns.get());
    tree.TickAll();
    FaultyImageDrive drive(image, {{101, 1}});
    ASSERT_TRUE(drive.Opened());
    const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), target.Path().string());
    ASSERT_EQ(outcome.status, Status::kRecovered);
    EXPECT_EQ(outcome.unreadableListPath, outcome.outputPath + "/Unreadable Files_000.txt");
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/Unreadable Files.txt") == Source(400, 1000));
    const Bytes list = ReadFile(outcome.unreadableListPath);
    EXPECT_EQ(std::string(list.begin(), list.end()), "damaged.jpg\t1 unreadable sector (512 bytes)\n");
}

// A disk pulled while c.jpg is written: a.jpg and b.jpg (which crosses an unreadable area)
// stay whole and listed, c.jpg is removed, d.jpg is never begun.
TEST_F(FailingDiskRecoveryTest, ADiskPulledMidRecoveryEndsTheJobAndRemovesTheFileBeingWritten) {
    auto runsA = Runs({{100, 40}});
    auto runsB = Runs({{200, 60}});
    auto runsC = Runs({{300, 200}});
    auto runsD = Runs({{600, 20}});
    tree.Add(nullptr, "d.jpg", 10000, 0x20, runsD.get());
    tree.Add(nullptr, "c.jpg", 100000, 0x20, runsC.get());
    tree.Add(nullptr, "b.jpg", 30000, 0x20, runsB.get());
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runsA.get());
    tree.TickAll();
    for (const ReadFault fault : {ReadFault::kGone, ReadFault::kUnreadable}) {
        SCOPED_TRACE(fault == ReadFault::kGone ? "gone" : "failing");
        ScratchFolder into;
        FaultyImageDrive drive(image, {{210, 2}});
        ASSERT_TRUE(drive.Opened());
        // Pulled when the recovery reaches sector 400, whatever the drive is asked besides
        // after the failed read at 210.
        ReachingWindow reaching(drive.device, 400, [&drive, fault] { drive.Disk().Pull(fault); });
        RecordingCallback callback;
        const RecoverFolderResult outcome = RecoverFolder(&callback, &reaching, tree.Root(), into.Path().string());
        const std::string out = outcome.outputPath;
        EXPECT_EQ(outcome.status, Status::kDeviceStopped);
        EXPECT_EQ(outcome.stoppedAt, out + "/c.jpg");
        EXPECT_EQ(outcome.writtenFiles, 2);
        EXPECT_EQ(outcome.failedFiles, 0);
        EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"a.jpg", "b.jpg", "Unreadable Files.txt"}));
        EXPECT_TRUE(ReadFile(out + "/a.jpg") == Source(100, 20000));
        EXPECT_TRUE(ReadFile(out + "/b.jpg") == Source(200, 30000, {10, 2}));
        EXPECT_EQ(Unreadable(outcome), std::vector<std::string>{"b.jpg 2"});
        EXPECT_EQ(Count(callback, "SetCurrentFile d.jpg"), 0u);
        // The older entry point answers the same while the disk is gone from the machine's
        // disks, another in its place (while it is listed, the recovery finds it again there:
        // ARecoveryReopensADiskBackAsANewDevice).
        const std::string other = dir / "other.img";
        std::ofstream(other, std::ios::binary) << std::string(512 * 64, 'x');
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(other, 512);
        ScratchFolder again;
        std::string output;
        EXPECT_EQ(RecoverFolderToFolder(nullptr, &drive.device, tree.Root(), again.Path().string(), output),
                  CRecoverFolderJob::kDeviceStopped);
    }
}

// A recovery ended by a pull, then started again once the disk is back in: the second writes
// every ticked file whole, the one cut by the pull included, wherever the pull came after the
// first read (a disk that never answered reads as unreadable, not as one that stopped).
TEST_F(FailingDiskRecoveryTest, ARecoveryStartedAgainAfterAPullWritesEveryFileWhole) {
    auto runsA = Runs({{100, 40}});
    auto runsB = Runs({{200, 60}});
    auto runsC = Runs({{300, 200}});
    tree.Add(nullptr, "c.jpg", 100000, 0x20, runsC.get());
    tree.Add(nullptr, "b.jpg", 30000, 0x20, runsB.get());
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runsA.get());
    tree.TickAll();
    for (const uint64_t pullAt : {uint64_t(200), uint64_t(230), uint64_t(259), uint64_t(300), uint64_t(350), uint64_t(499)}) {
        SCOPED_TRACE("pulled at sector " + std::to_string(pullAt));
        FaultyImageDrive drive(image);
        ASSERT_TRUE(drive.Opened());
        drive.Disk().PullAtSector(pullAt, ReadFault::kUnreadable);
        ScratchFolder first;
        EXPECT_EQ(RecoverFolder(nullptr, &drive.device, tree.Root(), first.Path().string()).status,
                  Status::kDeviceStopped);
        drive.Disk().PlugBackIn();
        ScratchFolder again;
        const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), again.Path().string());
        EXPECT_EQ(outcome.status, Status::kRecovered);
        EXPECT_EQ(outcome.writtenFiles, 3);
        EXPECT_TRUE(outcome.unreadableFiles.empty());
        EXPECT_TRUE(ReadFile(outcome.outputPath + "/a.jpg") == Source(100, 20000));
        EXPECT_TRUE(ReadFile(outcome.outputPath + "/b.jpg") == Source(200, 30000));
        EXPECT_TRUE(ReadFile(outcome.outputPath + "/c.jpg") == Source(300, 100000));
    }
}

// A disk that stopped responding (unplugged and plugged back in) is asked again when the
// user starts a recovery.
TEST_F(FailingDiskRecoveryTest, ARecoveryAsksADiskThatStoppedRespondingAgain) {
    auto runs = Runs({{100, 40}});
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runs.get());
    tree.TickAll();
    FaultyImageDrive drive(image);
    ASSERT_TRUE(drive.Opened());
    ASSERT_NO_FATAL_FAILURE(PullAndRead(drive));
    drive.Disk().PlugBackIn();
    const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), target.Path().string());
    EXPECT_EQ(outcome.status, Status::kRecovered);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/a.jpg") == Source(100, 20000));
    EXPECT_TRUE(outcome.unreadableListPath.empty());
    EXPECT_EQ(FilesBelow(outcome.outputPath), std::set<std::string>{"a.jpg"});
}

// A disk pulled out whose old handle never reads again, back as a new device in another place
// of the machine's disks: a new recovery finds it there, reopens it and writes the file whole.
TEST_F(FailingDiskRecoveryTest, ARecoveryReopensADiskBackAsANewDevice) {
    auto runs = Runs({{100, 40}});
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runs.get());
    tree.TickAll();
    FaultyImageDrive drive(image);
    ASSERT_TRUE(drive.Opened());
    ASSERT_NO_FATAL_FAILURE(PullAndRead(drive));
    const std::string other = dir / "other.img";
    std::ofstream(other, std::ios::binary) << std::string(512 * 64, 'x');
    platform::DiskCatalog::ClearImages();
    platform::DiskCatalog::RegisterImage(other, 512);
    platform::DiskCatalog::RegisterImage(image, 512);
    const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), target.Path().string());
    EXPECT_EQ(outcome.status, Status::kRecovered);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/a.jpg") == Source(100, 20000));
    EXPECT_EQ(drive.device.GetDiskNumber(), 1);
}

// A recovery started while the scan is paused by the user reads back first what the scan read
// from the disk: another card put in the reader meanwhile (behind the card's sector 0), which
// the handle reads now, is not recovered from; the card back in, the file is written whole.
TEST_F(FailingDiskRecoveryTest, ARecoveryDuringAPauseWritesNothingOfAnotherCardInTheReader) {
    auto runs = Runs({{100, 40}});
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runs.get());
    tree.TickAll();
    FaultyImageDrive drive(image);
    ASSERT_TRUE(drive.Opened());
    {
        FullScan scan(drive.device, 1);
        FakePanel pause;
        pause.pauseBeforePoll = 2;
        ASSERT_EQ(scan.Run(&pause), 1);
        ASSERT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 1);
    }
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    Bytes other = source.Bytes();
    for (size_t i = 512; i < other.size(); ++i) other[i] ^= 0x5A;
    auto putCard = [this](const Bytes& bytes) {
        std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };

    putCard(other);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ScratchFolder into;
        const RecoverFolderResult refused = RecoverFolder(nullptr, &drive.device, tree.Root(), into.Path().string());
        EXPECT_EQ(refused.status, Status::kDeviceStopped);
        EXPECT_EQ(refused.writtenFiles, 0);
        ASSERT_FALSE(refused.outputPath.empty());
        EXPECT_TRUE(FilesBelow(refused.outputPath).empty());
    }

    putCard(source.Bytes());
    const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), target.Path().string());
    EXPECT_EQ(outcome.status, Status::kRecovered);
    EXPECT_TRUE(ReadFile(outcome.outputPath + "/a.jpg") == Source(100, 20000));
}

// The card pulled while a file is recovered, after its scan, and another card put in the reader
// while the drive is waited for, at each step of the wait: the drive reads what the scan read
// otherwise, so it is another disk, and the file being written is removed with nothing of that
// card in it. With the card back, the recovery writes the file whole.
TEST_F(FailingDiskRecoveryTest, AnotherCardPutInWhileTheDriveIsWaitedForIsNotRecoveredFrom) {
    auto runs = Runs({{100, 40}});
    tree.Add(nullptr, "a.jpg", 20000, 0x20, runs.get());
    tree.TickAll();
    Bytes other = source.Bytes();
    for (size_t i = 512; i < other.size(); ++i) other[i] ^= 0x5A;
    const std::string otherImage = dir / "other.img";
    {
        std::ofstream out(otherImage, std::ios::binary);
        out.write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
    }
    for (const int at : {250, 750, 1750, 3250, 5000}) {
        SCOPED_TRACE("the other card in at " + std::to_string(at) + " ms");
        FaultyImageDrive drive(image);
        ASSERT_TRUE(drive.Opened());
        Bytes scanned(4000 * 512);  // the scan read the card before
        ASSERT_TRUE(drive.device.ReadSectors(scanned.data(), 0, 4000, 512));
        drive.Disk().PullAtSector(120, ReadFault::kUnreadable);
        drive.Clock().OnPause([&](std::chrono::milliseconds waited) {
            if (waited.count() >= at && drive.Disk().Pulled())
                drive.Disk().PutIn(platform::LinuxDisk::Open(otherImage));
        });
        ScratchFolder into;
        const RecoverFolderResult refused = RecoverFolder(nullptr, &drive.device, tree.Root(), into.Path().string());
        EXPECT_EQ(refused.status, Status::kDeviceStopped);
        EXPECT_EQ(refused.writtenFiles, 0);
        EXPECT_TRUE(FilesBelow(refused.outputPath).empty());

        drive.Disk().PutIn(nullptr);
        const RecoverFolderResult outcome = RecoverFolder(nullptr, &drive.device, tree.Root(), into.Path().string());
        EXPECT_EQ(outcome.status, Status::kRecovered);
        EXPECT_TRUE(ReadFile(outcome.outputPath + "/a.jpg") == Source(100, 20000));
    }
}

}  // namespace
