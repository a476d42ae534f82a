#include "platform/LinuxDisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

DiskGeometry SynthesiseGeometry(uint64_t lengthBytes, uint32_t bytesPerSector) {
    DiskGeometry g;
    g.tracksPerCylinder = 255;
    g.sectorsPerTrack = 63;
    g.bytesPerSector = bytesPerSector;
    if (bytesPerSector != 0)
        g.cylinders = lengthBytes / bytesPerSector / (255u * 63u);
    return g;
}

std::unique_ptr<LinuxDisk> LinuxDisk::Open(const std::string& path, uint32_t imageSectorSize) {
    // Not blocking while opening: a pipe given as an image would wait for a writer for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // A second descriptor reads past the system's cache, to ask the drive itself whether it
    // still answers; a block device only (an image file's cache is the file).
    int direct = -1;
    if (S_ISBLK(st.st_mode)) direct = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    // No read-ahead of the system's own on the device: it fills the cache in large pages (up to
    // 2 MiB at a 2,560 KiB read-ahead), and where such a page holds a bad sector, the read that
    // needs it waits while the system reads every 4 KiB block of it again, one by one, each bad
    // one failing as slowly as the drive fails: a minute and more, which no Pause or Cancel can
    // cut short. ReadThroughCache asks for the read-ahead itself: 4 KiB pages, read in requests
    // as large as the device takes.
    if (S_ISBLK(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const bool block = S_ISBLK(st.st_mode);
    return std::unique_ptr<LinuxDisk>(
        new LinuxDisk(DiskCalls::System(), fd, direct, block, imageSectorSize, block ? LargestRequest(fd) : 0));
}

std::unique_ptr<LinuxDisk> LinuxDisk::OverCalls(std::unique_ptr<DiskCalls> calls, size_t pieceBytes) {
    return std::unique_ptr<LinuxDisk>(new LinuxDisk(std::move(calls), -1, -1, true, 512, pieceBytes));
}

LinuxDisk::LinuxDisk(std::unique_ptr<DiskCalls> calls, int fd, int directFd, bool isBlockDevice,
                     uint32_t imageSectorSize, size_t aheadPiece)
    : calls_(std::move(calls)),
      fd_(fd),
      directFd_(directFd),
      isBlockDevice_(isBlockDevice),
      imageSectorSize_(imageSectorSize),
      aheadPiece_(aheadPiece) {}

size_t LinuxDisk::LargestRequest(int fd) {
    // The device's own limit, in 512-byte units; a piece of the read-ahead is one request.
    constexpr size_t kLeast = size_t(64) << 10, kMost = size_t(1) << 20, kPage = 4096;
    unsigned short sectors = 0;
    if (::ioctl(fd, BLKSECTGET, &sectors) != 0 || sectors == 0) return size_t(128) << 10;
    const size_t bytes = size_t(sectors) * 512 / kPage * kPage;
    return bytes < kLeast ? kLeast : bytes > kMost ? kMost : bytes;
}

LinuxDisk::~LinuxDisk() {
    if (fd_ >= 0) ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
}

namespace {

ReadFault FaultOf(int error) {
    switch (error) {
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM: return ReadFault::kGone;
        default: return ReadFault::kUnreadable;
    }
}

}  // namespace

int64_t LinuxDisk::ReadFully(int fd, uint64_t offset, unsigned char* out, size_t length, ReadFault& fault,
                             bool partialFails) {
    fault = ReadFault::kNone;
    size_t done = 0;
    while (done < length) {
        if (offset + done > static_cast<uint64_t>(INT64_MAX)) break;
        ssize_t got = calls_->Read(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            fault = FaultOf(errno);
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) break;  // end of the device
        done += static_cast<size_t>(got);
        if (partialFails && done < length) break;
    }
    if (done < length) fault = ReadFault::kUnreadable;
    return static_cast<int64_t>(done);
}

int64_t LinuxDisk::ReadAt(uint64_t offset, void* buffer, size_t length) {
    ReadFault fault;
    return ReadAtChecked(offset, buffer, length, fault, false);
}

int64_t LinuxDisk::ReadAtChecked(uint64_t offset, void* buffer, size_t length, ReadFault& fault, bool fromDrive) {
    auto* out = static_cast<unsigned char*>(buffer);
    const int64_t got =
        fromDrive ? ReadFromDrive(offset, out, length, fault) : ReadThroughCache(offset, out, length, fault);
    if (fault == ReadFault::kNone && got == static_cast<int64_t>(length))
        stretch_.NoteRead(length);
    else
        stretch_.NoteFailed();
    return got;
}

int64_t LinuxDisk::ReadThroughCache(uint64_t offset, unsigned char* out, size_t length, ReadFault& fault) {
    // A read of a device that reads well goes a piece at a time, each piece with what follows
    // it read meanwhile, however short: the few KiB an analyser reads ahead of the scan bring
    // in their whole piece in one request, not a page that the scan's read of the piece then
    // asks again around.
    if (!isBlockDevice_ || aheadPiece_ == 0 || !stretch_.ReadsWell())
        return ReadFully(fd_, offset, out, length, fault, isBlockDevice_);
    const uint64_t piece = aheadPiece_;
    size_t done = 0;
    fault = ReadFault::kNone;
    while (done < length) {
        const uint64_t at = offset + done;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(length - done, piece - at % piece));
        ReadAhead(at);
        const int64_t got = ReadFully(fd_, at, out + done, part, fault, true);
        if (got > 0) done += static_cast<size_t>(got);
        if (fault != ReadFault::kNone) return done > 0 ? static_cast<int64_t>(done) : got;
    }
    return static_cast<int64_t>(done);
}

void LinuxDisk::ReadAhead(uint64_t offset) {
    // Whole pieces at multiples of their size: the system reads only the pages it does not
    // hold yet, so a piece asked before is no request at all, and one never asked is one
    // request of the largest size, not the ragged rest of a range that overlapped what was
    // read before. One piece ahead keeps the device busy; more would only be more requests
    // failing one after the other, nobody waiting for them, where a bad area begins.
    constexpr uint64_t kPieces = 2;
    const uint64_t piece = aheadPiece_;
    if (offset > uint64_t(INT64_MAX) - kPieces * piece) return;
    for (uint64_t at = offset / piece * piece, n = 0; n < kPieces; ++n, at += piece)
        calls_->Advise(fd_, static_cast<off_t>(at), static_cast<off_t>(piece), POSIX_FADV_WILLNEED);
}

int64_t LinuxDisk::ReadFromDrive(uint64_t offset, unsigned char* out, size_t length, ReadFault& fault) {
    constexpr size_t kAlign = 4096;
    const uint32_t sector = SectorSize();
    const bool aligned = directFd_ >= 0 && sector != 0 && offset % sector == 0 && length % sector == 0 &&
                         length <= (size_t(1) << 24);
    if (!aligned) {
        calls_->Advise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
        return ReadFully(fd_, offset, out, length, fault, isBlockDevice_);
    }
    void* raw = nullptr;
    if (::posix_memalign(&raw, kAlign, length) != 0) return ReadFully(fd_, offset, out, length, fault, isBlockDevice_);
    std::unique_ptr<void, void (*)(void*)> bounce(raw, std::free);
    const int64_t got = ReadFully(directFd_, offset, static_cast<unsigned char*>(raw), length, fault, true);
    if (got > 0) std::memcpy(out, raw, static_cast<size_t>(got));
    return got;
}

uint32_t LinuxDisk::SectorSize() {
    if (!isBlockDevice_) return imageSectorSize_;
    int size = 0;
    if (::ioctl(fd_, BLKSSZGET, &size) != 0 || size <= 0) return 0;
    return static_cast<uint32_t>(size);
}

bool LinuxDisk::QueryLengthBytes(uint64_t& out) {
    if (isBlockDevice_) return ::ioctl(fd_, BLKGETSIZE64, &out) == 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return false;
    out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool LinuxDisk::QueryGeometry(DiskGeometry& out) {
    uint32_t sectorSize = SectorSize();
    uint64_t length = 0;
    if (sectorSize == 0 || !QueryLengthBytes(length)) return false;
    out = SynthesiseGeometry(length, sectorSize);
    return true;
}

uint64_t LinuxDisk::ReadCapacity(int target) {
    // A Linux block device is one target; the second target of a pass-through adapter does not exist.
    if (!isBlockDevice_ || target != 0) return 0;
    unsigned char cdb[10] = {0x25};
    unsigned char data[8] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t io {};
    io.interface_id = 'S';
    io.cmd_len = sizeof cdb;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxfer_len = sizeof data;
    io.dxferp = data;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 4000;
    if (::ioctl(fd_, SG_IO, &io) != 0) return 0;
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.resid != 0) return 0;
    uint64_t last = (uint64_t(data[0]) << 24) | (uint64_t(data[1]) << 16) | (uint64_t(data[2]) << 8) | data[3];
    return last + 1;
}

}  // namespace platform
