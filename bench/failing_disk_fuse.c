// Serves a disk image through FUSE as a failing disk: one read-only file, "disk", whose reads
// answer EIO wherever they touch a bad sector, so that it can be attached as a loop device and
// scanned through the system's block layer as a damaged card is:
//
//   failing_disk_fuse [--bad FIRST:COUNT]... [--bad-every N[:FIRST:END]] [--sector-size 512|4096] [--cached]
//                     [--log FILE] [--delay-ms MS] [--fail-delay-ms MS] [--other IMAGE2] [--weak FIRST:COUNT]...
//                     [--fading FIRST:COUNT]...
//                     [--drop-out SECTOR:MS [--drop-out-min-sectors N] | --drop-out-read N:MS]
//                     [--drive-cache MIB]
//                     IMAGE MOUNTPOINT [FUSE options, e.g. -f]
//   losetup -r -f --show MOUNTPOINT/disk
//
// --bad FIRST:COUNT makes COUNT sectors from sector FIRST bad (repeatable); --bad-every N makes
// sectors N, 2N, 3N and so on bad, one sector each, and --bad-every N:FIRST:END sectors FIRST,
// FIRST + N, FIRST + 2N and so on before sector END. A read that touches a bad sector delivers
// nothing and answers EIO, as a failed request to a drive does.
// --fading FIRST:COUNT (repeatable) makes COUNT sectors from FIRST a weak area: each of them is
// delivered by the first read that asks for it and is bad from then on, as sectors a failing
// card reads once and not again.
// By default the file is read past FUSE's page cache (direct_io): each request the loop device
// sends reaches this server as it is. --cached lets the file's own page cache and read-ahead
// stand in between, as a file on a mounted file system has them.
// --delay-ms MS makes every read wait MS milliseconds before it answers, as a slow card does;
// --fail-delay-ms MS makes each failed read wait MS milliseconds more, as a drive retrying a bad
// area does.
// A drop-out, as a drive that stops answering for a moment has: --drop-out SECTOR:MS starts one at
// the first read that reaches sector SECTOR or beyond, --drop-out-read N:MS at the N-th read that
// reaches the server (1: the first; the log shows how many the attaching and a program's opening
// make before its first read of its own). --drop-out-min-sectors N lets only a read of N sectors
// or more start a --drop-out: with 2, the one-sector reads a program makes far ahead of where it
// reads through the disk (asking the drive, or sampling an area) leave it armed. For MS
// milliseconds from that read on, every read answers EIO and delivers nothing, except what the
// drive's own cache holds: with --drive-cache MIB, a read that lies wholly within what the server
// delivered in its last MIB MiB of deliveries (an answer from that cache being one too) is
// answered from it, with the bytes delivered then. There is one drop-out; the cache answers only
// during it. MS goes up to 600000: ten minutes stand for a drive gone for good.
// Changes while mounted, as a card in a reader changes (each signal toggles; the log notes it):
//   SIGUSR1  serves IMAGE2 (--other, the same size) in place of IMAGE: another card in the slot;
//   SIGUSR2  makes the --weak sectors bad too: sectors that read before and fail now.
// MOUNTPOINT/stats holds the counters since the mount (read it before and after a scan):
//   reads=N failed_reads=F bytes_read=B
// --log FILE appends one line per read that reaches the server:
//   read sector=S sectors=N ok|eio|cache
// (cache: answered from the drive's cache during the drop-out), and when the drop-out starts and
// ends (noticed at the first read after its end).
// The server runs single-threaded; unmount it with fusermount3 -u MOUNTPOINT.
// Build (libfuse3-dev): the CMake target failing_disk_fuse, built when pkg-config finds fuse3, or
//   cc -O2 -Wall -Wextra bench/failing_disk_fuse.c $(pkg-config --cflags --libs fuse3) -o failing_disk_fuse
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRanges = 65536, kMaxFuseArgs = 64 };

struct Range {
    uint64_t first;
    uint64_t count;
};

static struct {
    int image;
    int other;  // -1: none
    uint64_t imageBytes;
    uint32_t sectorSize;
    struct Range bad[kMaxRanges];
    size_t badCount;
    struct Range weak[kMaxRanges];
    size_t weakCount;
    uint64_t badEvery, badEveryFirst, badEveryEnd;  // badEvery 0: none
    struct Range fading[kMaxRanges];
    size_t fadingCount;
    unsigned char* faded;  // faded[s]: fading sector s was delivered once and is bad from now on
    uint64_t delayMs, failDelayMs;
    int cached;
    FILE* log;
    uint64_t reads, failedReads, bytesRead;
    // The drop-out: when it starts (a sector reached, or a read's number), for how long.
    enum { kNoDropOut, kArmed, kOut, kOver } dropOut;
    int dropOutByRead;
    uint64_t dropOutAt, dropOutMs, dropOutEndMs, dropOutMinSectors;
    // The drive's own cache: the last cacheSectors sectors delivered, in turn, in cache (a ring);
    // delivered[s] is 1 + the place in the run of deliveries where sector s was delivered last (0:
    // never), deliveries counting the sectors delivered in all.
    uint64_t cacheSectors;
    unsigned char* cache;
    uint64_t* delivered;
    uint64_t deliveries;
} g;

// Set by the signals, read by the (single) serving thread.
static volatile sig_atomic_t gServeOther, gWeakBad;

static void OnSignal(int signal) {
    if (signal == SIGUSR1) gServeOther = !gServeOther;
    if (signal == SIGUSR2) gWeakBad = !gWeakBad;
}

static void WaitMs(uint64_t ms) {
    struct timespec wait = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

static uint64_t NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}

// True while the drive is out; the read that starts the drop-out is the first one out.
static int DroppedOut(uint64_t first, uint64_t count) {
    if (g.dropOut == kArmed &&
        (g.dropOutByRead ? g.reads >= g.dropOutAt : first + count > g.dropOutAt && count >= g.dropOutMinSectors)) {
        g.dropOut = kOut;
        g.dropOutEndMs = NowMs() + g.dropOutMs;
        if (g.log != NULL) fprintf(g.log, "drop-out for %" PRIu64 " ms from read %" PRIu64 "\n", g.dropOutMs, g.reads);
    }
    if (g.dropOut != kOut) return 0;
    if (NowMs() < g.dropOutEndMs) return 1;
    g.dropOut = kOver;
    if (g.log != NULL) fprintf(g.log, "drop-out over at read %" PRIu64 "\n", g.reads);
    return 0;
}

static int InDriveCache(uint64_t sector) {
    return g.delivered[sector] != 0 && g.deliveries - g.delivered[sector] < g.cacheSectors;
}

// Keeps the whole sectors of `size` bytes delivered from `offset` in the drive's cache.
static void Remember(uint64_t offset, const char* bytes, size_t size) {
    if (g.cacheSectors == 0) return;
    const uint64_t s = g.sectorSize;
    for (uint64_t sector = (offset + s - 1) / s; (sector + 1) * s <= offset + size; ++sector) {
        memcpy(g.cache + g.deliveries % g.cacheSectors * s, bytes + (sector * s - offset), s);
        g.delivered[sector] = ++g.deliveries;
    }
}

// Answers the read from the drive's cache when every sector it touches is there.
static int FromDriveCache(char* buf, uint64_t offset, size_t size, uint64_t first, uint64_t count) {
    if (g.cacheSectors == 0) return 0;
    for (uint64_t sector = first; sector < first + count; ++sector)
        if (!InDriveCache(sector)) return 0;
    const uint64_t s = g.sectorSize, end = offset + size;
    for (uint64_t sector = first; sector < first + count; ++sector) {
        const uint64_t from = sector * s > offset ? sector * s : offset;
        const uint64_t to = (sector + 1) * s < end ? (sector + 1) * s : end;
        const uint64_t slot = (g.delivered[sector] - 1) % g.cacheSectors;
        memcpy(buf + (from - offset), g.cache + slot * s + (from - sector * s), to - from);
    }
    Remember(offset, buf, size);
    return 1;
}

static const char kDisk[] = "/disk";
static const char kStats[] = "/stats";
enum { kStatsBytes = 4096 };

// True when sectors [first, first + count) hold a bad one; count > 0.
static int TouchesBad(uint64_t first, uint64_t count) {
    const uint64_t last = first + count - 1;
    if (g.badEvery != 0 && first < g.badEveryEnd && last >= g.badEveryFirst) {
        const uint64_t from = first > g.badEveryFirst ? first : g.badEveryFirst;
        const uint64_t to = last < g.badEveryEnd - 1 ? last : g.badEveryEnd - 1;
        const uint64_t steps = (from - g.badEveryFirst + g.badEvery - 1) / g.badEvery;  // to the first at or after from
        if (steps <= (to - g.badEveryFirst) / g.badEvery) return 1;
    }
    for (size_t i = 0; i < g.fadingCount; ++i)
        for (uint64_t s = g.fading[i].first > first ? g.fading[i].first : first;
             s <= last && s < g.fading[i].first + g.fading[i].count; ++s)
            if (g.faded[s]) return 1;
    for (size_t i = 0; i < g.badCount; ++i)
        if (g.bad[i].first <= last && first < g.bad[i].first + g.bad[i].count) return 1;
    if (gWeakBad)
        for (size_t i = 0; i < g.weakCount; ++i)
            if (g.weak[i].first <= last && first < g.weak[i].first + g.weak[i].count) return 1;
    return 0;
}

// Marks the fading sectors of [first, first + count), just delivered, as bad from now on.
static void Fade(uint64_t first, uint64_t count) {
    for (size_t i = 0; i < g.fadingCount; ++i)
        for (uint64_t s = g.fading[i].first > first ? g.fading[i].first : first;
             s < first + count && s < g.fading[i].first + g.fading[i].count; ++s)
            g.faded[s] = 1;
}

static int StatsText(char* out, size_t size) {
    return snprintf(out, size, "reads=%" PRIu64 " failed_reads=%" PRIu64 " bytes_read=%" PRIu64 "\n", g.reads,
                    g.failedReads, g.bytesRead);
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
    } else if (strcmp(path, kDisk) == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = (off_t)g.imageBytes;
    } else if (strcmp(path, kStats) == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = kStatsBytes;
    } else {
        return -ENOENT;
    }
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, kDisk + 1, NULL, 0, 0);
    fill(buf, kStats + 1, NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    const int isDisk = strcmp(path, kDisk) == 0;
    if (!isDisk && strcmp(path, kStats) != 0) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = isDisk ? !g.cached : 1;  // the counters are never cached
    return 0;
}

static int ReadStats(char* buf, size_t size, off_t offset) {
    char text[256];
    const int length = StatsText(text, sizeof text);
    if (length < 0 || offset < 0 || offset >= length) return 0;
    const size_t n = (size_t)length - (size_t)offset < size ? (size_t)length - (size_t)offset : size;
    memcpy(buf, text + offset, n);
    return (int)n;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, kStats) == 0) return ReadStats(buf, size, offset);
    if (strcmp(path, kDisk) != 0) return -ENOENT;
    if (offset < 0 || (uint64_t)offset >= g.imageBytes || size == 0) return 0;
    if (size > g.imageBytes - (uint64_t)offset) size = (size_t)(g.imageBytes - (uint64_t)offset);
    const uint64_t first = (uint64_t)offset / g.sectorSize;
    const uint64_t count = ((uint64_t)offset + size - 1) / g.sectorSize - first + 1;
    const int image = gServeOther && g.other >= 0 ? g.other : g.image;
    static int servedOther, weakBad;
    if (g.log != NULL && (servedOther != gServeOther || weakBad != gWeakBad))
        fprintf(g.log, "serving %s, weak sectors %s\n", gServeOther ? "the other image" : "the image",
                gWeakBad ? "bad" : "good");
    servedOther = gServeOther, weakBad = gWeakBad;
    ++g.reads;
    const int out = DroppedOut(first, count);
    const int cached = out && FromDriveCache(buf, (uint64_t)offset, size, first, count);
    const int bad = !cached && (out || TouchesBad(first, count));
    if (g.log != NULL)
        fprintf(g.log, "read sector=%" PRIu64 " sectors=%" PRIu64 " %s\n", first, count,
                cached ? "cache" : bad ? "eio" : "ok");
    WaitMs(g.delayMs);
    if (cached) {
        g.bytesRead += size;
        return (int)size;
    }
    if (bad) {
        ++g.failedReads;
        WaitMs(g.failDelayMs);
        return -EIO;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(image, buf + done, size - done, offset + (off_t)done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -errno;
        if (got == 0) break;
        done += (size_t)got;
    }
    g.bytesRead += done;
    Remember((uint64_t)offset, buf, done);
    Fade(first, count);
    return (int)done;
}

static void Destroy(void* data) {
    (void)data;
    if (g.log != NULL) fclose(g.log);
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .open = Open,
    .read = Read,
    .readdir = ReadDir,
    .destroy = Destroy,
};

// Parses a whole decimal number into *out; 0 when the text is not one.
static int ParseNumber(const char* text, uint64_t* out) {
    if (text == NULL || *text < '0' || *text > '9') return 0;
    char* end = NULL;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return 0;
    *out = value;
    return 1;
}

static int ParseRange(const char* text, struct Range* out) {
    const char* colon = text == NULL ? NULL : strchr(text, ':');
    if (colon == NULL || colon - text > 30) return 0;
    char first[32];
    memcpy(first, text, (size_t)(colon - text));
    first[colon - text] = '\0';
    return ParseNumber(first, &out->first) && ParseNumber(colon + 1, &out->count) && out->count != 0 &&
           out->first <= UINT64_MAX - out->count;
}

// Parses N or N:FIRST:END (--bad-every); N alone stands for N:N:end of the disk.
static int ParseEvery(const char* text) {
    char copy[96];
    if (text == NULL || strlen(text) >= sizeof copy) return 0;
    strcpy(copy, text);
    char* first = strchr(copy, ':');
    char* end = first == NULL ? NULL : strchr(first + 1, ':');
    if (first == NULL) {
        if (!ParseNumber(copy, &g.badEvery)) return 0;
        g.badEveryFirst = g.badEvery, g.badEveryEnd = UINT64_MAX;
    } else {
        if (end == NULL) return 0;
        *first++ = '\0', *end++ = '\0';
        if (!ParseNumber(copy, &g.badEvery) || !ParseNumber(first, &g.badEveryFirst) ||
            !ParseNumber(end, &g.badEveryEnd) || g.badEveryEnd <= g.badEveryFirst)
            return 0;
    }
    return g.badEvery != 0;
}

static int Usage(void) {
    fprintf(stderr,
            "usage: failing_disk_fuse [--bad FIRST:COUNT]... [--bad-every N[:FIRST:END]] [--sector-size 512|4096] [--cached]\n"
            "                         [--log FILE] [--delay-ms MS] [--fail-delay-ms MS] [--other IMAGE2] [--weak FIRST:COUNT]...\n"
            "                         [--fading FIRST:COUNT]...\n"
            "                         [--drop-out SECTOR:MS [--drop-out-min-sectors N] | --drop-out-read N:MS]\n"
            "                         [--drive-cache MIB]\n"
            "                         IMAGE MOUNTPOINT [FUSE options]\n");
    return 2;
}

int main(int argc, char** argv) {
    g.sectorSize = 512;
    char* image = NULL;
    const char* otherPath = NULL;
    char* mountPoint = NULL;
    const char* logPath = NULL;
    uint64_t cacheMiB = 0;
    char* fuseArgs[kMaxFuseArgs];
    int fuseCount = 0;
    fuseArgs[fuseCount++] = argv[0];
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        uint64_t number = 0;
        if (strcmp(arg, "--bad") == 0) {
            if (g.badCount == kMaxRanges || !ParseRange(value, &g.bad[g.badCount])) return Usage();
            ++g.badCount, ++i;
        } else if (strcmp(arg, "--weak") == 0) {
            if (g.weakCount == kMaxRanges || !ParseRange(value, &g.weak[g.weakCount])) return Usage();
            ++g.weakCount, ++i;
        } else if (strcmp(arg, "--fading") == 0) {
            if (g.fadingCount == kMaxRanges || !ParseRange(value, &g.fading[g.fadingCount])) return Usage();
            ++g.fadingCount, ++i;
        } else if (strcmp(arg, "--delay-ms") == 0) {
            if (!ParseNumber(value, &g.delayMs) || g.delayMs > 60000) return Usage();
            ++i;
        } else if (strcmp(arg, "--fail-delay-ms") == 0) {
            if (!ParseNumber(value, &g.failDelayMs) || g.failDelayMs > 60000) return Usage();
            ++i;
        } else if (strcmp(arg, "--drop-out") == 0 || strcmp(arg, "--drop-out-read") == 0) {
            struct Range at;
            g.dropOutByRead = strcmp(arg, "--drop-out-read") == 0;
            if (g.dropOut != kNoDropOut || !ParseRange(value, &at) || at.count > 600000 ||
                (g.dropOutByRead && at.first == 0))
                return Usage();
            g.dropOut = kArmed, g.dropOutAt = at.first, g.dropOutMs = at.count, ++i;
        } else if (strcmp(arg, "--drop-out-min-sectors") == 0) {
            if (!ParseNumber(value, &g.dropOutMinSectors) || g.dropOutMinSectors == 0) return Usage();
            ++i;
        } else if (strcmp(arg, "--drive-cache") == 0) {
            if (!ParseNumber(value, &cacheMiB) || cacheMiB == 0 || cacheMiB > 4096) return Usage();
            ++i;
        } else if (strcmp(arg, "--other") == 0) {
            if (value == NULL) return Usage();
            otherPath = value, ++i;
        } else if (strcmp(arg, "--bad-every") == 0) {
            if (!ParseEvery(value)) return Usage();
            ++i;
        } else if (strcmp(arg, "--sector-size") == 0) {
            if (!ParseNumber(value, &number) || (number != 512 && number != 4096)) return Usage();
            g.sectorSize = (uint32_t)number, ++i;
        } else if (strcmp(arg, "--cached") == 0) {
            g.cached = 1;
        } else if (strcmp(arg, "--log") == 0) {
            if (value == NULL) return Usage();
            logPath = value, ++i;
        } else if (image == NULL && arg[0] != '-') {
            image = argv[i];
        } else if (mountPoint == NULL && arg[0] != '-') {
            mountPoint = argv[i];
        } else {
            if (fuseCount >= kMaxFuseArgs - 4) return Usage();
            fuseArgs[fuseCount++] = argv[i];
        }
    }
    if (image == NULL || mountPoint == NULL) return Usage();
    if (g.dropOutMinSectors != 0 && (g.dropOut == kNoDropOut || g.dropOutByRead)) return Usage();

    // Opened before FUSE starts: a server that goes to the background leaves its working folder.
    g.image = open(image, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (g.image < 0 || fstat(g.image, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        fprintf(stderr, "failing_disk_fuse: %s is not a readable image file\n", image);
        return 1;
    }
    g.imageBytes = (uint64_t)st.st_size;
    if (cacheMiB != 0) {
        g.cacheSectors = (cacheMiB << 20) / g.sectorSize;
        g.cache = malloc(g.cacheSectors * g.sectorSize);
        g.delivered = calloc(g.imageBytes / g.sectorSize + 1, sizeof *g.delivered);
        if (g.cache == NULL || g.delivered == NULL) {
            fprintf(stderr, "failing_disk_fuse: no memory for the drive's cache\n");
            return 1;
        }
    }
    if (g.fadingCount != 0) {
        g.faded = calloc(g.imageBytes / g.sectorSize + 1, 1);
        if (g.faded == NULL) {
            fprintf(stderr, "failing_disk_fuse: no memory for the fading sectors\n");
            return 1;
        }
        for (size_t i = 0; i < g.fadingCount; ++i)
            if (g.fading[i].first + g.fading[i].count > g.imageBytes / g.sectorSize) {
                fprintf(stderr, "failing_disk_fuse: --fading reaches past the end of the image\n");
                return 1;
            }
    }
    g.other = -1;
    if (otherPath != NULL) {
        g.other = open(otherPath, O_RDONLY | O_CLOEXEC);
        struct stat other;
        if (g.other < 0 || fstat(g.other, &other) != 0 || !S_ISREG(other.st_mode) ||
            (uint64_t)other.st_size != g.imageBytes) {
            fprintf(stderr, "failing_disk_fuse: %s is not a readable image file of the same size\n", otherPath);
            return 1;
        }
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);
    sigaction(SIGUSR2, &action, NULL);
    if (logPath != NULL) {
        g.log = fopen(logPath, "a");
        if (g.log == NULL) {
            fprintf(stderr, "failing_disk_fuse: cannot open %s\n", logPath);
            return 1;
        }
        setvbuf(g.log, NULL, _IOLBF, 0);
    }
    char single[] = "-s";
    char options[] = "-oro,fsname=failing_disk";
    fuseArgs[fuseCount++] = mountPoint;
    fuseArgs[fuseCount++] = single;
    fuseArgs[fuseCount++] = options;
    fuseArgs[fuseCount] = NULL;
    return fuse_main(fuseCount, fuseArgs, &kOperations, NULL);
}
