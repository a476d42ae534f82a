// What a read of a block device asks of the system, seen through calls that record it: while
// the device reads well, a read of any length, from any reader, asks for its whole pieces of
// the read-ahead (the piece holding it and the next), so that the device is read in whole
// requests and nothing twice; from a failed read on, inside the bad area, no read asks for
// anything ahead; once a clean stretch has read since the last failure, reads ask again.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/CleanStretch.h"
#include "platform/DiskCalls.h"
#include "platform/LinuxDisk.h"

namespace {

constexpr uint64_t kPiece = uint64_t(128) << 10;  // a USB card reader's largest request
constexpr uint64_t kKiB = 1024, kMiB = uint64_t(1) << 20;
constexpr uint64_t kBadByte = 8 * kMiB + 5 * 512;  // one bad sector

// A device that fails every read touching its one bad sector, and keeps the pieces that reads
// asked to be read ahead.
class RecordingCalls : public platform::DiskCalls {
public:
    explicit RecordingCalls(std::vector<uint64_t>& askedPieces) : askedPieces_(askedPieces) {}
    ssize_t Read(int, void* out, size_t length, off_t offset) override {
        const uint64_t at = uint64_t(offset);
        if (at <= kBadByte && kBadByte < at + length) {
            errno = EIO;
            return -1;
        }
        std::memset(out, 0x5A, length);
        return ssize_t(length);
    }
    void Advise(int, off_t offset, off_t length, int advice) override {
        if (advice != POSIX_FADV_WILLNEED) return;
        EXPECT_EQ(uint64_t(offset) % kPiece, 0u) << "a piece at a multiple of its size";
        EXPECT_EQ(uint64_t(length), kPiece) << "a whole piece";
        askedPieces_.push_back(uint64_t(offset) / kPiece);
    }

private:
    std::vector<uint64_t>& askedPieces_;
};

struct ReadStep {
    const char* what;
    uint64_t offset;
    uint64_t length;
    bool fromDrive;
    bool delivers;
    std::vector<uint64_t> pieces;  // asked ahead, in pieces of kPiece
};

uint64_t PieceOf(uint64_t byte) { return byte / kPiece; }

// Pieces `first` to `last`, each with the one after it, as a read asks for them piece by piece.
std::vector<uint64_t> EachWithNext(uint64_t first, uint64_t last) {
    std::vector<uint64_t> pieces;
    for (uint64_t p = first; p <= last; ++p) pieces.insert(pieces.end(), {p, p + 1});
    return pieces;
}

TEST(LinuxDiskReadAheadTest, ReadsAskForTheirPiecesWhileTheDeviceReadsWellAndNotInsideABadArea) {
    static_assert(platform::CleanStretch::kCleanBytes == 4 * kMiB, "the steps below read 4 MiB cleanly");
    const uint64_t afterBad = 9 * kMiB;
    const std::vector<ReadStep> steps = {
        {"an analyser's 2 KiB read of the healthy device", kMiB + 300, 2 * kKiB, false, true,
         EachWithNext(PieceOf(kMiB), PieceOf(kMiB))},
        {"a 4 KiB read in the next piece", kMiB + kPiece + 8 * kKiB, 4 * kKiB, false, true,
         EachWithNext(PieceOf(kMiB) + 1, PieceOf(kMiB) + 1)},
        {"the scan's 500 KiB read", 2 * kMiB + 36 * kKiB, 512000, false, true,
         EachWithNext(PieceOf(2 * kMiB), PieceOf(2 * kMiB + 36 * kKiB + 512000 - 1))},
        {"a read from the drive itself asks nothing ahead", 3 * kMiB, 64 * kKiB, true, true, {}},
        {"the read that meets the bad sector", 8 * kMiB, 512000, false, false,
         EachWithNext(PieceOf(8 * kMiB), PieceOf(8 * kMiB))},
        {"a short read just past it", 8 * kMiB + 16 * kKiB, 2 * kKiB, false, true, {}},
        {"a long read 1 MiB on", afterBad, 2 * kMiB, false, true, {}},
        {"another read from the drive itself", afterBad + 2 * kMiB, kMiB, true, true, {}},
        {"a short read, 1 MiB short of a clean stretch", afterBad + 3 * kMiB, 2 * kKiB, false, true, {}},
        {"the read that completes the stretch", afterBad + 3 * kMiB + 4 * kKiB, kMiB, false, true, {}},
        {"a short read once the stretch is clean", afterBad + 5 * kMiB + 100, 2 * kKiB, false, true,
         EachWithNext(PieceOf(afterBad + 5 * kMiB), PieceOf(afterBad + 5 * kMiB))},
        {"a long read once the stretch is clean", afterBad + 6 * kMiB, 512000, false, true,
         EachWithNext(PieceOf(afterBad + 6 * kMiB), PieceOf(afterBad + 6 * kMiB + 512000 - 1))},
        {"the bad sector again, read alone", kBadByte, 512, false, false, {PieceOf(kBadByte), PieceOf(kBadByte) + 1}},
        {"a short read after the second failure", afterBad + 8 * kMiB, 2 * kKiB, false, true, {}},
        {"a long read after the second failure", afterBad + 9 * kMiB, 512000, false, true, {}},
    };

    std::vector<uint64_t> asked;
    const std::unique_ptr<platform::LinuxDisk> disk =
        platform::LinuxDisk::OverCalls(std::make_unique<RecordingCalls>(asked), size_t(kPiece));
    for (const ReadStep& step : steps) {
        SCOPED_TRACE(step.what);
        asked.clear();
        std::vector<unsigned char> buffer(step.length);
        platform::ReadFault fault = platform::ReadFault::kNone;
        const int64_t got = disk->ReadAtChecked(step.offset, buffer.data(), buffer.size(), fault, step.fromDrive);
        EXPECT_EQ(got == int64_t(step.length), step.delivers);
        EXPECT_EQ(fault == platform::ReadFault::kNone, step.delivers);
        EXPECT_EQ(asked, step.pieces);
    }
}

// The stretch itself: bytes of reads delivered in full since the last failure, from any reader.
TEST(LinuxDiskReadAheadTest, ADeviceReadsWellUntilItFailsAndAgainAfterACleanStretch) {
    platform::CleanStretch stretch;
    EXPECT_TRUE(stretch.ReadsWell()) << "a device that never failed";
    stretch.NoteFailed();
    EXPECT_FALSE(stretch.ReadsWell());
    stretch.NoteRead(platform::CleanStretch::kCleanBytes - 512);
    EXPECT_FALSE(stretch.ReadsWell());
    stretch.NoteRead(512);
    EXPECT_TRUE(stretch.ReadsWell());
    stretch.NoteRead(~uint64_t(0));
    EXPECT_TRUE(stretch.ReadsWell()) << "no wrap-around however much is read";
    stretch.NoteFailed();
    EXPECT_FALSE(stretch.ReadsWell()) << "each failure begins the stretch again";
}

}  // namespace
