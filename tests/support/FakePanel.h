#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/search/iSearch.h"

// A scan progress panel for tests: pauses or cancels when the scan is about to read a
// given block (counted from the first block of this run).
class FakePanel : public iSearch {
public:
    void UpdateProgress(uint64_t position, int) override { progress.push_back(position); }
    void SetRange(uint64_t minimum, uint64_t maximum) override {
        rangeMin = minimum;
        rangeMax = maximum;
    }
    int GetReserved() override { return 0; }
    bool IsCancelled() override { return polls - 1 == cancelBeforePoll; }
    int NotifyTreeBuild() override { return 0; }
    void PumpMessages() override {}
    void SetInfoText(std::string text) override { infoText = text; }
    bool IsPaused() override { return ++polls - 1 == pauseBeforePoll; }
    void SetPaused(bool p) override { setPausedCalls.push_back(p); }
    void GetSnapshot(SearchSnapshotInfo*) override {}
    void SetSnapshot(const SearchSnapshotInfo*) override { ++snapshots; }

    int64_t pauseBeforePoll = -1;   // IsPaused answers true on this poll (0 = before the first block)
    int64_t cancelBeforePoll = -1;  // IsCancelled answers true on this poll
    int64_t polls = 0;
    std::vector<uint64_t> progress;
    std::vector<bool> setPausedCalls;
    uint64_t rangeMin = 0, rangeMax = 0;
    int snapshots = 0;
    std::string infoText;
};
