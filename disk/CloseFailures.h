#pragma once
#include <atomic>
#include <cstdint>

// A drive's failed reads among all its reads, and whether its media was shown answering among
// them. Failures a few reads apart are close together: a worn stretch read a sector at a time.
// The media was shown answering there when a read of a place never delivered before came
// between the last two failures; and all along a row of failures one right after another (the
// sectors of one bad run read one by one) when it was so where the row began, for at most
// kRowSectors sectors: a longer row is asked for anew. Fed from several reading threads at once.
class CloseFailures {
public:
    static constexpr uint64_t kCloseReads = 256;
    static constexpr uint64_t kRowSectors = 64;

    void Reset();
    // The drive's read numbered `read` failed at byte `offset`, the failure before it having
    // been at `lastOffset` (~0: none), in sectors of `sectorBytes`; `shownRead` is the last read
    // that delivered a place never delivered before.
    void Note(uint64_t read, uint64_t offset, uint64_t lastOffset, uint64_t sectorBytes, uint64_t shownRead);
    // Whether the media was shown answering among the failures as the last one failed.
    bool MediaShown(uint64_t shownRead) const { return Between(shownRead) || inShownRow_.load(); }

private:
    // Whether a read of `shownRead` came between the last two failures, close together.
    bool Between(uint64_t shownRead) const {
        const uint64_t previous = previousRead_.load();
        return previous != 0 && shownRead > previous && lastRead_.load() - previous <= kCloseReads;
    }

    std::atomic<uint64_t> lastRead_{0};
    std::atomic<uint64_t> previousRead_{0};
    std::atomic<uint64_t> rowFirst_{0};  // the byte offset where the row of failures began
    std::atomic<bool> rowShown_{false};  // the media was shown answering there
    std::atomic<bool> inShownRow_{false};  // the last failure went on such a row
};
