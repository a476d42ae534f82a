#pragma once
#include <cstdint>
#include <string>

// Eighteen counters that the file-system controllers keep while a scan runs.
struct SearchSnapshotInfo {
    uint64_t counters[18] = {};
};

// A scan progress panel, called from the scan thread and from the tree builders.
class iSearch {
public:
    virtual ~iSearch() = default;
    virtual void UpdateProgress(uint64_t position, int force) = 0;
    // A run begins, over [minimum, maximum]: requests and timing start afresh.
    virtual void SetRange(uint64_t minimum, uint64_t maximum) = 0;
    // The same run goes on with its range ending at `maximum` (the default: the range stays).
    virtual void ResizeRange(uint64_t /*maximum*/) {}
    virtual int GetReserved() = 0;
    virtual bool IsCancelled() = 0;
    virtual int NotifyTreeBuild() = 0;
    virtual void PumpMessages() = 0;
    virtual void SetInfoText(std::string text) = 0;
    virtual bool IsPaused() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void GetSnapshot(SearchSnapshotInfo* out) = 0;
    // Copies the counters; the scan hands over counters that live only for the call.
    virtual void SetSnapshot(const SearchSnapshotInfo* snapshot) = 0;
};
