#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "disk/SectorRange.h"

class ReadInterruption;

// What became of the sectors of one read that did not all come back.
struct SectorReadReport {
    uint64_t unreadable = 0;  // sectors the disk could not read: zeros in the buffer
    bool stopped = false;     // the disk stopped responding: what it did not deliver is zeros
    bool Complete() const { return unreadable == 0 && !stopped; }
    SectorReadReport& operator+=(const SectorReadReport& other) {
        unreadable += other.unreadable;
        stopped = stopped || other.stopped;
        return *this;
    }
};

// A numbered run of whole sectors that can be read. Every reader of a disk, a partition,
// a volume or a cache goes through this interface; nothing writes through it.
class IDevice {
public:
    virtual ~IDevice() = default;
    // Fills `buffer` (at least count x bytesPerSector bytes) with `count` sectors from `firstSector`.
    // True when the device delivered them.
    virtual bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) = 0;
    virtual uint64_t GetSectorCount() = 0;
    // True when two threads may read at the same time; otherwise reads must come one at a time.
    virtual bool ReadsConcurrently() { return false; }
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // The sector `firstSector` where the device already holds it in memory, with `count` set
    // to the sectors held from it on: the same bytes ReadSectors would deliver, without a copy.
    // Null when the device holds no such sector (the default).
    virtual const unsigned char* HeldSectors(uint64_t /*firstSector*/, int /*bytesPerSector*/, uint64_t& count) {
        count = 0;
        return nullptr;
    }

    // Reads as ReadSectors does, but a sector that cannot be read never costs the others:
    // every sector the device can deliver is delivered, every one it cannot is zeros and
    // counted. A device over another passes this on, so that the disk at the bottom, which
    // remembers where it cannot read, finds the unreadable sectors with few reads. The
    // default, for devices of their own, looks for them by reading the failed range in halves.
    virtual SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                                  int bytesPerSector);
    // The return pass of the disk under this device, once a scan has read every block: the
    // sectors it counted unreadable without a read of their own are read again, and those that
    // read are named in `read` (in sectors of `bytesPerSector`, on this device), to be read and
    // looked at again. Stopped when the disk stopped responding meanwhile, or the reads were
    // interrupted: a resumed scan runs it again. `settled` (may be empty) is told, as each
    // stretch is settled, how many of its sectors (of `bytesPerSector`) were not found readable:
    // with `read`, they make up GuessedSectors. The default has nothing to read again.
    using PassSettled = std::function<void(uint64_t sectors)>;
    virtual SectorReadReport ReadGuessedAgain(int /*bytesPerSector*/, std::vector<SectorRange>& read,
                                              const PassSettled& /*settled*/) {
        read.clear();
        return {};
    }
    // The sectors (of `bytesPerSector`, rounded up) that the return pass has still to read
    // again: what it costs, for the scan's progress. The default has none.
    virtual uint64_t GuessedSectors(int /*bytesPerSector*/) { return 0; }
    // True once the disk under this device stopped responding; its reads then fail at once,
    // delivering zeros, until RetryReads.
    virtual bool HasStoppedResponding() { return false; }
    // Lets a disk that stopped responding be asked again, as when the user resumes.
    virtual void RetryReads() {}
    // While set, the disk under this device asks its drive nothing more once `interruption`
    // asks it to stop: a read in flight ends as the drive answers it, and no read begins
    // after it, on any thread, a search for unreadable sectors included. A read it stops
    // reports the disk as stopped, and HasStoppedResponding is true, until it is set again
    // (null: none).
    virtual void SetReadInterruption(std::shared_ptr<ReadInterruption> /*interruption*/) {}
    // Tells the disk under this device that the work reading it is paused (a scan paused, by
    // the user or for a disk that stopped) or goes on. While paused, the disk may be swapped
    // for another in its reader: every Reconnect then reads back what was read from it first.
    virtual void SetPaused(bool /*paused*/) {}
    // Asks a disk that stopped responding again, as RetryReads does, once it is found again:
    // a disk whose old connection reads no more (it was pulled out and came back as a new
    // device) is looked for among the machine's disks and reopened in its place. False when
    // the disk stopped responding and is not there; it then stays stopped. Looking may wait
    // for the system: never on the UI thread.
    virtual bool Reconnect() {
        RetryReads();
        return true;
    }
    // For work that reads beside a scan (thumbnails): whether the disk under this device may be
    // read now as the disk it was. True at once while it is neither paused nor stopped; while
    // paused, Reconnect's check, made once per pause and its answer kept until the pause ends;
    // after a stop, Reconnect. Never on the UI thread.
    virtual bool ConfirmDisk() { return Reconnect(); }
};

// Reads `count` sectors with ReadSectorsReporting: a failed read never hands on stale bytes.
// Returns true when every sector was read; `unreadable`, when given, grows by the number of
// sectors zero-filled because they could not be read.
bool ReadSectorsOrZero(IDevice& device, void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector,
                       uint64_t* unreadable = nullptr);
