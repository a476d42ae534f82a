#pragma once
#include <cstdint>
#include <mutex>

#include "disk/CDevice.h"

// The reads of a search for unreadable sectors, and of the look back, over a CDevice: each
// failure is checked as CDevice::CheckAnswer says, and a long run of them waited for.
class CDevice::DriveReads : public SectorSalvage::Drive {
public:
    DriveReads(CDevice& device, int bps, bool fromDrive = true) : device_(device), bps_(bps), fromDrive_(fromDrive) {}
    // From the drive itself for a search: the system reads a failing drive in pages and
    // read-ahead runs wider than asked, and a run that fails fails every sector in it,
    // readable or not.
    SectorSalvage::Attempt Read(unsigned char* out, uint64_t first, uint64_t count) override {
        return device_.ReadDrive(out, first, count, bps_, fromDrive_);
    }
    // A long run of failures is a drive that went away when it has never read anything and
    // the run is longer than a bad area is. When it has, every failure was followed by a check
    // of the drive: a run grows past kRunWithoutWait only while the last check showed that the
    // media answers, or the wait took it as failing there; else the drive is waited for.
    SectorSalvage::Outcome StillAnswering(uint64_t runSectors) override {
        constexpr uint64_t kAreaWithoutReads = uint64_t(64) << 20;
        constexpr uint64_t kRunWithoutWait = uint64_t(4) << 20;
        const uint64_t runBytes = runSectors * uint64_t(bps_);
        if (device_.m_nLastReadOffset.load() == kNoOffset)
            return runBytes < kAreaWithoutReads ? SectorSalvage::Outcome::kRead : SectorSalvage::Outcome::kGone;
        return runBytes < kRunWithoutWait || answered_ ? SectorSalvage::Outcome::kRead : AwaitAnswer();
    }
    SectorSalvage::Answer Answering() override {
        const SectorSalvage::Answer answer = device_.CheckAnswer();
        answered_ = answer == SectorSalvage::Answer::kAnswers || answer == SectorSalvage::Answer::kAnswersOnceMore;
        return answer;
    }
    SectorSalvage::Outcome AwaitAnswer() override {
        return device_.AwaitAnswer([this] { return Interrupted(); });
    }
    // The interruption set on the drive, which is told when it stops a search.
    bool Interrupted() override { return device_.InterruptionAsked(); }
    // What this or another reader found before (the search holds the drive's search lock, so
    // that nothing is added meanwhile).
    bool KnownRun(uint64_t first, uint64_t end, SectorSalvage::Run& run) override {
        const uint64_t size = uint64_t(bps_);
        uint64_t runFirst = 0, runEnd = 0;
        {
            std::lock_guard<std::mutex> guard(device_.m_AreasLock);
            if (!device_.m_Unreadable.FirstRunOverlapping(first * size, end * size, runFirst, runEnd)) return false;
        }
        run = {runFirst / size, runEnd / size + (runEnd % size != 0)};
        return true;
    }

private:
    CDevice& device_;
    int bps_;
    bool fromDrive_;
    bool answered_ = false;  // the last check found the drive answering
};
