#pragma once
// Camera cards made as a camera formats them, for tests that read a card through a failing
// drive, and a read of a card as a scan reads it, sector by sector against what the card holds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"

inline constexpr uint64_t kMiB = uint64_t(1) << 20;
inline constexpr uint64_t kSectorsPerMiB = kMiB / 512;
inline constexpr uint64_t kBootSector = 2048;     // the partition's first sector, 1 MiB in
inline constexpr uint64_t kReservedSectors = 32;  // a FAT32 volume's reserved sectors as mkfs.vfat leaves them

// A card of `megabytes` MiB as a camera formats it: a partition table made by sfdisk, with the
// disk signature every card of the camera has, and one FAT32 partition from 1 MiB on formatted
// by mkfs.vfat with its own volume serial. Past the volume's reserved sectors every sector
// holds its number and the card's seed over and over, so that no two sectors are alike, on
// this card or between two cards (what the volume holds is of no matter here). Made on first
// use and shared by the tests; not made when the tools are missing.
class CameraCard {
public:
    CameraCard(uint64_t megabytes, const std::string& serial, uint64_t seed)
        : file_(std::vector<uint8_t>{}), sectors_(megabytes * kSectorsPerMiB) {
        if (file_.Path().empty() || !Make(megabytes, serial, seed)) return;
        fd_ = ::open(file_.Path().c_str(), O_RDONLY);
    }
    ~CameraCard() {
        if (fd_ >= 0) ::close(fd_);
    }
    CameraCard(const CameraCard&) = delete;
    CameraCard& operator=(const CameraCard&) = delete;

    bool Made() const { return fd_ >= 0; }
    const std::string& Path() const { return file_.Path(); }
    uint64_t Sectors() const { return sectors_; }
    // `count` sectors from `first` as the card holds them, into `out`.
    void Read(uint64_t first, uint64_t count, uint8_t* out) const {
        size_t done = 0;
        const size_t bytes = size_t(count * 512);
        while (done < bytes) {
            const ssize_t n = ::pread(fd_, out + done, bytes - done, off_t(first * 512 + done));
            if (n <= 0) break;
            done += size_t(n);
        }
        std::memset(out + done, 0, bytes - done);
    }
    std::vector<uint8_t> Read(uint64_t first, uint64_t count) const {
        std::vector<uint8_t> bytes(size_t(count * 512));
        Read(first, count, bytes.data());
        return bytes;
    }
    // Whether sector `s` tells this card from another: not sector 0 (a camera's cards share
    // it), and not one byte over and over.
    bool Telling(uint64_t s) const {
        const std::vector<uint8_t> sector = Read(s, 1);
        return s != 0 && std::memcmp(sector.data(), sector.data() + 1, 511) != 0;
    }

private:
    bool Make(uint64_t megabytes, const std::string& serial, uint64_t seed) {
        const std::string& path = file_.Path();
        std::filesystem::resize_file(path, megabytes * kMiB);
        const std::string quiet = " >/dev/null 2>&1";
        const std::string table =
            "printf 'label: dos\\nlabel-id: 0x0c0ffee0\\nstart=2048, type=c\\n' | sfdisk -q '" + path + "'" + quiet;
        const std::string format = "mkfs.vfat -F 32 -s 1 --offset 2048 -n CARD -i " + serial + " '" + path + "' " +
                                   std::to_string((megabytes - 1) * 1024) + quiet;
        if (std::system(table.c_str()) != 0 || std::system(format.c_str()) != 0) return false;
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        std::vector<uint64_t> words(kMiB / 8);
        for (uint64_t s = kBootSector + kReservedSectors; s < sectors_;) {
            const uint64_t n = std::min(kSectorsPerMiB, sectors_ - s);
            for (uint64_t i = 0; i < n * 64; ++i)
                words[i] = (s + i / 64) * 0x9E3779B97F4A7C15ull + seed * 1000003 + i % 64;
            out.seekp(std::streamoff(s * 512));
            out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(n * 512));
            s += n;
        }
        return bool(out);
    }

    TemporaryImageFile file_;
    uint64_t sectors_;
    int fd_ = -1;
};

// The 256 MiB card the drop-outs are read on.
inline const CameraCard& LargeCard() {
    static const CameraCard card(256, "1a2b3c4d", 1);
    return card;
}

// A 64 MiB card, and another of the same camera: the same sector 0, another volume.
inline const CameraCard& SmallCard() {
    static const CameraCard card(64, "5e6f7081", 2);
    return card;
}
inline const CameraCard& OtherSmallCard() {
    static const CameraCard card(64, "92a3b4c5", 3);
    return card;
}

#define SKIP_WITHOUT(card) \
    if (!(card).Made()) GTEST_SKIP() << "no sfdisk or mkfs.vfat"

// What reads of a card delivered, sector by sector against what the card holds.
struct CardRead {
    uint64_t unreadable = 0;  // sectors the device counted unreadable
    uint64_t zeroed = 0;      // readable sectors (not zeros on the card) delivered as zeros
    uint64_t wrong = 0;       // sectors delivered otherwise, neither as the card holds them nor as zeros
    int64_t firstWrong = -1;
    bool stopped = false;  // a read reported the device stopped
};

// Reads sectors [first, end) of the card (end 0: the card's end) in reads of `chunk` sectors,
// as a scan reads it, up to the first read that reports the device stopped. A sector in `bad`
// (sorted) is due as zeros; one in `mayBeZeros` (sorted) may be zeros.
inline CardRead ReadCard(CDevice& device, const CameraCard& card, uint64_t chunk, uint64_t first = 0, uint64_t end = 0,
                  const std::vector<uint64_t>& bad = {}, const std::vector<uint64_t>& mayBeZeros = {}) {
    if (end == 0) end = card.Sectors();
    CardRead out;
    const std::vector<uint8_t> zeros(512, 0);
    std::vector<uint8_t> got(size_t(chunk * 512)), want(size_t(chunk * 512));
    for (uint64_t s = first; s < end && !out.stopped; s += chunk) {
        const uint64_t n = std::min(chunk, end - s);
        const SectorReadReport report = device.ReadSectorsReporting(got.data(), s, n, 512);
        out.unreadable += report.unreadable;
        out.stopped = report.stopped;
        if (out.stopped) break;
        card.Read(s, n, want.data());
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* g = got.data() + i * 512;
            const uint8_t* w = want.data() + i * 512;
            const bool isBad = std::binary_search(bad.begin(), bad.end(), s + i);
            if (std::memcmp(g, isBad ? zeros.data() : w, 512) == 0) continue;
            if (std::memcmp(g, zeros.data(), 512) == 0) {
                if (!std::binary_search(mayBeZeros.begin(), mayBeZeros.end(), s + i)) ++out.zeroed;
                continue;
            }
            if (out.wrong++ == 0) out.firstWrong = int64_t(s + i);
        }
    }
    return out;
}

