/*
 * Updates the shared failure state on each failed read: the numbers of the last two failed reads,
 * and where the current row of failures began.
 */
#include "disk/CloseFailures.h"

void CloseFailures::Reset() {
    lastRead_.store(0);
    previousRead_.store(0);
    rowFirst_.store(0);
    rowShown_.store(false);
    inShownRow_.store(false);
}

void CloseFailures::Note(uint64_t read, uint64_t offset, uint64_t lastOffset, uint64_t sectorBytes,
                         uint64_t shownRead) {
    previousRead_.store(lastRead_.exchange(read));
    // A failure continues the row when it is at the same or the next sector and within kRowSectors
    // of the row's start. With 512-byte sectors, a row spans at most 32768 bytes.
    const bool goesOn = lastOffset != ~uint64_t(0) && (offset == lastOffset || offset == lastOffset + sectorBytes) &&
                        offset - rowFirst_.load() < kRowSectors * sectorBytes;
    if (!goesOn) {
        rowFirst_.store(offset);
        rowShown_.store(Between(shownRead));
    }
    inShownRow_.store(goesOn && rowShown_.load());
}
