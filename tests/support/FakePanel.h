#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/search/iSearch.h"

// A scan progress panel for tests: pauses or cancels at a given poll of the scan (0 = before
// the first block of this run), and stays paused or cancelled from then on, as a panel whose
// button was pressed does. The threads that read the disk poll it too.
class FakePanel : public iSearch {
public:
    void UpdateProgress(uint64_t position, int) override { progress.push_back(position); }
    void SetRange(uint64_t minimum, uint64_t maximum) override {
        rangeMin = minimum;
        rangeMax = maximum;
    }
    void ResizeRange(uint64_t maximum) override {
        rangeMax = maximum;
        resizedTo.push_back(maximum);
    }
    int GetReserved() override { return 0; }
    bool IsCancelled() override { return Pressed(cancelBeforePoll, cancelled); }
    int NotifyTreeBuild() override { return 0; }
    void PumpMessages() override {}
    void SetInfoText(std::string text) override { infoText = text; }
    bool IsPaused() override {
        ++polls;
        return Pressed(pauseBeforePoll, paused);
    }
    void SetPaused(bool p) override { setPausedCalls.push_back(p); }
    void GetSnapshot(SearchSnapshotInfo*) override {}
    void SetSnapshot(const SearchSnapshotInfo*) override { ++snapshots; }

    int64_t pauseBeforePoll = -1;   // IsPaused answers true from this poll on (0 = before the first block)
    int64_t cancelBeforePoll = -1;  // IsCancelled answers true from this poll on
    std::atomic<int64_t> polls{0};
    std::vector<uint64_t> progress;
    std::vector<uint64_t> resizedTo;  // the ranges' ends the run went on with
    std::vector<bool> setPausedCalls;
    uint64_t rangeMin = 0, rangeMax = 0;
    int snapshots = 0;
    std::string infoText;

private:
    bool Pressed(int64_t atPoll, std::atomic<bool>& latch) {
        if (atPoll >= 0 && polls.load() - 1 >= atPoll) latch.store(true);
        return latch.load();
    }
    std::atomic<bool> paused{false}, cancelled{false};
};
