// Reads a healthy disk image whole, as a scan reads it, through a drive whose reads fail at
// random for a while, and counts the readable sectors that the reading keeps unreadable.
//
//   flaky_reads [--at-mib M] [--seconds S] [--one-in N] [--seeds K] [--block-sectors B] IMAGE
//
// From the first read at or past M MiB (default 64) on, for S seconds (default 2), each read
// of the drive fails as unreadable with probability 1/N (default 2), drawn from a generator
// seeded with the run's number; the drive is waited for with real sleeps, as in use. The image
// is read in reads of B sectors of 512 bytes (default 2048, the scan's block), once for each
// of K seeds (default 20), each time through a drive opened anew. For each seed one line:
//   seed=I kept_unreadable=U stopped=0|1 seconds=T failed_reads=F reads=R
// U being the sectors a second read of the whole image, after the failures ended, still
// reports unreadable (the image has none), and stopped whether the drive was taken as having
// stopped responding during the first read (it is then let read again). The last line sums up:
//   seeds=K kept_unreadable_max=U kept_unreadable_total=T stopped=S
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"
#include "platform/DiskHandle.h"

namespace {

using Clock = std::chrono::steady_clock;

// A drive whose reads fail at random during a span of time that begins at the first read
// reaching a given byte.
class FlakyDrive : public platform::DiskHandle {
public:
    FlakyDrive(std::unique_ptr<platform::DiskHandle> drive, uint64_t fromByte, std::chrono::milliseconds span,
               uint32_t oneIn, uint64_t seed)
        : drive_(std::move(drive)), fromByte_(fromByte), span_(span), oneIn_(oneIn), state_(Mix(seed)) {}

    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
        platform::ReadFault fault;
        return ReadAtChecked(offset, buffer, length, fault, false);
    }
    int64_t ReadAtChecked(uint64_t offset, void* buffer, size_t length, platform::ReadFault& fault,
                          bool fromDrive) override {
        ++reads;
        if (Fails(offset + length)) {
            ++failedReads;
            fault = platform::ReadFault::kUnreadable;
            return -1;
        }
        return drive_->ReadAtChecked(offset, buffer, length, fault, fromDrive);
    }
    bool QueryGeometry(platform::DiskGeometry& out) override { return drive_->QueryGeometry(out); }
    bool QueryLengthBytes(uint64_t& out) override { return drive_->QueryLengthBytes(out); }
    uint64_t ReadCapacity(int target) override { return drive_->ReadCapacity(target); }

    uint64_t reads = 0;
    uint64_t failedReads = 0;

private:
    bool Fails(uint64_t end) {
        const Clock::time_point now = Clock::now();
        if (!started_ && end > fromByte_) {
            started_ = true;
            until_ = now + span_;
        }
        return started_ && now < until_ && Next() % oneIn_ == 0;
    }
    // splitmix64: each seed starts from a mixed state of its own, so that two seeds never
    // draw the same numbers one step apart.
    static uint64_t Mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }

    std::unique_ptr<platform::DiskHandle> drive_;
    uint64_t fromByte_;
    std::chrono::milliseconds span_;
    uint32_t oneIn_;
    uint64_t state_;
    bool started_ = false;
    Clock::time_point until_;
};

struct Options {
    uint64_t atMiB = 64;
    double seconds = 2;
    uint32_t oneIn = 2;
    int seeds = 20;
    uint64_t blockSectors = 2048;
    std::string image;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--at-mib" && more) o.atMiB = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seconds" && more) o.seconds = std::strtod(argv[++i], nullptr);
        else if (a == "--one-in" && more) o.oneIn = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--seeds" && more) o.seeds = std::atoi(argv[++i]);
        else if (a == "--block-sectors" && more) o.blockSectors = std::strtoull(argv[++i], nullptr, 10);
        else if (!a.empty() && a[0] != '-' && o.image.empty()) o.image = a;
        else return false;
    }
    return !o.image.empty() && o.oneIn > 0 && o.seeds > 0 && o.blockSectors > 0 && o.blockSectors <= (1u << 16);
}

// The sectors of the whole device the reads report unreadable.
uint64_t ReadWhole(CDevice& device, uint64_t blockSectors) {
    std::vector<unsigned char> block(size_t(blockSectors) * 512);
    uint64_t unreadable = 0;
    const uint64_t count = device.GetSectorCount();
    for (uint64_t s = 0; s < count; s += blockSectors) {
        const uint64_t n = std::min(blockSectors, count - s);
        unreadable += device.ReadSectorsReporting(block.data(), s, n, 512).unreadable;
    }
    return unreadable;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: flaky_reads [--at-mib M] [--seconds S] [--one-in N] [--seeds K] "
                             "[--block-sectors B] IMAGE\n");
        return 2;
    }
    platform::DiskCatalog::ClearImages();
    platform::DiskCatalog::RegisterImage(o.image, 512);
    uint64_t keptMax = 0, keptTotal = 0;
    int stoppedRuns = 0;
    for (int seed = 1; seed <= o.seeds; ++seed) {
        FlakyDrive* flaky = nullptr;
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> drive, int) {
            auto wrapped = std::make_unique<FlakyDrive>(std::move(drive), o.atMiB << 20,
                                                        std::chrono::milliseconds(int64_t(o.seconds * 1000)),
                                                        o.oneIn, uint64_t(seed));
            flaky = wrapped.get();
            return std::unique_ptr<platform::DiskHandle>(std::move(wrapped));
        });
        CDevice device(0);
        const bool opened = device.Open();
        platform::DiskCatalog::SetDriveWrapper(nullptr);
        if (!opened) {
            std::fprintf(stderr, "cannot open %s\n", o.image.c_str());
            return 1;
        }
        const Clock::time_point start = Clock::now();
        ReadWhole(device, o.blockSectors);
        const bool stopped = device.HasStoppedResponding();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        device.RetryReads();
        const uint64_t kept = ReadWhole(device, o.blockSectors);
        std::printf("seed=%d kept_unreadable=%llu stopped=%d seconds=%.2f failed_reads=%llu reads=%llu\n", seed,
                    static_cast<unsigned long long>(kept), stopped ? 1 : 0, seconds,
                    static_cast<unsigned long long>(flaky->failedReads), static_cast<unsigned long long>(flaky->reads));
        keptMax = std::max(keptMax, kept);
        keptTotal += kept;
        stoppedRuns += stopped ? 1 : 0;
    }
    std::printf("seeds=%d kept_unreadable_max=%llu kept_unreadable_total=%llu stopped=%d\n", o.seeds,
                static_cast<unsigned long long>(keptMax), static_cast<unsigned long long>(keptTotal), stoppedRuns);
    return 0;
}
