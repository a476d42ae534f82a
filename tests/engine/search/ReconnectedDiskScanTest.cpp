// Whole scans of the camera card pulled out mid-scan whose old handle never reads again, as
// the kernel leaves the handle on a removed USB disk: the resumption finds the card again
// among the machine's disks, under another name, and ends as a scan of a sound card ends;
// while the card is not there the resumption pauses again and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/CBasicDevice.h"
#include "disk/CDataBase.h"
#include "disk/DiskImageFiles.h"
#include "platform/LinuxDisk.h"
#include "support/FakePanel.h"
#include "support/FullScan.h"
#include "support/PluggableDisks.h"
#include "support/TestAnswerClock.h"

namespace {

const char* const kCard = "engine/search/fixtures/fat32_card.img.gz";  // 81,920 sectors

struct ScanResult {
    std::vector<FoundHit> hits;
    std::vector<FoundCandidate> candidates;
    std::vector<std::vector<std::string>> trees;
    bool operator==(const ScanResult& o) const {
        return hits == o.hits && candidates == o.candidates && trees == o.trees;
    }
};

ScanResult Found(FullScan& scan) {
    ScanResult result{scan.Hits(), scan.Candidates(), {}};
    for (size_t i = 0; i < result.candidates.size(); ++i) result.trees.push_back(scan.OpenedTree(i));
    return result;
}

class ReconnectedDiskScanTest : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.Ready());
        ASSERT_FALSE(image.Path().empty());
        machine.Plug("sda", system.Path(), {"ATA", "System Disk", "SYS-1"});
        machine.Plug("sdb", image.Path(), kReader);
    }

    // What a scan of the card never pulled finds, through a partition window over the card as
    // a lost-files scan reads it.
    ScanResult SoundScan(unsigned processors) {
        std::unique_ptr<CDevice> sound;
        EXPECT_NE(machine.OpenBehindFaultyDisk("sdb", sound), nullptr);
        CBasicDevice window(sound.get(), 0, sound->GetSectorCount());
        FullScan scan(window, processors);
        EXPECT_EQ(scan.Run(), 1);
        return Found(scan);
    }

    const PluggableDisks::Description kReader{"Generic", "Card Reader", "000000000819"};
    PluggableDisks machine;
    TemporaryImageFile image{ReadGzFixture(kCard)};
    TemporaryImageFile system{std::vector<uint8_t>(512 * 4096, 0x11)};
};

// The scan is resumed three times: with the card out (it pauses again where it was, and the
// machine says the disk was not found), with the card back as sdc (it ends), and the whole
// result is what a scan of the card that was never pulled finds. A partition window over the
// card, as a lost-files scan reads it, goes on at the same offsets.
TEST_P(ReconnectedDiskScanTest, ThePulledCardIsFoundAgainUnderAnotherNameAndTheScanEndsAsASoundOne) {
    const unsigned processors = GetParam();
    const ScanResult expected = SoundScan(processors);
    ASSERT_FALSE(expected.hits.empty());
    ASSERT_FALSE(expected.candidates.empty());

    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
    ASSERT_NE(drive, nullptr);
    CBasicDevice window(device.get(), 0, device->GetSectorCount());
    drive->PullAtSector(30500, platform::ReadFault::kGone);
    FullScan scan(window, processors);
    ASSERT_EQ(scan.Run(), 1);
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    EXPECT_TRUE(scan.Machine().StoppedResponding());
    EXPECT_FALSE(scan.Machine().DiskNotFound());
    const uint64_t stoppedAt = db->m_nResumeBlock.load();
    EXPECT_EQ(stoppedAt, 30u);

    machine.TakeOut("sdb");
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_EQ(db->m_bScanSuspended.load(), 1);
    EXPECT_TRUE(scan.Machine().StoppedResponding());
    EXPECT_TRUE(scan.Machine().DiskNotFound());
    EXPECT_EQ(db->m_nResumeBlock.load(), stoppedAt);
    EXPECT_TRUE(device->HasStoppedResponding());

    machine.Plug("sdc", image.Path(), kReader);
    ASSERT_EQ(scan.Run(), 1);  // the old handle, never plugged back in, is let go
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_FALSE(scan.Machine().DiskNotFound());
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdc"));
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    EXPECT_EQ(Found(scan), expected);
}

// Puts `bytes` in the place of the card file `path` holds: every handle open on it reads them
// now, as a card reader's handle reads the card put into it.
void PutCard(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The scan paused by the user partway, and another card of the card's size put in its
// reader meanwhile (another camera card behind the card's sector 0): the handle the scan holds
// reads that card now. Resume does not go on with it: the scan pauses again where it was and
// says the disk was not found, having read back no more than the 17 sectors kept to tell the
// card. With the card back in its reader, Resume ends the scan as a scan never paused does;
// a scan that ended leaves the disk unread when it is asked again.
TEST_P(ReconnectedDiskScanTest, AnotherCardPutInTheReaderDuringAPauseIsNotScannedForTheCard) {
    const unsigned processors = GetParam();
    const std::vector<uint8_t> cardBytes = ReadGzFixture(kCard);
    std::vector<uint8_t> otherBytes = ReadGzFixture("engine/search/fixtures/pulled_card.img.gz");
    ASSERT_EQ(otherBytes.size(), cardBytes.size());
    std::copy(cardBytes.begin(), cardBytes.begin() + 512, otherBytes.begin());
    const ScanResult expected = SoundScan(processors);

    std::unique_ptr<CDevice> device;
    platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
    ASSERT_NE(drive, nullptr);
    CBasicDevice window(device.get(), 0, device->GetSectorCount());
    FullScan scan(window, processors);
    FakePanel pause;
    pause.pauseBeforePoll = 11;
    ASSERT_EQ(scan.Run(&pause), 1);
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_bScanSuspended.load(), 1);
    ASSERT_FALSE(scan.Machine().StoppedResponding());
    // The reading threads poll the panel too: the block paused at depends on their reads.
    const uint64_t pausedAt = db->m_nResumeBlock.load();
    ASSERT_GT(pausedAt, 0u);

    PutCard(image.Path(), otherBytes);
    for (int resume = 0; resume < 2; ++resume) {
        const uint64_t reads = drive->Reads();
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_EQ(db->m_bScanSuspended.load(), 1);
        EXPECT_TRUE(scan.Machine().StoppedResponding());
        EXPECT_TRUE(scan.Machine().DiskNotFound());
        EXPECT_EQ(db->m_nResumeBlock.load(), pausedAt);
        EXPECT_LE(drive->Reads() - reads, 17u);
    }

    PutCard(image.Path(), cardBytes);
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_EQ(db->m_bScanSuspended.load(), 0);
    EXPECT_FALSE(scan.Machine().StoppedResponding());
    EXPECT_FALSE(scan.Machine().DiskNotFound());
    EXPECT_EQ(device->GetDiskNumber(), machine.Number("sdb"));
    EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
    EXPECT_EQ(Found(scan), expected);
    const uint64_t reads = drive->Reads();
    EXPECT_TRUE(window.Reconnect());
    EXPECT_EQ(drive->Reads(), reads);
}

// The card pulled mid-scan, and another card of its size (another camera card behind the
// card's sector 0) put in its reader while the drive is waited for, at each step of the wait:
// the drive reads what the scan read before otherwise, so the scan pauses for a disk that
// stopped, with nothing of the other card scanned; Resume with it still in says the disk was
// not found; with the card back, the scan ends as a scan never pulled does.
TEST_P(ReconnectedDiskScanTest, AnotherCardPutInWhileTheDriveIsWaitedForIsNotScannedForTheCard) {
    const unsigned processors = GetParam();
    const std::vector<uint8_t> cardBytes = ReadGzFixture(kCard);
    std::vector<uint8_t> otherBytes = ReadGzFixture("engine/search/fixtures/pulled_card.img.gz");
    ASSERT_EQ(otherBytes.size(), cardBytes.size());
    std::copy(cardBytes.begin(), cardBytes.begin() + 512, otherBytes.begin());
    const TemporaryImageFile other(otherBytes);
    const ScanResult expected = SoundScan(processors);
    for (const int at : {250, 750, 1750, 3250, 5000}) {
        SCOPED_TRACE("the other card in at " + std::to_string(at) + " ms");
        std::unique_ptr<CDevice> device;
        platform::FaultyDisk* drive = machine.OpenBehindFaultyDisk("sdb", device);
        ASSERT_NE(drive, nullptr);
        TestAnswerClock clock;
        clock.OnPause([&, at](std::chrono::milliseconds waited) {
            if (waited.count() < at || !drive->Pulled()) return;
            drive->PutIn(platform::LinuxDisk::Open(other.Path()));
            machine.Plug("sdb", other.Path(), kReader);  // the reader holds the other card
        });
        CBasicDevice window(device.get(), 0, device->GetSectorCount());
        drive->PullAtSector(30500, platform::ReadFault::kUnreadable);
        FullScan scan(window, processors);
        ASSERT_EQ(scan.Run(), 1);
        CDataBase* db = CDataBase::GetInstance();
        ASSERT_EQ(db->m_bScanSuspended.load(), 1);
        EXPECT_TRUE(scan.Machine().StoppedResponding());
        const uint64_t stoppedAt = db->m_nResumeBlock.load();
        EXPECT_LE(stoppedAt, 30u);

        ASSERT_EQ(scan.Run(), 1);
        EXPECT_EQ(db->m_bScanSuspended.load(), 1);
        EXPECT_TRUE(scan.Machine().DiskNotFound());
        EXPECT_EQ(db->m_nResumeBlock.load(), stoppedAt);

        drive->PutIn(nullptr);
        machine.Plug("sdb", image.Path(), kReader);
        ASSERT_EQ(scan.Run(), 1);
        EXPECT_EQ(db->m_bScanSuspended.load(), 0);
        EXPECT_FALSE(scan.Machine().DiskNotFound());
        EXPECT_EQ(scan.Machine().UnreadableSectors(), 0u);
        EXPECT_EQ(Found(scan), expected);
    }
}

// A scan paused by the user and given up, and another card put in the reader: a new scan of the
// reader is not a resumption, and scans that card.
TEST_P(ReconnectedDiskScanTest, ANewScanAfterAPausedOneIsGivenUpScansTheCardInTheReader) {
    std::vector<uint8_t> otherBytes = ReadGzFixture("engine/search/fixtures/pulled_card.img.gz");
    std::unique_ptr<CDevice> device;
    ASSERT_NE(machine.OpenBehindFaultyDisk("sdb", device), nullptr);
    CBasicDevice window(device.get(), 0, device->GetSectorCount());
    {
        FullScan paused(window, GetParam());
        FakePanel pause;
        pause.pauseBeforePoll = 11;
        ASSERT_EQ(paused.Run(&pause), 1);
        ASSERT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 1);
    }
    PutCard(image.Path(), otherBytes);
    FullScan scan(window, GetParam());  // the paused scan's state is given up
    ASSERT_EQ(scan.Run(), 1);
    EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended.load(), 0);
    EXPECT_FALSE(scan.Machine().DiskNotFound());
    EXPECT_FALSE(scan.Hits().empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, ReconnectedDiskScanTest, ::testing::Values(1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "On" + std::to_string(info.param) + "Processors";
                         });

}  // namespace
