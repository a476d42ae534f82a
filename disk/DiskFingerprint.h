#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/DiskHandle.h"

class DriveDeliveries;

// What was read from one disk, kept to tell that disk again once it went away and something
// came back: its sector 0 whole, partition table included, and one sector read in each of a
// few equal stretches of the disk, one that holds more than one byte value over and over
// when the stretch delivered such a sector. Two cards in one reader look alike, and a camera
// card's sector 0 is zeros apart from its table: what the scan read further on tells them
// apart. Besides, up to kOpenedSectors sectors read when the drive was opened (its partitions'
// boot sectors and their neighbours, the disk's last sectors) that are not one byte repeated:
// from the first read on, a few of them tell the disk, far apart, where one may be weak. At
// most 1 + kStretches + kOpenedSectors sectors are kept. Fed from several reading threads at once.
class DiskFingerprint {
public:
    static constexpr uint64_t kStretches = 16;
    static constexpr uint64_t kOpenedSectors = 8;

    // Forgets what was kept: the disk now has `sectorCount` sectors of `sectorSize` bytes.
    void Reset(uint64_t sectorCount, int sectorSize);
    // Looks at `length` bytes the disk delivered from byte `offset` on, and keeps the whole
    // sectors among them that it wants.
    void Keep(uint64_t offset, const unsigned char* bytes, uint64_t length);
    // Looks at `length` bytes read from byte `offset` on when the drive was opened, and keeps
    // those of its whole sectors that are not one byte repeated, while fewer than
    // kOpenedSectors such are kept.
    void KeepOpened(uint64_t offset, const unsigned char* bytes, uint64_t length);
    // The byte offsets of the sectors kept, each once, in order.
    std::vector<uint64_t> KeptOffsets() const;
    // Sector 0 as it was first read; false when it has not been.
    bool FirstSector(std::vector<unsigned char>& out) const;
    // Whether `drive` is this disk, by the kept sectors read back from the drive itself and
    // not from what the system cached of it. A kept sector that reads and differs makes it
    // another disk; one that cannot be read (a weak sector of failing media) counts neither
    // way. It is this disk when none differs and enough read as kept to tell it: every one,
    // or at least half of them with one besides sector 0 that is not one byte repeated (a
    // camera card's sector 0 and its blank sectors look like any other card's). With nothing
    // kept, or nothing read back, nothing shows that a drive is this disk: false. At most one
    // read per kept sector; stops once the answer is known.
    bool ReadBackFrom(platform::DiskHandle& drive) const;
    // True when nothing is kept: nothing has been read since the last Reset.
    bool Empty() const;

    // How a drive answered AskDrive.
    enum class Answer {
        kThisDisk,               // it read kept sectors as kept, and its media answers
        kThisDiskAfterAFailure,  // it did, after failing one (weak, or the end of a drop-out)
        kThisDiskUnproven,       // it read kept sectors as kept, but no place it cannot be holding:
                                 // its own cache may be answering while its media reads nothing
        kAnotherDisk,            // a kept sector read otherwise: another disk is in the reader
        kNone,                   // it did not read them: it dropped out, or is gone
    };
    // How many places the drive cannot be holding (DriveDeliveries::ProofPlaces) an ask may read
    // to show that its media answers: places delivered whole long ago, known readable, and
    // places never delivered, any of which may be a bad sector.
    // `shown`: the reader's own reads showed the media answering right before the failed
    // read, among failures close together: kept sectors read as kept then show it still does.
    struct MediaAsks {
        size_t known;
        size_t unknown;
        bool shown;
    };
    // Right after a failed read.
    static constexpr MediaAsks kAfterAFailure{2, 4, false};
    // Right after a failed read among failures close together, the media shown answering
    // between them by reads of places never delivered before: the row of kept sectors alone,
    // the places only where kept sectors fail one after another.
    static constexpr MediaAsks kAmongCloseFailures{2, 4, true};
    // Right after a failed read in a search during which a wait showed the media answering: one
    // place never delivered at most, since the search's failures then count on the wait's word.
    static constexpr MediaAsks kAfterAWaitInTheSearch{2, 1, false};
    // At each step of the wait for a drive that did not answer.
    static constexpr MediaAsks kDuringTheWait{1, 1, false};
    // Once the wait found the media failing wherever it was asked while the drive answered:
    // only places known readable, which cost a sound drive no failed read.
    static constexpr MediaAsks kKnownPlacesOnly{2, 0, false};

    // Asks `drive` itself, past the system's cache, whether it still answers as this disk,
    // after a read that failed. A failing drive may fail a readable sector for a moment, may
    // answer what it delivered lately from its own cache while it reads nothing else, and may be
    // another card put in its reader. So:
    // - Kept sectors are asked (AskOrder), two in a row read as kept, one of them telling where
    //   any is kept: the drive answers as this disk. A kept sector read otherwise makes it
    //   another disk at once. Kept sectors that fail are passed over; after kFailedAsks failures
    //   in a row of sectors that never failed before, or kMostFailedInARow of any, one place the
    //   drive cannot be holding is read: when it reads, the drive answers and the kept sectors
    //   are asked on; when not, it has not answered. So has it after kMostAsks kept sectors, or
    //   once it says it is gone. Every kept sector that fails counts one failure more whatever
    //   the answer, so that weak ones go after the others from then on.
    // - What proves that its media answers, and not only its cache: a read of a kept sector it
    //   cannot be holding, or the reader's own reads (`asks.shown`: then the sector delivered
    //   last, `nearOffset`, read right after a kept one makes the row), or else, after the row,
    //   of a place it cannot be holding (`asks` of them at most, those delivered long ago
    //   first). A place never read that fails proves
    //   nothing either way (it may be a bad sector): the next is asked, once two kept sectors
    //   have read again. Where none reads, the answer is kThisDiskUnproven (kNone when a kept
    //   sector failed on the way), and the caller's wait decides. Where the drive may hold
    //   every place, kept sectors read as kept show as much as anything can.
    // The reads that deliver are noted in `deliveries`. With nothing kept, nothing tells:
    // kThisDisk.
    Answer AskDrive(platform::DiskHandle& drive, uint64_t nearOffset, DriveDeliveries& deliveries,
                    MediaAsks asks = kAfterAFailure);

    static constexpr size_t kEqualInARow = 2;
    static constexpr size_t kFailedAsks = 2;
    static constexpr size_t kMostAsks = 8;
    static constexpr size_t kMostFailedInARow = 4;
    // Kept sectors this close to where the drive reads now may be in its own cache.
    static constexpr uint64_t kNearBytes = uint64_t(32) << 20;

private:
    struct Kept {
        uint64_t offset = 0;
        std::vector<unsigned char> bytes;  // empty: none kept
        uint64_t asked = 0;                // the AskDrive that last read it (0: none)
        uint32_t failures = 0;             // the asks it failed in
    };
    // A kept sector to ask, copied out of its slot.
    struct Candidate {
        size_t slot = 0;
        uint64_t offset = 0;
        std::vector<unsigned char> bytes;
        bool telling = false;
        bool held = false;      // the drive may hold it in its cache
        uint32_t failures = 0;  // the asks it failed in before
    };

    // Slot 0 holds sector 0, slot 1 + i a sector of stretch i, the slots after those the
    // sectors read when the drive was opened.
    bool Settled(uint64_t slot) const { return (settled_.load(std::memory_order_acquire) >> slot) & 1u; }
    void Store(uint64_t slot, uint64_t sector, const unsigned char* bytes, bool telling);
    // The kept sectors in the order AskDrive asks them, each offset once; `turn` is set to the
    // number of this ask.
    std::vector<Candidate> AskOrder(uint64_t nearOffset, const DriveDeliveries& deliveries, uint64_t& turn);
    // Notes that the slots in `asked` were asked at `turn`, those in `failed` failing.
    void NoteAsked(uint64_t turn, const std::vector<size_t>& asked, const std::vector<size_t>& failed);
    // Reads the sector at byte `place` alone, past every cache: true when it read, noted in
    // `deliveries` either way; `gone` set when the drive says it is gone.
    bool ReadPlace(platform::DiskHandle& drive, DriveDeliveries& deliveries, uint64_t place, bool& gone) const;
    class MediaProof;
    struct KeptRow;
    // Asks the kept sectors in `order`, as AskDrive says.
    Answer AskKept(platform::DiskHandle& drive, const std::vector<Candidate>& order, DriveDeliveries& deliveries,
                   MediaProof& media, MediaAsks asks, uint64_t nearOffset, std::vector<size_t>& asked,
                   std::vector<size_t>& failed);

    uint64_t sectorCount_ = 0;
    uint64_t sectorSize_ = 0;
    uint64_t stretchSectors_ = 1;
    // A slot's bit is set once it holds what it keeps for good (sector 0, or a telling sector).
    std::atomic<uint32_t> settled_{0};
    mutable std::mutex lock_;  // guards kept_
    std::vector<Kept> kept_;
    uint64_t asks_ = 0;  // AskDrive calls since the last Reset
};
