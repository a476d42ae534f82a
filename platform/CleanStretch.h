#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// Whether a drive reads well: from the start, and again once a clean stretch (kCleanBytes of
// reads delivered in full) has gone by since its last failed read. Reading ahead of a drive
// that reads well costs nothing; inside a bad area what was read ahead fails again, nobody
// waiting for it, and a read that meets a bad sector waits for the system to fail it page by
// page, which no Pause or Cancel cuts short. Noted and asked from any thread.
class CleanStretch {
public:
    // A few MiB: more than the runs that read between the bad sectors of a bad area.
    static constexpr uint64_t kCleanBytes = uint64_t(4) << 20;

    // A read that delivered all `bytes` asked.
    void NoteRead(uint64_t bytes);
    // A read that delivered less than asked: the stretch begins again.
    void NoteFailed();
    bool ReadsWell() const;

private:
    // Bytes delivered since the last failed read; a drive that never failed reads well.
    std::atomic<uint64_t> sinceFailure_{kCleanBytes};
};

}  // namespace platform
