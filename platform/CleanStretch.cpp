#include "platform/CleanStretch.h"

namespace platform {

void CleanStretch::NoteRead(uint64_t bytes) {
    // Saturating: a drive read for ever stays reading well.
    uint64_t now = sinceFailure_.load(std::memory_order_relaxed);
    while (now < kCleanBytes && !sinceFailure_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed)) {
    }
}

void CleanStretch::NoteFailed() { sinceFailure_.store(0, std::memory_order_relaxed); }

bool CleanStretch::ReadsWell() const { return sinceFailure_.load(std::memory_order_relaxed) >= kCleanBytes; }

}  // namespace platform
