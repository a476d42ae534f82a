// Scans a disk-image file with the search machine and reports how fast it went.
//
//   scan_image [--sector-size 512|4096] [--controllers none|LIST] [--list-hits] [--list-candidates]
//              [--list-tree I] [--recover DIR] [--list-devices] [--device I] [--dump-device I]
//              [--save-state FILE | --load-state FILE] [--unreadable FIRST:COUNT]... [--unreadable-every N]
//              [--worn-runs N:M[:FROM]] [--unreadable-one-in K[:FROM]]
//              [--stop-at SECTOR [--stop-fault eio|gone] [--back-after-ms N]] [--failed-read-delay-ms D]
//              [--kernel-like] [--stop-on-signal] [--test-clock]
//              IMAGE...
//
// LIST is a comma-separated choice out of fat,exfat,ntfs,raw; by default every controller that
// exists runs, in the order the device-list page adds them. --list-hits prints one line per
// carved hit, in the order found:
//   hit first_sector=N size=B type=T
// --list-candidates prints one line per candidate partition, in rank order:
//   candidate index=I fs=NTFS|FAT12|FAT16|FAT32|exFAT|RAW start_sector=S sectors=N score=X flags=0x.. label="..."
// --list-tree I opens candidate I as the select-partition page does and prints one line per
// file and folder of its tree, depth first in tree order:
//   entry path="/a/b.jpg" size=N deleted=0|1 dir=0|1 overwritten=0|1 cut=0|1
// overwritten=1 for a deleted file some of whose clusters are in use again, cut=1 for a file
// whose cluster chain was cut (it looped or left the volume).
// --recover DIR builds the result as the device-list page does (the carved-files tree and the
// tree of every candidate, or only the one --list-tree opened, under a result root), ticks
// everything and recovers it into a new "Recovered Files" folder in DIR (refused when DIR
// lies on the disk scanned), then prints
//   recovered_bytes=B recover_seconds=S recover_mb_per_s=X
//   unreadable_files=N failed_files=F unreadable_sectors=Z
// N counting the files written with zeros where their sectors could not be read, F the ticked
// files that could not be written (removed again; the recovery goes on), Z the sectors written
// as zeros in all; the list of those files is "Unreadable Files.txt" in the "Recovered Files"
// folder. A target that runs out of room (full disk, quota, file-size limit), or a disk that
// stops responding, ends the recovery: the file being written is removed, the reason and the number of files written go
// to standard error and scan_image exits with 1; so does a target folder that is refused, with
// its reason.
// Every IMAGE stands as a physical drive, in the order given. --list-devices lists the disks
// and volumes on them, one line per row in the order the device list shows them (each disk,
// then its partitions and volumes, then its unallocated areas):
//   device index=I kind=disk|partition|whole|unallocated|dynamic start_sector=S sectors=N fs="..." label="..." name="..."
// A dynamic volume's row (listed once, under the disk of its first extent) goes on with its
// layout and its extents, each as the row index of its disk, its first sector there and its
// sector count:
//   ... layout=simple|mirror|spanned|striped|raid5 members=D:S:N,D:S:N
// --device I scans row I instead of the first image's whole disk.
// --dump-device I writes the sectors of row I to standard output and nothing else (no scan,
// no summary line), so that a volume can be compared with what another reader makes of it;
// a sector that cannot be read is written as zeros.
// --save-state FILE writes, after the scan, a new scan-state file FILE holding the result tree
// (the carved-files tree and every candidate's tree, or the one --list-tree opened), the
// candidate partitions, the controllers and the carved hits, then prints
//   state_saved bytes=B seconds=S nodes=N
// --load-state FILE reads those back instead of scanning IMAGE and goes on as if the scan had
// found them (the candidates, the opened trees and --recover read IMAGE); it prints
//   state_loaded seconds=S nodes=N
// and the summary counts no scanned bytes.
// The first image can be made to fail as a damaged or pulled drive does (a FaultyDisk stands
// in front of every drive opened; the faults are the first image's):
// --unreadable FIRST:COUNT makes COUNT sectors from sector FIRST unreadable (repeatable);
// --unreadable-every N makes sectors N, 2N, 3N and so on unreadable, one sector each (2048:
// one a MiB of 512-byte sectors);
// --worn-runs N:M[:FROM] makes the first N sectors of every M unreadable, counted from sector
// FROM (2048 unless given: 1 MiB of 512-byte sectors) to the end of the image, as on a card worn
// in runs;
// --unreadable-one-in K[:FROM] makes each sector from FROM (2048 unless given) to the end of the
// image unreadable with a chance of 1 in K, always the same ones: a sector is unreadable when
// the splitmix64 hash of its number is a multiple of K;
// --stop-at SECTOR pulls the drive at the first read that reaches SECTOR: every read fails
// from then on, as unreadable (--stop-fault eio, the default, as many readers answer once
// pulled) or as a drive that is gone (--stop-fault gone, ENODEV);
// --back-after-ms N plugs the pulled drive back in N ms after the scan paused because it
// stopped responding (or a tree's build met it), and resumes the scan (or builds the tree
// again), as the user does with Resume; a line on standard error tells how often. The seconds
// of the summary include the waits.
// --failed-read-delay-ms D makes each failed read take D ms, as a failing drive does.
// --kernel-like makes the faulty drive fail as a drive behind the system's block layer does:
// a failed read delivers nothing, and a read through the system's cache fails wherever its
// 128 KiB read-ahead unit holds a bad sector (a read from the drive itself only where its own
// range does).
// --stop-on-signal lets the scan be stopped from outside as the user does with the panel's
// buttons: SIGUSR1 presses Pause, SIGUSR2 Cancel. The scan then ends as soon as it stops, a line
// on standard error tells how long it went on after the signal, and nothing is opened, saved or
// recovered (the summary counts the bytes scanned up to the stop).
// --test-clock keeps the drive's answer waits (the pauses before a drive that stopped
// answering is taken as stopped) from sleeping: each is added to a clock of the scan's own
// instead, and the line before the last one is
//   waited_ms=W failed_reads=F
// W the milliseconds those waits would have slept, F the failed reads as on the last line.
// The seconds of the summary then leave the waits out.
// Without --back-after-ms, a scan that pauses by itself because the disk stopped responding
// ends there: a line on standard error names the sector it paused at, nothing is opened, saved
// or recovered, and the summary counts the bytes scanned up to there.
// The last line of the output is
//   scanned_bytes=B seconds=S mb_per_s=X carved_hits=H candidates=C recovered_files=R peak_rss_kb=K
//   unreadable_sectors=U failed_reads=F stopped_responding=0|1
// (one line), U the sectors of the scanned area the scan could not read, F the failed reads
// that reached the faulty drives (0 without faults), and 1 when the scan paused because the
// disk stopped responding.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disk/AnswerWait.h"
#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEnumeration.h"
#include "disk/DynamicVolumeDevices.h"
#include "disk/FileSystemKind.h"
#include "disk/UnallocatedAreas.h"
#include "disk/VolumeRecord.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/CExFATSearchController.h"
#include "engine/exfat/ExFatVolumeLabel.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/fat/FatVolumeLabel.h"
#include "engine/model/CRootNode.h"
#include "engine/model/ByteView.h"
#include "engine/model/root_node_info.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/ntfs/NtfsBootSector.h"
#include "engine/ntfs/NtfsVolumeLabel.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawTreeBuilder.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "engine/search/CSearchMachine.h"
#include "engine/search/CSearchedPartitionInfo.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/ControllerListSection.h"
#include "engine/state/IRSException.h"
#include "engine/state/NodeTreeSection.h"
#include "engine/state/PartitionListSection.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"

namespace {

struct Options {
    int sectorSize = 512;
    std::vector<std::string> controllers;
    bool controllersGiven = false;
    bool listHits = false;
    bool listCandidates = false;
    long listTree = -1;  // the candidate to open, or -1
    std::string recoverDir;
    std::string image;
    std::vector<std::string> moreImages;  // further drives
    bool listDevices = false;
    long device = -1;  // the device-list row to scan, or -1 for the first drive
    long dumpDevice = -1;  // the device-list row to write out, or -1
    std::string saveState;  // the scan-state file to write after the scan
    std::string loadState;  // the scan-state file to read instead of scanning
    // Faults of the first image.
    bool faults = false;  // any of them given
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;  // first sector, count
    uint64_t unreadableEvery = 0;
    uint64_t wornRun = 0, wornPeriod = 0, wornFrom = 0;  // --worn-runs N:M:FROM (0: none)
    uint64_t oneIn = 0, oneInFrom = 0;                     // --unreadable-one-in K:FROM (0: none)
    uint64_t stopAt = ~uint64_t(0);
    platform::ReadFault stopFault = platform::ReadFault::kUnreadable;
    long backAfterMs = -1;  // -1: the pulled drive stays out
    long failedReadDelayMs = 0;
    bool kernelLike = false;
    bool stopOnSignal = false;
    bool testClock = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: scan_image [--sector-size 512|4096] [--controllers none|fat,exfat,ntfs,raw] [--list-hits] "
                 "[--list-candidates] [--list-tree I] [--recover DIR] [--list-devices] [--device I] "
                 "[--dump-device I] [--save-state FILE | --load-state FILE] [--unreadable FIRST:COUNT]... "
                 "[--unreadable-every N] [--worn-runs N:M[:FROM]] [--unreadable-one-in K[:FROM]] "
                 "[--stop-at SECTOR [--stop-fault eio|gone] [--back-after-ms N]] "
                 "[--failed-read-delay-ms D] [--kernel-like] [--stop-on-signal] [--test-clock] IMAGE...\n");
    return 2;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// The options of the device list: --list-devices, --device I and the drives after the first.
bool ParseDeviceOption(int argc, char** argv, int& i, Options& o) {
    const std::string arg = argv[i];
    if (arg == "--list-devices") {
        o.listDevices = true;
    } else if (arg == "--device" && i + 1 < argc) {
        char* end = nullptr;
        o.device = std::strtol(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || o.device < 0) o.device = -2;
    } else if (arg == "--dump-device" && i + 1 < argc) {
        char* end = nullptr;
        o.dumpDevice = std::strtol(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || o.dumpDevice < 0) return false;
    } else if (!arg.empty() && arg[0] != '-' && !o.image.empty()) {
        o.moreImages.push_back(arg);
    } else {
        return false;
    }
    return o.device != -2;
}

// --save-state FILE and --load-state FILE.
bool ParseStateOption(int argc, char** argv, int& i, Options& o) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--save-state") {
        o.saveState = argv[++i];
    } else if (arg == "--load-state") {
        o.loadState = argv[++i];
    } else {
        return false;
    }
    return o.saveState.empty() || o.loadState.empty();
}

// A whole decimal number, all of `text`.
bool ParseNumber(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && text[0] != '-';
}

// A sector number or count, small enough that its bytes are counted without overflow.
bool ParseSectors(const char* text, uint64_t& out) {
    return ParseNumber(text, out) && out < (uint64_t(1) << 40);
}

// FIRST:COUNT, COUNT at least 1.
bool ParseArea(const std::string& text, Options& o) {
    const size_t colon = text.find(':');
    uint64_t first = 0, count = 0;
    if (colon == std::string::npos || !ParseSectors(text.substr(0, colon).c_str(), first) ||
        !ParseSectors(text.substr(colon + 1).c_str(), count) || count == 0)
        return false;
    o.unreadable.emplace_back(first, count);
    return true;
}

// Where --worn-runs and --unreadable-one-in begin unless told: 1 MiB of 512-byte sectors in.
constexpr uint64_t kWornFrom = 2048;

// Sector numbers split by colons, one for each of `numbers`; the last `optional` of them may be
// left out, and those keep the value they had.
bool ParseColonNumbers(const std::string& text, std::vector<uint64_t*> numbers, size_t optional) {
    size_t start = 0, parsed = 0;
    for (uint64_t* number : numbers) {
        if (start > text.size()) break;
        size_t colon = text.find(':', start);
        if (colon == std::string::npos) colon = text.size();
        if (!ParseSectors(text.substr(start, colon - start).c_str(), *number)) return false;
        start = colon + 1;
        ++parsed;
    }
    return start > text.size() && parsed + optional >= numbers.size();
}

// --worn-runs N:M[:FROM], 1 <= N <= M.
bool ParseWornRuns(const std::string& text, Options& o) {
    o.wornFrom = kWornFrom;
    return ParseColonNumbers(text, {&o.wornRun, &o.wornPeriod, &o.wornFrom}, 1) && o.wornRun > 0 &&
           o.wornRun <= o.wornPeriod;
}

// --unreadable-one-in K[:FROM], K at least 1.
bool ParseOneIn(const std::string& text, Options& o) {
    o.oneInFrom = kWornFrom;
    return ParseColonNumbers(text, {&o.oneIn, &o.oneInFrom}, 1) && o.oneIn > 0;
}

// The faults of the first image: --unreadable, --unreadable-every, --worn-runs,
// --unreadable-one-in, --stop-at, --stop-fault, --back-after-ms and --failed-read-delay-ms.
bool ParseFaultOption(int argc, char** argv, int& i, Options& o) {
    const std::string arg = argv[i];
    if (i + 1 >= argc || (arg != "--unreadable" && arg != "--unreadable-every" && arg != "--worn-runs" &&
                          arg != "--unreadable-one-in" && arg != "--stop-at" && arg != "--stop-fault" &&
                          arg != "--back-after-ms" && arg != "--failed-read-delay-ms"))
        return false;
    const std::string value = argv[++i];
    uint64_t number = 0;
    o.faults = true;
    if (arg == "--unreadable") return ParseArea(value, o);
    if (arg == "--unreadable-every") return ParseSectors(value.c_str(), o.unreadableEvery) && o.unreadableEvery > 0;
    if (arg == "--worn-runs") return ParseWornRuns(value, o);
    if (arg == "--unreadable-one-in") return ParseOneIn(value, o);
    if (arg == "--stop-at") return ParseSectors(value.c_str(), o.stopAt);
    if (arg == "--stop-fault" && (value == "eio" || value == "gone")) {
        o.stopFault = value == "eio" ? platform::ReadFault::kUnreadable : platform::ReadFault::kGone;
        return true;
    }
    if (arg == "--back-after-ms" && ParseNumber(value.c_str(), number) && number <= 600000) {
        o.backAfterMs = long(number);
        return true;
    }
    if (arg == "--failed-read-delay-ms" && ParseNumber(value.c_str(), number) && number <= 60000) {
        o.failedReadDelayMs = long(number);
        return true;
    }
    return false;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sector-size" && i + 1 < argc) {
            o.sectorSize = std::atoi(argv[++i]);
            if (o.sectorSize != 512 && o.sectorSize != 4096) return false;
        } else if (arg == "--controllers" && i + 1 < argc) {
            o.controllersGiven = true;
            std::string list = argv[++i];
            if (list != "none") o.controllers = SplitList(list);
        } else if (arg == "--list-hits") {
            o.listHits = true;
        } else if (arg == "--list-candidates") {
            o.listCandidates = true;
        } else if (arg == "--list-tree" && i + 1 < argc) {
            char* end = nullptr;
            o.listTree = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || o.listTree < 0) return false;
        } else if (arg == "--recover" && i + 1 < argc) {
            o.recoverDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && o.image.empty()) {
            o.image = arg;
        } else if (ParseDeviceOption(argc, argv, i, o)) {
        } else if (ParseStateOption(argc, argv, i, o)) {
        } else if (arg == "--kernel-like") {
            o.kernelLike = o.faults = true;
        } else if (arg == "--stop-on-signal") {
            o.stopOnSignal = true;
        } else if (arg == "--test-clock") {
            o.testClock = true;
        } else if (ParseFaultOption(argc, argv, i, o)) {
        } else {
            return false;
        }
    }
    return !o.image.empty() && (o.backAfterMs < 0 || o.stopAt != ~uint64_t(0));
}

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The controllers that exist, in the order the device-list page adds them: FAT, exFAT, NTFS,
// carving.
const char* const kBuiltControllers[] = {"fat", "exfat", "ntfs", "raw"};

bool IsBuilt(const std::string& name) {
    for (const char* built : kBuiltControllers)
        if (name == built) return true;
    return false;
}

std::unique_ptr<IFileSystemSearchController> MakeController(const std::string& name) {
    if (name == "fat") return std::make_unique<CFATSearchController>();
    if (name == "exfat") return std::make_unique<CExFATSearchController>();
    if (name == "ntfs") return std::make_unique<CNTFSSearchController>();
    if (name == "raw") return std::make_unique<CRAWSearchController>();
    return nullptr;
}

// Counts what the recovery writes.
class CountingCallback : public IFileRecoverCallback {
public:
    int Begin(int, uint64_t) override { return 0; }
    int FilesDone(int files) override {
        this->files += files;
        return 0;
    }
    int BytesDone(uint64_t bytes) override {
        this->bytes += bytes;
        return 0;
    }
    int SubtractBytes(int) override { return 0; }
    int SetCurrentFile(const char*) override { return 0; }
    int Poll() override { return 0; }
    int UnreadableSectors(uint64_t sectors) override {
        ++unreadableFiles;
        unreadableSectors += sectors;
        return 0;
    }

    int files = 0;
    uint64_t bytes = 0;
    int unreadableFiles = 0;         // files written with zeros where their sectors could not be read
    uint64_t unreadableSectors = 0;  // the sectors written as zeros in them
};

// ---- faulty drives ----

// The failed reads of every faulty drive, those closed included: a disk may be opened more
// than once (the device list opens every drive again), each time with a drive of its own.
class FailedReadTally {
public:
    void Opened(platform::FaultyDisk* drive) {
        std::lock_guard<std::mutex> guard(lock_);
        open_.insert(drive);
    }
    void Closed(platform::FaultyDisk* drive) {
        std::lock_guard<std::mutex> guard(lock_);
        closedReads_ += drive->FailedReads();
        open_.erase(drive);
    }
    uint64_t Total() {
        std::lock_guard<std::mutex> guard(lock_);
        uint64_t total = closedReads_;
        for (const platform::FaultyDisk* drive : open_) total += drive->FailedReads();
        return total;
    }
    // Plugs every open drive back in (only the first image's can have been pulled).
    void PlugBackIn() {
        std::lock_guard<std::mutex> guard(lock_);
        for (platform::FaultyDisk* drive : open_) drive->PlugBackIn();
    }

private:
    std::mutex lock_;
    std::set<platform::FaultyDisk*> open_;
    uint64_t closedReads_ = 0;
};

// A faulty drive that the tally counts from its opening to its closing.
class TalliedFaultyDisk : public platform::FaultyDisk {
public:
    TalliedFaultyDisk(std::unique_ptr<platform::DiskHandle> drive, uint32_t sectorSize, FailedReadTally& tally)
        : FaultyDisk(std::move(drive), sectorSize), tally_(tally) {
        tally_.Opened(this);
    }
    ~TalliedFaultyDisk() override { tally_.Closed(this); }

private:
    FailedReadTally& tally_;
};

FailedReadTally g_failedReads;

// --back-after-ms: how long a pulled drive stays out (-1: for good), and how often it was
// plugged back in.
long g_backAfterMs = -1;
int g_pluggedBack = 0;
constexpr int kMaxPlugsBack = 1000;

// True, after waiting and plugging the pulled drive back in, when --back-after-ms asks for it:
// the user reconnected the disk and pressed Resume.
bool PlugBackIn(IDevice& device) {
    if (g_backAfterMs < 0 || g_pluggedBack >= kMaxPlugsBack) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(g_backAfterMs));
    g_failedReads.PlugBackIn();
    device.RetryReads();
    ++g_pluggedBack;
    return true;
}

// The splitmix64 hash: a fixed, well-spread choice of sectors for --unreadable-one-in.
uint64_t SplitMix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// --worn-runs and --unreadable-one-in on the first image's drive, from their FROM to its end.
void AddWornSectors(const Options& o, platform::FaultyDisk& drive) {
    uint64_t bytes = 0;
    if (!drive.QueryLengthBytes(bytes)) return;
    const uint64_t end = bytes / uint64_t(o.sectorSize);
    if (o.wornRun > 0 && o.wornFrom < end) {
        const uint64_t from = o.wornFrom, run = o.wornRun, period = o.wornPeriod;
        drive.AddBadSectors(from, end, [from, run, period](uint64_t sector) { return (sector - from) % period < run; });
    }
    if (o.oneIn > 0 && o.oneInFrom < end) {
        const uint64_t oneIn = o.oneIn;
        drive.AddBadSectors(o.oneInFrom, end, [oneIn](uint64_t sector) { return SplitMix64(sector) % oneIn == 0; });
    }
}

// Stands a faulty drive in front of every drive opened from now on, with the options' faults
// on the first image's and none on the others.
void InjectFaults(const Options& o) {
    platform::DiskCatalog::SetDriveWrapper([o](std::unique_ptr<platform::DiskHandle> drive, int number) {
        auto faulty = std::make_unique<TalliedFaultyDisk>(std::move(drive), uint32_t(o.sectorSize), g_failedReads);
        faulty->SetFailedReadDelay(std::chrono::milliseconds(o.failedReadDelayMs));
        if (number != 0) return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
        if (o.kernelLike) faulty->SetKernelLike(uint64_t(128) << 10);
        for (const auto& [first, count] : o.unreadable) faulty->AddBadArea(first, count);
        faulty->AddBadSectorEvery(o.unreadableEvery);
        AddWornSectors(o, *faulty);
        if (o.stopAt != ~uint64_t(0)) faulty->PullAtSector(o.stopAt, o.stopFault);
        return std::unique_ptr<platform::DiskHandle>(std::move(faulty));
    });
}

const char* FileSystemName(uint32_t type) {
    switch (type) {
    case 1: return "FAT12";
    case 2: return "FAT16";
    case 3: return "FAT32";
    case 4: return "NTFS";
    case kFsExFat: return "exFAT";
    case CSearchMachine::kRawFileSystem: return "RAW";
    default: return "UNKNOWN";
    }
}

// The text between double quotes, with '"' and '\' escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The label of an NTFS volume whose boot sector lies at `start`; empty without one.
std::string NtfsLabel(IDevice& device, uint64_t start) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    std::vector<uint8_t> boot(size_t(bps), 0);
    if (!device.ReadSectors(boot.data(), start, 1, bps) || !IsNtfsBootSector(ByteView(boot.data(), boot.size())))
        return std::string();
    char label[kVolumeLabelBytes + 1] = {};
    ReadVolumeLabel(&device, start, boot.data(), label);
    return label;
}

// The label of a FAT volume whose boot sector lies at `start`; empty without one (also when
// the candidate was inferred from directories and no boot sector is there).
std::string FatLabel(IDevice& device, uint64_t start) {
    uint8_t boot[512] = {};
    if (!device.ReadSectors(boot, start, 1, 512)) return std::string();
    std::string label;
    FindVolumeLabel(&device, start, CFATBootSector(ByteView(boot, sizeof boot)), label);
    return label;
}

// The label of an exFAT volume whose boot sector lies at `start`; empty without one.
std::string ExFatLabel(IDevice& device, uint64_t start) {
    uint8_t boot[512] = {};
    if (!device.ReadSectors(boot, start, 1, 512)) return std::string();
    std::string label;
    FindExFatVolumeLabel(&device, start, CExFATBootSector(ByteView(boot, sizeof boot)), label);
    return label;
}

std::string CandidateLabel(IDevice& device, const CSearchedPartitionInfo& c) {
    if (c.m_nFileSystemType == 4) return NtfsLabel(device, c.m_nVolumeStart);
    if (c.m_nFileSystemType == kFsExFat) return ExFatLabel(device, c.m_nVolumeStart);
    if (c.m_nFileSystemType >= 1 && c.m_nFileSystemType <= 3) return FatLabel(device, c.m_nVolumeStart);
    return std::string();
}

void PrintCandidates(const PartitionList& list, IDevice& device) {
    for (size_t i = 0; i < list.size(); ++i) {
        const CSearchedPartitionInfo& c = *list[i];
        std::printf("candidate index=%zu fs=%s start_sector=%llu sectors=%llu score=%llu flags=0x%02x label=%s\n", i,
                    FileSystemName(c.m_nFileSystemType), static_cast<unsigned long long>(c.m_nFirstSector),
                    static_cast<unsigned long long>(c.m_nSize), static_cast<unsigned long long>(c.m_nScore),
                    c.GetEvidenceFlags(), Quoted(CandidateLabel(device, c)).c_str());
    }
}

// Opens candidate `index` into its tree as the select-partition page does: named
// "Partition" with its number, in listing mode. Null when it yields no tree.
CRootNode* OpenCandidate(CSearchMachine& machine, const PartitionList& list, size_t index) {
    CDataBase* db = CDataBase::GetInstance();
    CSearchedPartitionInfo* c = list[index].get();
    std::snprintf(c->m_szName, sizeof c->m_szName, "Partition%zu", index + 1);
    db->m_nListingMode = 1;
    db->m_nScanBlocks = 0;
    CRootNode* tree = machine.OpenSearchedPartition(c, nullptr, 0);
    // A tree whose build met the pulled drive is built again once it is back.
    while (tree == nullptr && machine.OpenStoppedResponding() && machine.GetDevice() != nullptr &&
           PlugBackIn(*machine.GetDevice()))
        tree = machine.OpenSearchedPartition(c, nullptr, 0);
    db->m_nListingMode = 2;
    return tree;
}

// One line per node below `top`, depth first, children in list order.
void PrintTree(CNode* top) {
    std::vector<std::pair<CNode*, std::string>> stack;
    auto pushChildren = [&stack](CNode* node, const std::string& path) {
        std::vector<CNode*> children;
        for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, path);
    };
    pushChildren(top, "");
    while (!stack.empty()) {
        auto [node, parentPath] = stack.back();
        stack.pop_back();
        iFileInformation* record = node->GetRecord();
        const char* name = record != nullptr ? record->GetName() : nullptr;
        const std::string path = parentPath + "/" + (name != nullptr ? name : "");
        if (record != nullptr) {
            const uint16_t status = record->GetStatusFlags();
            std::printf("entry path=%s size=%llu deleted=%d dir=%d overwritten=%d cut=%d\n", Quoted(path).c_str(),
                        static_cast<unsigned long long>(record->GetSize()),
                        (status & iFileInformation::kStatusDeleted) != 0 ? 1 : 0,
                        (record->GetAttributes() & iFileInformation::kAttrFolder) != 0 ? 1 : 0,
                        (status & iFileInformation::kStatusOverwritten) != 0 ? 1 : 0,
                        (status & iFileInformation::kStatusChainCut) != 0 ? 1 : 0);
        }
        pushChildren(node, path);
    }
}

// The trees to recover, save or list: the one --list-tree names, or, for --recover and
// --save-state after a scan, every candidate's (the carved partition has its own tree
// already; a loaded scan state brings its result with it).
std::vector<CRootNode*> OpenTrees(CSearchMachine& machine, const Options& o) {
    const PartitionList& list = CDataBase::GetInstance()->m_FoundPartitions;
    std::vector<CRootNode*> trees;
    if (o.listTree >= 0) {
        CRootNode* tree = OpenCandidate(machine, list, size_t(o.listTree));
        if (tree != nullptr) PrintTree(tree);
        trees.push_back(tree);
    } else if ((!o.recoverDir.empty() || !o.saveState.empty()) && o.loadState.empty()) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->m_nFileSystemType != CSearchMachine::kRawFileSystem)
                trees.push_back(OpenCandidate(machine, list, i));
    }
    return trees;
}

const char* const kResultName = "Raw Files Folder";

// The result of the scan as the device-list page builds it: a root holding the carved-files
// tree and the opened partitions' trees.
std::unique_ptr<CRootNode> BuildResult(CRawFileInfoList& hits, const std::vector<CRootNode*>& trees) {
    std::unique_ptr<CRootNode> result(AllocateRootNode());
    result->SetRecord(std::make_unique<root_node_info>(kResultName));
    CRawTreeBuilder builder;
    if (CRootNode* carved = builder.BuildRawTree(hits.GetIterator(), nullptr)) result->AddChild(carved);
    for (CRootNode* tree : trees)
        if (tree != nullptr) result->AddChild(tree);
    return result;
}

// One row of the device list: a disk, a volume on it, or an unallocated area of it.
struct DeviceRow {
    const char* kind;
    IDevice* device;       // what a scan of the row reads
    CDevice* disk;         // the disk the row lies on
    ScanRange range;       // set for an unallocated area of `device`
    uint64_t firstSector;  // on the disk
    uint64_t sectors;
    std::string fs, label, name;
};

const char* VolumeRowKind(const VolumeRecord& v) {
    if (v.kind == 1) return "dynamic";
    return v.extents[0].firstSector == 0 ? "whole" : "partition";
}

// Registers every image as a drive and lists the rows of all of them. The lists stay filled:
// the rows point into them.
std::vector<DeviceRow> ListDeviceRows(const Options& o) {
    for (const std::string& image : o.moreImages)
        platform::DiskCatalog::RegisterImage(image, uint32_t(o.sectorSize));
    ClearDeviceLists();
    EnumeratePhysicalDisks();
    EnumerateVolumes();
    CDataBase* db = CDataBase::GetInstance();
    std::vector<DeviceRow> rows;
    int areaNumber = 0;
    for (const std::shared_ptr<CDevice>& disk : db->m_DiskList) {
        const uint64_t diskSectors = disk->GetSectorCount();
        rows.push_back({"disk", disk.get(), disk.get(), ScanRange{}, 0, diskSectors, "", "", disk->DisplayName()});
        std::vector<std::shared_ptr<VolumeRecord>> onDisk;
        for (const std::shared_ptr<VolumeRecord>& v : db->m_VolumeList) {
            if (v->extents[0].disk != disk.get()) continue;
            onDisk.push_back(v);
            const int kind = v->fileSystemKind;
            rows.push_back({VolumeRowKind(*v), v->device, disk.get(), ScanRange{}, v->extents[0].firstSector,
                            v->device != nullptr ? v->device->GetSectorCount() : 0,
                            kind == kFsUnknown || kind == kFsRaw ? "" : GetVolumeFileSystemName(kind),
                            std::string(v->label, strnlen(v->label, sizeof v->label)), GetPartitionDisplayName(v.get())});
        }
        for (const DiskArea& area : FindUnallocatedAreas(onDisk, diskSectors))
            rows.push_back({"unallocated", disk.get(), disk.get(), ScanRange{true, area.firstSector, area.sectorCount},
                            area.firstSector, area.sectorCount, "", "",
                            "(Unallocated" + std::to_string(++areaNumber) + ")"});
    }
    return rows;
}

const char* DynamicLayoutName(int kind) {
    switch (kind) {
        case kDynamicSimple: return "simple";
        case kDynamicMirror: return "mirror";
        case kDynamicSpanned: return "spanned";
        case kDynamicStriped: return "striped";
        case kDynamicRaid5: return "raid5";
        default: return "unknown";
    }
}

// " layout=K members=D:S:N,..." for a dynamic volume's row; empty for any other row.
std::string DynamicVolumeFields(const DeviceRow& row, const std::vector<DeviceRow>& rows) {
    auto* volume = dynamic_cast<IDynamicDevice*>(row.device);
    if (std::strcmp(row.kind, "dynamic") != 0 || volume == nullptr) return "";
    std::vector<DynamicMemberRecord*> members;
    volume->GetMemberExtents(members);
    std::string text = std::string(" layout=") + DynamicLayoutName(volume->GetVolumeKind()) + " members=";
    for (size_t i = 0; i < members.size(); ++i) {
        long disk = -1;
        for (size_t r = 0; r < rows.size() && members[i]->disk != nullptr; ++r)
            if (std::strcmp(rows[r].kind, "disk") == 0 && rows[r].device == members[i]->disk) disk = long(r);
        text += (i ? "," : "") + std::to_string(disk) + ":" + std::to_string(members[i]->start) + ":" +
                std::to_string(members[i]->size);
    }
    return text;
}

void PrintDeviceRows(const std::vector<DeviceRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const DeviceRow& r = rows[i];
        std::printf("device index=%zu kind=%s start_sector=%llu sectors=%llu fs=%s label=%s name=%s%s\n", i, r.kind,
                    static_cast<unsigned long long>(r.firstSector), static_cast<unsigned long long>(r.sectors),
                    Quoted(r.fs).c_str(), Quoted(r.label).c_str(), Quoted(r.name).c_str(),
                    DynamicVolumeFields(r, rows).c_str());
    }
}

// The sector size a row is read with: its disk's, but 512 for a dynamic volume, whose device
// delivers 512-byte sectors whatever its disks use.
int RowSectorSize(const DeviceRow& row) {
    return std::strcmp(row.kind, "dynamic") == 0 ? 512 : row.disk->GetBytesPerSector();
}

// --dump-device: the row's sectors to standard output, 1,024 at a time.
bool DumpDeviceRow(const std::vector<DeviceRow>& rows, long index) {
    if (index < 0 || size_t(index) >= rows.size() || rows[size_t(index)].device == nullptr) return false;
    const DeviceRow& row = rows[size_t(index)];
    const size_t bps = size_t(RowSectorSize(row));
    const uint64_t first = row.range.rangeMode ? row.range.firstSector : 0;
    const uint64_t count = row.range.rangeMode ? row.range.sectorCount : row.device->GetSectorCount();
    std::vector<uint8_t> buffer(1024 * bps);
    for (uint64_t s = 0; s < count; s += 1024) {
        const uint64_t n = std::min<uint64_t>(1024, count - s);
        ReadSectorsOrZero(*row.device, buffer.data(), first + s, n, int(bps));
        if (std::fwrite(buffer.data(), bps, size_t(n), stdout) != n) return false;
    }
    return std::fflush(stdout) == 0;
}

// The device to scan: row `index` of the device list, with the sector size of its disk.
// False when there is no such row.
bool ChooseDeviceRow(const std::vector<DeviceRow>& rows, long index, IDevice*& device, ScanRange& range,
                     uint64_t& sectors) {
    if (index < 0 || size_t(index) >= rows.size() || rows[size_t(index)].device == nullptr) return false;
    const DeviceRow& row = rows[size_t(index)];
    device = row.device;
    range = row.range;
    sectors = row.range.rangeMode ? row.range.sectorCount : row.device->GetSectorCount();
    CDataBase::GetInstance()->m_nBytesPerSector = RowSectorSize(row);
    return true;
}

// ---- scan-state files ----

using ControllerList = std::vector<std::unique_ptr<IFileSystemSearchController>>;

size_t CountNodes(CNode* top) {
    size_t count = 0;
    std::vector<CNode*> stack{top};
    while (!stack.empty()) {
        CNode* node = stack.back();
        stack.pop_back();
        for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling(), ++count)
            stack.push_back(child);
    }
    return count;
}

// A save goes into a new file only, never over the image or anything else.
bool RefuseExistingStateFile(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, error))) return false;
    std::fprintf(stderr, "scan_image: %s exists; the scan state goes into a new file\n", path.c_str());
    return true;
}

// A scan state written onto the disk being scanned would overwrite the free space that still
// holds the lost files: refused before the scan starts, as a recovery target is.
bool RefuseStateFileOnScannedDisk(CDevice& disk, const std::string& path) {
    if (path.empty()) return false;
    const std::string folder = std::filesystem::absolute(path).parent_path().lexically_normal().string();
    if (!TargetOnScannedDisk(&disk, folder)) return false;
    std::fprintf(stderr, "scan_image: refusing to save the scan state into %s: it lies on the disk being scanned\n",
                 path.c_str());
    return true;
}

// Writes a new scan-state file with what `write` puts into it through the program's writer.
bool WriteStateFile(const std::string& path, const std::function<void(IRSData&)>& write) {
    IRSData* writer = GetStateWriter();
    if (!writer->Open(path.c_str(), true)) return false;
    bool written = writer->SetVersion(2);
    try {
        if (written) write(*writer);
    } catch (const IRSException&) {
        written = false;
    }
    if (written) return writer->Close();
    writer->Abandon();  // a failed save leaves no file
    return false;
}

// The scan's sections as the pages write them: result tree, controllers, candidates, hits.
bool SaveScanState(const std::string& path, CRootNode* result, const ControllerList& controllers,
                   const CRawFileInfoList& hits) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<IFileSystemSearchController*> saved;
    for (const auto& c : controllers) saved.push_back(c.get());
    const bool written = WriteStateFile(path, [&](IRSData& out) {
        SaveNodeTree(result, out, nullptr);
        SaveControllerList(saved, out);
        SavePartitionList(CDataBase::GetInstance()->m_FoundPartitions, out);
        out.BeginSection(GUID_RS_RAW_FILE_INFO);
        hits.Save(out);
        out.EndSection();
    });
    if (!written) {
        std::fprintf(stderr, "scan_image: cannot save the scan state into %s\n", path.c_str());
        return false;
    }
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    std::printf("state_saved bytes=%llu seconds=%.3f nodes=%zu\n", static_cast<unsigned long long>(error ? 0 : bytes),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CountNodes(result));
    return true;
}

// Reads a saved scan back: its controllers (reading `device`, adding to `hits`), its
// candidates as the found partitions, its carved hits and its result tree. Null when the file
// cannot be read; the message says why.
std::unique_ptr<CRootNode> LoadScanState(const std::string& path, IDevice& device, ControllerList& controllers,
                                         CRawFileInfoList& hits) {
    const auto start = std::chrono::steady_clock::now();
    IRSData* reader = GetStateReader();
    if (!reader->Open(path.c_str(), false) || !reader->IsValidFile()) {
        std::fprintf(stderr, "scan_image: %s is not a scan-state file\n", path.c_str());
        return nullptr;
    }
    std::unique_ptr<CRootNode> tree;
    try {
        tree.reset(LoadNodeTree(*reader, nullptr));
        LoadControllerList(controllers, *reader);
        LoadPartitionList(CDataBase::GetInstance()->m_FoundPartitions, *reader);
        if (std::unique_ptr<CRawFileInfoList> loaded = LoadRawFileInfoList(*reader))
            for (const CRawFileInfo* hit : loaded->GetHits()) hits.Add(*hit);
    } catch (const IRSException& e) {
        std::fprintf(stderr, "scan_image: the scan state in %s is damaged (error %d)\n", path.c_str(), e.GetErrorCode());
        reader->Close();
        return nullptr;
    }
    reader->Close();
    if (tree == nullptr) {
        std::fprintf(stderr, "scan_image: the scan state in %s holds no result tree\n", path.c_str());
        return nullptr;
    }
    for (const auto& c : controllers) {
        c->SetDevice(&device);
        c->SetRawFileInfoList(&hits);
    }
    tree->SetRecord(std::make_unique<root_node_info>(kResultName));  // as the found-files page gives it
    std::printf("state_loaded seconds=%.3f nodes=%zu\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CountNodes(tree.get()));
    return tree;
}

// The recovery target as an absolute path: the engine writes only into folders named that way.
std::string AbsoluteFolder(const std::string& dir) {
    return std::filesystem::absolute(dir).lexically_normal().string();
}

// Recovering onto the disk being scanned would overwrite the free space that still holds the
// lost files: refused before the scan starts, with the reason.
void RefuseScannedDiskTarget(const std::string& dir) {
    std::fprintf(stderr,
                 "scan_image: refusing to recover into %s: it lies on the disk being scanned, and writing there "
                 "would overwrite the lost files; choose a folder on another disk\n",
                 dir.c_str());
}

bool RefuseScannedDiskTarget(CDevice& device, const std::string& dir) {
    if (!TargetOnScannedDisk(&device, dir)) return false;
    RefuseScannedDiskTarget(dir);
    return true;
}

// How many recovered files hold zeros where their sectors could not be read, and how many
// ticked files could not be written.
void PrintFileCounts(const CountingCallback& recovered, const RecoverFolderResult& outcome) {
    std::printf("unreadable_files=%d failed_files=%d unreadable_sectors=%llu\n", recovered.unreadableFiles,
                outcome.failedFiles, static_cast<unsigned long long>(recovered.unreadableSectors));
}

const char* RefusalText(RecoverFolderResult::Refusal refusal) {
    using R = RecoverFolderResult::Refusal;
    switch (refusal) {
    case R::kNotAbsolute: return "it is not an absolute path";
    case R::kLink: return "it is a symbolic link";
    case R::kNotFolder: return "it is not a folder";
    case R::kNoPermission: return "it cannot be written into (no permission, or a read-only file system)";
    case R::kMissing: return "it does not exist and cannot be made";
    default: return "it cannot be opened";
    }
}

// Tells on standard error why a recovery did not write every ticked file; false then.
bool ReportRecovery(const RecoverFolderResult& outcome, const std::string& dir) {
    using S = RecoverFolderResult::Status;
    switch (outcome.status) {
    case S::kRecovered:
    case S::kCancelled: return true;
    case S::kTargetFull:
        std::fprintf(stderr,
                     "scan_image: the target is full (no room, a quota or a file-size limit): recovery into %s "
                     "stopped after %d files written whole; %s was removed\n",
                     dir.c_str(), outcome.writtenFiles, outcome.stoppedAt.c_str());
        return false;
    case S::kTargetRefused:
        std::fprintf(stderr, "scan_image: cannot recover into %s: %s\n", dir.c_str(), RefusalText(outcome.refusal));
        return false;
    case S::kDeviceStopped:
        std::fprintf(stderr,
                     "scan_image: the disk stopped responding: recovery into %s stopped after %d files written "
                     "whole; %s was removed\n",
                     dir.c_str(), outcome.writtenFiles, outcome.stoppedAt.c_str());
        return false;
    case S::kScannedDisk: RefuseScannedDiskTarget(dir); return false;
    case S::kNothingTicked:
        std::fprintf(stderr, "scan_image: nothing to recover into %s\n", dir.c_str());
        return false;
    default:
        std::fprintf(stderr, "scan_image: cannot recover into %s: the recovery could not be started\n", dir.c_str());
        return false;
    }
}

// --stop-on-signal: the buttons pressed, set by the signal handler, and when the first was.
// Lock-free atomics: safe in a signal handler, and read by every thread that reads the disk.
std::atomic<int> g_pausePressed{0}, g_cancelPressed{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only set lock-free atomics");
struct timespec g_pressedAt {};

void OnStopSignal(int signal) {
    if (g_pausePressed == 0 && g_cancelPressed == 0) ::clock_gettime(CLOCK_MONOTONIC, &g_pressedAt);
    (signal == SIGUSR1 ? g_pausePressed : g_cancelPressed) = 1;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
}

// How long ago the first button was pressed, in seconds.
double SecondsSincePressed() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - g_pressedAt.tv_sec) + double(now.tv_nsec - g_pressedAt.tv_nsec) / 1e9;
}

// The scan panel of --stop-on-signal: its Pause and Cancel are the signals; it shows nothing.
class SignalPanel : public iSearch {
public:
    void UpdateProgress(uint64_t, int) override {}
    void SetRange(uint64_t, uint64_t) override {}
    int GetReserved() override { return 0; }
    bool IsCancelled() override { return g_cancelPressed != 0; }
    int NotifyTreeBuild() override { return 0; }
    void PumpMessages() override {}
    void SetInfoText(std::string) override {}
    bool IsPaused() override { return g_pausePressed != 0; }
    void SetPaused(bool) override {}
    void GetSnapshot(SearchSnapshotInfo*) override {}
    void SetSnapshot(const SearchSnapshotInfo*) override {}
};

// What the last line reports besides the controllers' findings.
struct ScanFigures {
    uint64_t bytes = 0;
    double seconds = 0;
    uint64_t unreadableSectors = 0;
    bool stoppedResponding = false;
};

// --test-clock: the answer waits, added up instead of slept (-1: they sleep).
std::atomic<long long> g_waitedMs{-1};

void UseTestClock() {
    g_waitedMs = 0;
    answer_wait::SetSleep(
        [](std::chrono::milliseconds span, const std::function<bool()>&) { g_waitedMs += span.count(); });
}

void PrintSummary(const ScanFigures& scan, const CRawFileInfoList& hits, int recoveredFiles) {
    if (g_waitedMs >= 0)
        std::printf("waited_ms=%lld failed_reads=%llu\n", g_waitedMs.load(),
                    static_cast<unsigned long long>(g_failedReads.Total()));
    std::printf("scanned_bytes=%llu seconds=%.3f mb_per_s=%.1f carved_hits=%zu candidates=%zu recovered_files=%d "
                "peak_rss_kb=%ld unreadable_sectors=%llu failed_reads=%llu stopped_responding=%d\n",
                static_cast<unsigned long long>(scan.bytes), scan.seconds,
                scan.seconds > 0 ? scan.bytes / 1e6 / scan.seconds : 0.0, hits.GetCount(),
                CDataBase::GetInstance()->m_FoundPartitions.size(), recoveredFiles, PeakRssKb(),
                static_cast<unsigned long long>(scan.unreadableSectors),
                static_cast<unsigned long long>(g_failedReads.Total()), scan.stoppedResponding ? 1 : 0);
}

// A scan that paused by itself because the disk stopped responding: where, on standard error,
// and the bytes scanned up to there.
void ReportStoppedDisk(ScanFigures& scan, const ScanRange& range) {
    const CDataBase* db = CDataBase::GetInstance();
    const uint64_t sector = db->m_nScannedSectors + (range.rangeMode ? range.firstSector : 0);
    std::fprintf(stderr, "scan_image: the disk stopped responding; the scan paused at sector %llu\n",
                 static_cast<unsigned long long>(sector));
    scan.bytes = db->m_nScannedSectors * uint64_t(db->m_nBytesPerSector);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return Usage();
    if (RefuseExistingStateFile(options.saveState)) return 1;
    for (const std::string& name : options.controllers) {
        if (name != "fat" && name != "exfat" && name != "ntfs" && name != "raw") return Usage();
        if (!IsBuilt(name)) {
            std::fprintf(stderr, "scan_image: the %s controller is not built yet\n", name.c_str());
            return 2;
        }
    }
    // As the device-list page does: the FAT and exFAT controllers only run on 512-byte sectors.
    if (!options.controllersGiven)
        for (const char* name : kBuiltControllers)
            if ((std::strcmp(name, "fat") != 0 && std::strcmp(name, "exfat") != 0) || options.sectorSize == 512)
                options.controllers.push_back(name);

    if (options.faults) InjectFaults(options);
    if (options.testClock) UseTestClock();
    g_backAfterMs = options.backAfterMs;
    platform::DiskCatalog::RegisterImage(options.image, uint32_t(options.sectorSize));
    CDevice disk(0);
    if (!disk.Open()) {
        std::fprintf(stderr, "scan_image: cannot open %s\n", options.image.c_str());
        return 1;
    }
    CDataBase* db = CDataBase::GetInstance();
    uint64_t sectors = disk.GetSectorCount();
    db->m_nBytesPerSector = disk.GetBytesPerSector();
    IDevice* scanned = &disk;
    ScanRange range;
    std::vector<DeviceRow> rows;
    if (options.listDevices || options.device >= 0 || options.dumpDevice >= 0 || !options.moreImages.empty())
        rows = ListDeviceRows(options);
    if (options.listDevices) PrintDeviceRows(rows);
    if (options.dumpDevice >= 0) {
        if (DumpDeviceRow(rows, options.dumpDevice)) return 0;
        std::fprintf(stderr, "scan_image: cannot write device %ld\n", options.dumpDevice);
        return 1;
    }
    if (options.device >= 0 && !ChooseDeviceRow(rows, options.device, scanned, range, sectors)) {
        std::fprintf(stderr, "scan_image: there is no device %ld\n", options.device);
        return 1;
    }
    IDevice& device = *scanned;
    db->m_pCurrentDevice = &device;
    if (!options.recoverDir.empty()) {
        options.recoverDir = AbsoluteFolder(options.recoverDir);
        CDevice& scannedDisk = options.device >= 0 ? *rows[size_t(options.device)].disk : disk;
        if (RefuseScannedDiskTarget(scannedDisk, options.recoverDir)) return 1;
    }
    if (RefuseStateFileOnScannedDisk(options.device >= 0 ? *rows[size_t(options.device)].disk : disk, options.saveState))
        return 1;

    // FAT metadata exists only on disks of 512-byte sectors.
    CRawFileInfoList hits;
    std::vector<std::unique_ptr<IFileSystemSearchController>> controllers;
    for (const std::string& name : options.controllers) {
        if (!options.loadState.empty()) break;
        if ((name == "fat" || name == "exfat") && db->m_nBytesPerSector != 512) continue;
        controllers.push_back(MakeController(name));
        controllers.back()->SetRawFileInfoList(&hits);
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CRootNode> loadedResult;
    if (!options.loadState.empty() &&
        (loadedResult = LoadScanState(options.loadState, device, controllers, hits)) == nullptr)
        return 1;
    CSearchMachine machine;
    machine.SetDevice(&device);
    machine.SetRawFileInfoList(&hits);
    for (const auto& controller : controllers) machine.AddController(controller.get());
    SignalPanel signalPanel;
    iSearch* panel = options.stopOnSignal ? &signalPanel : nullptr;
    if (options.stopOnSignal) CatchStopSignals();
    if (options.loadState.empty() && machine.StartSearch(panel, range) == 0) {
        std::fprintf(stderr, "scan_image: the scan thread could not be started\n");
        return 1;
    }
    // A scan paused because the drive stopped responding resumes once it is back.
    while (options.loadState.empty() && machine.StoppedResponding() && PlugBackIn(device))
        machine.StartSearch(panel, range);
    const bool pressed = g_pausePressed != 0 || g_cancelPressed != 0;
    if (pressed)
        std::fprintf(stderr, "scan_image: the scan %s %.3f s after %s was pressed\n",
                     db->m_bSearchCancelled.load() ? "ended" : "paused", SecondsSincePressed(),
                     g_pausePressed != 0 ? "Pause" : "Cancel");
    ScanFigures scan;
    scan.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scan.bytes = options.loadState.empty() ? sectors * uint64_t(db->m_nBytesPerSector) : 0;
    scan.unreadableSectors = machine.UnreadableSectors();
    scan.stoppedResponding = machine.StoppedResponding();
    if (pressed) {
        scan.bytes = db->m_nScannedSectors * uint64_t(db->m_nBytesPerSector);
        PrintSummary(scan, hits, 0);
        return 0;
    }
    if (scan.stoppedResponding) {
        ReportStoppedDisk(scan, range);
        PrintSummary(scan, hits, 0);
        return 0;
    }
    if (options.listHits)
        for (const CRawFileInfo* hit : hits.GetHits())
            std::printf("hit first_sector=%llu size=%llu type=%u\n", static_cast<unsigned long long>(hit->m_nFirstSector),
                        static_cast<unsigned long long>(hit->m_nSize), hit->m_nTypeId);
    if (options.listCandidates) PrintCandidates(db->m_FoundPartitions, device);
    if (options.listTree >= 0 && size_t(options.listTree) >= db->m_FoundPartitions.size()) {
        std::fprintf(stderr, "scan_image: there is no candidate %ld\n", options.listTree);
        return 1;
    }
    const std::vector<CRootNode*> trees = OpenTrees(machine, options);
    CountingCallback recovered;
    RecoverFolderResult outcome;
    std::unique_ptr<CRootNode> result;
    if (!options.recoverDir.empty() || !options.saveState.empty())
        result = loadedResult != nullptr ? std::move(loadedResult) : BuildResult(hits, trees);
    if (!options.saveState.empty() && !SaveScanState(options.saveState, result.get(), controllers, hits)) return 1;
    if (!options.recoverDir.empty()) {
        result->SetSubtreeCheck(result.get(), nullptr, iFileInformation::kChecked);
        const auto recoverStart = std::chrono::steady_clock::now();
        outcome = RecoverFolder(&recovered, &device, result.get(), options.recoverDir);
        if (!ReportRecovery(outcome, options.recoverDir)) return 1;
        const double recoverSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - recoverStart).count();
        std::printf("recovered_bytes=%llu recover_seconds=%.3f recover_mb_per_s=%.1f\n",
                    static_cast<unsigned long long>(recovered.bytes), recoverSeconds,
                    recoverSeconds > 0 ? recovered.bytes / 1e6 / recoverSeconds : 0.0);
    }
    if (result == nullptr || !options.loadState.empty())  // a loaded result holds its own trees
        for (CRootNode* tree : trees) DeleteRootNode(tree);
    if (!options.recoverDir.empty()) PrintFileCounts(recovered, outcome);
    if (g_pluggedBack > 0)
        std::fprintf(stderr, "scan_image: the drive was plugged back in %d times, %ld ms after each stop\n",
                     g_pluggedBack, g_backAfterMs);
    PrintSummary(scan, hits, recovered.files);
    return 0;
}
