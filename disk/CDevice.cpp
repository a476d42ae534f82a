#include "disk/CDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "disk/AnswerWait.h"
#include "disk/PartitionTable.h"
#include "disk/SameDisk.h"
#include "platform/DiskCatalog.h"

namespace {

void CopyText(char (&field)[260], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size() < sizeof field - 1 ? text.size() : sizeof field - 1);
}

// The capacity answer counts only when it lies strictly inside the geometry's last cylinder.
bool WithinOneCylinder(uint64_t value, uint64_t g, uint64_t cylinder) {
    return value > g && value - g < cylinder;
}

}  // namespace

const char* GetBusTypeName(int busType) {
    switch (busType) {
        case 1: return "SCSI Disk Device";
        case 2: return "ATAPI Bus";
        case 3: return "ATA Bus";
        case 4: return "1394 Disk Device";
        case 5: return "SSA Disk Device";
        case 6: return "FIBER Disk Device";
        case 7: return "USB Device";
        case 8: return "RAID Disk Device";
        default: return "";
    }
}

std::string TrimDescriptorText(const std::string& text) {
    std::string t = text.substr(0, text.find('\0'));
    size_t start = t.find_first_not_of(' ');
    t = start == std::string::npos ? std::string() : t.substr(start);
    size_t pair = t.find("  ");
    if (pair != std::string::npos) t.resize(pair + 1);
    if (t.size() > 259) t.resize(259);
    return t;
}

std::string DiskDisplayName(const StorageDescriptorRecord& r) {
    std::string text = (r.vendor[0] == '\0' || r.vendor[0] == '(')
                           ? std::string(r.product) + "  " + r.busName
                           : std::string(r.vendor) + "  " + r.product + "  " + r.busName;
    if (text.size() > 49) text.resize(49);
    return text;
}

CDevice::CDevice(int diskNumber) : m_nDiskNumber(diskNumber) {}

CDevice::~CDevice() = default;

std::unique_ptr<platform::DiskHandle> CDevice::OpenHandle() {
    platform::ListedDrive listed;
    {
        std::lock_guard<std::mutex> guard(m_PathLock);
        listed = m_Listed;
    }
    return platform::DiskCatalog::OpenDrive(listed);
}

platform::ListedDrive CDevice::Listed() const {
    {
        std::lock_guard<std::mutex> guard(m_PathLock);
        if (!m_Listed.path.empty()) return m_Listed;
    }
    return platform::DiskCatalog::LookUp(GetDiskNumber());
}

std::vector<platform::PartitionMount> CDevice::PartitionMounts() const {
    return IsOpen() ? platform::DiskCatalog::DrivePartitionMounts(Listed()) : std::vector<platform::PartitionMount>();
}

bool CDevice::Open() {
    if (m_nDiskNumber < 0 || m_nDiskNumber >= platform::DiskCatalog::kMaxDrives) return false;
    m_pHandle.reset();
    m_nSectorCount = 0;
    m_bDescribed = false;
    ForgetReads();
    // One look at the machine's disks: the handle, the description and the partitions are
    // then all of the disk that was at this number at that moment.
    SetListed(platform::DiskCatalog::LookUp(m_nDiskNumber));
    m_pHandle = OpenHandle();
    if (m_pHandle == nullptr) {
        SetListed({});
        return false;
    }
    // Worked out once here: readers on other threads only ever read the fields.
    m_nSectorCount = ComputeSectorCount();
    m_Fingerprint.Reset(m_nSectorCount, m_nBytesPerSector);
    m_Deliveries.Reset(m_nSectorCount * uint64_t(m_nBytesPerSector), uint64_t(m_nBytesPerSector));
    KeepTellingSectors();
    platform::StorageProperties properties;
    m_bDescribed = QueryProperties(m_Descriptor, properties);
    m_strKernelName = properties.name;
    return true;
}

void CDevice::KeepTellingSectors() {
    const uint64_t size = uint64_t(m_nBytesPerSector);
    if (size < 512 || m_nSectorCount == 0) return;
    constexpr uint64_t kSectorsRead = 8;
    std::vector<unsigned char> bytes(static_cast<size_t>(size * kSectorsRead));
    // Up to `n` sectors from `s` on, as far as the disk goes; what they deliver is noted as
    // delivered.
    const auto read = [&](uint64_t s, uint64_t n) -> uint64_t {
        if (s >= m_nSectorCount) return 0;
        n = std::min(n, m_nSectorCount - s);
        platform::ReadFault fault = platform::ReadFault::kNone;
        if (m_pHandle->ReadAtChecked(s * size, bytes.data(), size_t(n * size), fault, false) != int64_t(n * size))
            return 0;
        m_Deliveries.Note(s * size, n * size);
        m_nLastReadOffset.store(s * size);
        return n;
    };
    if (read(0, 1) == 0) return;
    m_Fingerprint.Keep(0, bytes.data(), size);
    const std::vector<unsigned char> sector0(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
    const ByteView table(sector0.data(), 512);
    if (!IsValidPartitionSector(table)) return;  // no table: a volume's own boot sector
    // The first sectors of each partition the table names: its boot sector, and a FAT32
    // volume's information sector and backup boot sector, which tell the disk where the boot
    // sector is weak; a protective entry stands for the GPT header and its first entries, which
    // hold the disk's own identifier.
    for (size_t entry = 0; entry < 4; ++entry) {
        const ByteView e = table.Sub(446 + 16 * entry, 16);
        if (e.U8(4) == 0 || (e.U8(4) != 0xEE && e.U32(8) == 0)) continue;
        const uint64_t first = e.U8(4) == 0xEE ? 1 : e.U32(8);
        if (const uint64_t n = read(first, kSectorsRead))
            m_Fingerprint.KeepOpened(first * size, bytes.data(), n * size);
    }
}

bool CDevice::Close() {
    m_pHandle.reset();
    m_nSectorCount = 0;
    ForgetReads();
    SetListed({});
    return true;
}

void CDevice::ForgetReads() {
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        m_Unreadable = UnreadableAreaMap();
    }
    m_Fingerprint.Reset(m_nSectorCount, m_nBytesPerSector);
    m_Deliveries.Reset(m_nSectorCount * uint64_t(m_nBytesPerSector), uint64_t(m_nBytesPerSector));
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        m_Provisional.Clear();
    }
    m_bAnyProvisional.store(false);
    m_bAnyUnreadable.store(false);
    m_bStopped.store(false);
    m_nLastFailedOffset.store(kNoOffset);
    m_nCachePauseOffset.store(kNoOffset);
    m_bMediaQuiet.store(false);
    m_nQuietAt.store(kNoOffset);
    m_nLastFailedRead.store(0);
    m_nPreviousFailedRead.store(0);
    m_nMediaShownRead.store(0);
    m_nNewBytesRead.store(0);
    m_nLastReadOffset.store(kNoOffset);
}

int CDevice::GetDiskNumber() const {
    const int number = m_nDiskNumber.load();
    return number >= 0 && number <= platform::DiskCatalog::kMaxDrives ? number : -1;
}

bool CDevice::Reconnect() {
    std::lock_guard<std::mutex> guard(m_ReconnectLock);
    // While the work was paused another card may have been put in the reader: the handle is
    // checked then too, unless nothing read from the disk could tell.
    const bool mayBeAnother = m_bStopped.StoppedSinceChecked() || (m_bPaused.load() && !m_Fingerprint.Empty());
    if (mayBeAnother && m_pHandle && !HandleStillReads()) {
        const std::unique_ptr<CDevice> found = FindSameDisk(*this);
        if (found == nullptr) {
            m_bStopped.store(true);  // retried meanwhile, maybe: it stops again without a read
            return false;
        }
        TakeHandleOf(*found);
    }
    m_bStopped.Checked();
    RetryReads();
    return true;
}

bool CDevice::ConfirmDisk() {
    if (!m_bPaused.load() && !m_bStopped.StoppedSinceChecked()) return true;
    // While paused another card may be put in at any moment: the drive is asked at every call,
    // and nothing is kept from one answer to the next.
    if (m_bPaused.load() && !m_bStopped.StoppedSinceChecked()) {
        const SectorSalvage::Answer answer = CheckAnswer();
        if (answer == SectorSalvage::Answer::kAnswers || answer == SectorSalvage::Answer::kAnswersOnceMore)
            return true;
    }
    return Reconnect();
}

std::vector<uint64_t> CDevice::KeptSectors() const {
    std::vector<uint64_t> sectors = m_Fingerprint.KeptOffsets();
    for (uint64_t& s : sectors) s = m_nBytesPerSector > 0 ? s / uint64_t(m_nBytesPerSector) : 0;
    return sectors;
}

bool CDevice::HandleStillReads() {
    // A card reader's handle may read the next card put into it: only what was read from
    // this disk tells that it is still the one.
    return ReadsWhatWasReadFrom(*this);
}

bool CDevice::ReadsWhatWasReadFrom(const CDevice& known) {
    const std::shared_ptr<platform::DiskHandle> handle = m_pHandle.Get();
    return handle != nullptr && known.m_Fingerprint.ReadBackFrom(*handle);
}

void CDevice::TakeHandleOf(CDevice& found) {
    m_pHandle.Put(found.m_pHandle.Get());
    found.m_pHandle.reset();
    m_nDiskNumber.store(found.m_nDiskNumber.load());
    SetListed(found.Listed());
}

void CDevice::SetListed(platform::ListedDrive listed) {
    std::lock_guard<std::mutex> guard(m_PathLock);
    m_Listed = std::move(listed);
}

std::string CDevice::SourcePath() const { return Listed().path; }

bool CDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (!m_pHandle || bps <= 0 || n == 0) return false;
    return ReadSectorsReporting(buffer, s, n, bps).Complete();
}

uint64_t CDevice::SectorsWithin(uint64_t s, uint64_t n, int bps) const {
    uint64_t bytes = 0;
    if (!m_pHandle || m_nBytesPerSector <= 0 ||
        __builtin_mul_overflow(m_nSectorCount, uint64_t(m_nBytesPerSector), &bytes))
        return 0;
    const uint64_t sectors = bytes / uint64_t(bps);  // whole sectors of the caller's size
    return s >= sectors ? 0 : std::min(n, sectors - s);
}

SectorReadReport CDevice::ReadSectorsReporting(void* buffer, uint64_t s, uint64_t n, int bps) {
    if (n == 0 || bps <= 0) return {};
    SectorReadReport report;
    uint64_t asked = 0;
    if (__builtin_mul_overflow(n, uint64_t(bps), &asked) || asked > SIZE_MAX) {
        // No buffer is that large: nothing of it is read, nor written.
        report.unreadable = n;
        return report;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // Whatever lies past the end of the drive, or at a byte offset past any drive, reads as
    // zeros and is counted, never as the bytes the buffer held before.
    const uint64_t within = SectorsWithin(s, n, bps);
    if (within < n) {
        std::memset(out + within * bps, 0, size_t((n - within) * bps));
        report.unreadable = n - within;
    }
    if (within == 0) return report;
    if (m_bStopped.load()) return StopResponding(out, within, bps);
    report += ReadAroundKnownAreas(out, s, within, bps);
    return report;
}

SectorReadReport CDevice::ReadAroundKnownAreas(unsigned char* out, uint64_t s, uint64_t n, int bps) {
    SectorReadReport report;
    const uint64_t end = s + n;
    for (uint64_t pos = s; pos < end;) {
        uint64_t areaFirst = end, areaEnd = end;
        if (!NextKnownArea(pos, end, bps, areaFirst, areaEnd)) areaFirst = areaEnd = end;
        if (areaFirst > pos) report += ReadUnknownArea(out + (pos - s) * bps, pos, areaFirst - pos, bps);
        if (report.stopped) {
            if (areaFirst < end) std::memset(out + (areaFirst - s) * bps, 0, size_t((end - areaFirst) * bps));
            return report;
        }
        if (areaEnd > areaFirst) {
            bool stopped = false;
            if (ReadAgainWhereGuessed(areaFirst, areaEnd - areaFirst, bps, stopped)) {
                if (!stopped) {
                    pos = areaFirst;  // what it found readable is read now
                    continue;
                }
                std::memset(out + (areaFirst - s) * bps, 0, size_t((end - areaFirst) * bps));
                report.stopped = true;
                return report;
            }
            std::memset(out + (areaFirst - s) * bps, 0, size_t((areaEnd - areaFirst) * bps));
            report.unreadable += areaEnd - areaFirst;
        }
        pos = areaEnd;
    }
    return report;
}

bool CDevice::NextKnownArea(uint64_t s, uint64_t e, int bps, uint64_t& areaFirst, uint64_t& areaEnd) {
    if (!m_bAnyUnreadable.load(std::memory_order_acquire)) return false;
    const uint64_t size = uint64_t(bps);
    uint64_t first = 0, end = 0;
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        if (!m_Unreadable.FirstOverlap(s * size, e * size, first, end)) return false;
    }
    // A sector of the caller's size with any unreadable byte in it cannot be read.
    areaFirst = first / size;
    areaEnd = std::min(e, end / size + (end % size != 0));
    return true;
}

class CDevice::DriveReads : public SectorSalvage::Drive {
public:
    DriveReads(CDevice& device, int bps, bool fromDrive = true) : device_(device), bps_(bps), fromDrive_(fromDrive) {}
    // From the drive itself for a search: the system reads a failing drive in pages and
    // read-ahead runs wider than asked, and a run that fails fails every sector in it,
    // readable or not.
    SectorSalvage::Attempt Read(unsigned char* out, uint64_t first, uint64_t count) override {
        return device_.ReadDrive(out, first, count, bps_, fromDrive_);
    }
    // A long run of failures is a drive that went away when it has never read anything and
    // the run is longer than a bad area is. When it has, every failure was followed by a check
    // of the drive: a run grows past kRunWithoutWait only while the last check showed that the
    // media answers, or the wait took it as failing there; else the drive is waited for.
    SectorSalvage::Outcome StillAnswering(uint64_t runSectors) override {
        constexpr uint64_t kAreaWithoutReads = uint64_t(64) << 20;
        constexpr uint64_t kRunWithoutWait = uint64_t(4) << 20;
        const uint64_t runBytes = runSectors * uint64_t(bps_);
        if (device_.m_nLastReadOffset.load() == kNoOffset)
            return runBytes < kAreaWithoutReads ? SectorSalvage::Outcome::kRead : SectorSalvage::Outcome::kGone;
        return runBytes < kRunWithoutWait || answered_ ? SectorSalvage::Outcome::kRead : AwaitAnswer();
    }
    SectorSalvage::Answer Answering() override {
        const SectorSalvage::Answer answer = device_.CheckAnswer();
        answered_ = answer == SectorSalvage::Answer::kAnswers || answer == SectorSalvage::Answer::kAnswersOnceMore;
        return answer;
    }
    SectorSalvage::Outcome AwaitAnswer() override {
        return device_.AwaitAnswer([this] { return Interrupted(); });
    }
    // The interruption set on the drive, which is told when it stops a search.
    bool Interrupted() override { return device_.InterruptionAsked(); }
    // What this or another reader found before (the search holds the drive's search lock, so
    // that nothing is added meanwhile).
    bool KnownRun(uint64_t first, uint64_t end, SectorSalvage::Run& run) override {
        const uint64_t size = uint64_t(bps_);
        uint64_t runFirst = 0, runEnd = 0;
        {
            std::lock_guard<std::mutex> guard(device_.m_AreasLock);
            if (!device_.m_Unreadable.FirstRunOverlapping(first * size, end * size, runFirst, runEnd)) return false;
        }
        run = {runFirst / size, runEnd / size + (runEnd % size != 0)};
        return true;
    }

private:
    CDevice& device_;
    int bps_;
    bool fromDrive_;
    bool answered_ = false;  // the last check found the drive answering
};

SectorReadReport CDevice::ReadUnknownArea(unsigned char* out, uint64_t s, uint64_t n, int bps) {
    if (m_bSearching.load()) {
        // Another reader is searching an unreadable area, perhaps this one: it is waited
        // for, so that what it finds is not looked for again.
        { std::lock_guard<std::mutex> wait(m_SalvageLock); }
        uint64_t areaFirst = 0, areaEnd = 0;
        if (NextKnownArea(s, s + n, bps, areaFirst, areaEnd)) return ReadAroundKnownAreas(out, s, n, bps);
    }
    // A stop asked meanwhile is met before the drive is asked anything: a read through the
    // system's cache may take it many seconds to fail.
    if (InterruptionAsked()) return LeaveUnread(out, n, bps);
    // Where unreadable sectors lie close together just before, a read of the whole would
    // fail again: the sectors are searched one at a time at once.
    uint64_t done = 0;
    SectorSalvage::Begin begin = SectorSalvage::Begin::kCloseToBadSectors;
    if (!BadSectorsCloseBefore(s, bps)) {
        // From a failed read until a clean stretch has read since, the drive is read past the
        // system's cache, whose wider reads, and their retries a page at a time, would fail the
        // readable sectors beside an unreadable one. A failure while the drive dropped out for a
        // moment is waited out.
        DriveReads drive(*this, bps, !m_ReadsWell.ReadsWell());
        const SectorSalvage::Attempt first = SectorSalvage::ReadAnswered(drive, out, s, n);
        if (first.outcome == SectorSalvage::Outcome::kRead) return {};
        done = std::min(first.delivered, n);
        if (first.outcome == SectorSalvage::Outcome::kInterrupted) return LeaveUnread(out + done * bps, n - done, bps);
        if (first.outcome == SectorSalvage::Outcome::kGone) return StopResponding(out + done * bps, n - done, bps);
        begin = SectorSalvage::Begin::kAfterFailedRead;
    }

    std::unique_lock<std::mutex> salvaging(m_SalvageLock);
    if (m_bStopped.load()) return StopResponding(out + done * bps, n - done, bps);
    uint64_t areaFirst = 0, areaEnd = 0;
    if (NextKnownArea(s + done, s + n, bps, areaFirst, areaEnd)) {
        // Another reader found this area meanwhile.
        salvaging.unlock();
        return ReadAroundKnownAreas(out + done * bps, s + done, n - done, bps);
    }
    BeginSearch();
    const SectorReadReport report = SearchUnreadable(out + done * bps, s + done, n - done, bps, begin);
    EndSearch();
    return report;
}

bool CDevice::BadSectorsCloseBefore(uint64_t s, int bps) {
    if (!m_bAnyUnreadable.load(std::memory_order_acquire) || m_nBytesPerSector <= 0) return false;
    const uint64_t close = SectorSalvage::kCloseSectors * uint64_t(m_nBytesPerSector);
    const uint64_t at = s * uint64_t(bps);
    uint64_t first = 0, end = 0, other = 0, otherEnd = 0;
    std::lock_guard<std::mutex> guard(m_AreasLock);
    if (!m_Unreadable.FirstRunOverlapping(at > close ? at - close : 0, at, first, end)) return false;
    // Another run close before that one, or after it before `s`.
    return m_Unreadable.FirstRunOverlapping(first > close ? first - close : 0, first, other, otherEnd) ||
           m_Unreadable.FirstRunOverlapping(end, at, other, otherEnd);
}

SectorReadReport CDevice::SearchUnreadable(unsigned char* out, uint64_t s, uint64_t n, int bps,
                                           SectorSalvage::Begin begin) {
    // The search goes in the drive's own sectors, over those that hold [s, s + n).
    const uint64_t unit = uint64_t(m_nBytesPerSector > 0 ? m_nBytesPerSector : bps);
    const uint64_t byteFirst = s * uint64_t(bps), byteEnd = (s + n) * uint64_t(bps);
    const uint64_t first = byteFirst / unit, end = byteEnd / unit + (byteEnd % unit != 0);
    const bool aligned = first * unit == byteFirst && end * unit == byteEnd;
    std::vector<unsigned char> scratch(aligned ? 0 : size_t((end - first) * unit));
    unsigned char* target = aligned ? out : scratch.data();

    DriveReads drive(*this, int(unit));
    SectorSalvage salvage(drive, int(unit), m_nSectorCount);
    SectorReadReport found = salvage.Read(target, first, end - first, begin);
    // What failed while the drive was not answering is no unreadable sector: the search went
    // by a failure only once the drive read what it read before right after it. An
    // interrupted search keeps the runs it decided.
    if (found.stopped && !salvage.WasInterrupted()) return StopResponding(out, n, bps);
    if (!aligned) std::memcpy(out, target + (byteFirst - first * unit), size_t(n * uint64_t(bps)));

    SectorReadReport report;
    uint64_t counted = s;  // the caller's sectors before this one are counted
    for (const SectorSalvage::Run& run : salvage.Runs()) {
        // A sector of the caller's size with any unreadable byte in it cannot be read.
        const uint64_t from = std::max(byteFirst, run.first * unit), to = std::min(byteEnd, run.second * unit);
        if (from >= to) continue;
        const uint64_t a = std::max(counted, from / uint64_t(bps));
        const uint64_t b = to / uint64_t(bps) + (to % uint64_t(bps) != 0);
        if (a >= b) continue;
        std::memset(out + (a - s) * bps, 0, size_t((b - a) * uint64_t(bps)));
        report.unreadable += b - a;
        counted = b;
    }
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        // A disk unreadable at every other sector is not remembered without end: past a
        // million runs, new ones cost their reads again instead of memory.
        constexpr size_t kRunsRemembered = size_t(1) << 20;
        for (const SectorSalvage::Run& run : salvage.Runs())
            if (m_Unreadable.Runs() < kRunsRemembered) m_Unreadable.Add(run.first * unit, run.second * unit);
    }
    for (const SectorSalvage::Run& run : salvage.Runs()) m_Deliveries.NoteUnreadable(run.first * unit, run.second * unit);
    if (!salvage.Runs().empty()) m_bAnyUnreadable.store(true, std::memory_order_release);
    // Runs found while the wait had found the media failing were taken on its word, probes
    // and all: a drive out behind its cache fails them as well.
    std::vector<SectorSalvage::Run> guessed = salvage.Guessed();
    if (TakenOnTheWaitsWord())
        for (const SectorSalvage::Run& run : salvage.Runs())
            if (run.second - run.first > SectorSalvage::kGapTakenWhole) guessed.push_back(run);
    KeepGuessed(guessed, end);
    report.stopped = salvage.WasInterrupted();
    return report;
}

SectorSalvage::Attempt CDevice::ReadDrive(unsigned char* out, uint64_t s, uint64_t n, int bps, bool fromDrive) {
    // While another reader waits for the drive to answer, what it would deliver may be another
    // card's: the read waits for the answer, and is not made once the drive is taken as stopped.
    // A read that such a wait began during is made again once the wait decided, as another card
    // may have been put in while it was made. Each round after the first follows a whole wait
    // begun and decided meanwhile, so the rounds end with the waits.
    const uint64_t offset = s * uint64_t(bps), bytes = n * uint64_t(bps);
    platform::ReadFault fault = platform::ReadFault::kNone;
    int64_t got = 0;
    for (;;) {
        const uint64_t awaitsBegun = WaitWhileAwaited();
        if (m_bStopped.load()) return {0, SectorSalvage::Outcome::kGone};
        fault = platform::ReadFault::kNone;
        got = m_pHandle->ReadAtChecked(offset, out, size_t(bytes), fault, fromDrive);
        if (!AwaitedSince(awaitsBegun)) break;
    }
    // Taken for another disk meanwhile by a check outside any wait: what it read may be that
    // disk's.
    if (m_bStopped.load()) return {0, SectorSalvage::Outcome::kGone};
    const uint64_t read = ++m_nReads;
    const uint64_t delivered = got > 0 ? uint64_t(got) : 0;
    if (delivered >= bytes) {
        // A place never delivered before that reads shows the media answering; it ends what
        // the wait decided only outside the search and the bad area it decided for.
        if (m_Deliveries.Note(offset, bytes)) {
            if (!m_bSearching.load() && !NearQuietPlace(offset)) m_bMediaQuiet.store(false);
            m_nMediaShownRead.store(read);
            m_nNewBytesRead += bytes;
        }
        m_ReadsWell.NoteRead(bytes);
        if (m_nBytesPerSector > 0) m_nLastReadOffset.store(offset - offset % uint64_t(m_nBytesPerSector));
        if (!m_bPaused.load()) m_Fingerprint.Keep(offset, out, bytes);  // else maybe another card
        return {n, SectorSalvage::Outcome::kRead};
    }
    m_Deliveries.NoteFailed(offset + delivered);
    m_nLastFailedOffset.store(offset + delivered);
    m_ReadsWell.NoteFailed();
    m_nPreviousFailedRead.store(m_nLastFailedRead.exchange(read));
    return {delivered / uint64_t(bps),
            fault == platform::ReadFault::kGone ? SectorSalvage::Outcome::kGone : SectorSalvage::Outcome::kUnreadable};
}

bool CDevice::FirstSectorAsRead(std::vector<unsigned char>& out) { return m_Fingerprint.FirstSector(out); }

DiskFingerprint::Answer CDevice::AskDrive(DiskFingerprint::MediaAsks asks) {
    using Answer = DiskFingerprint::Answer;
    const std::shared_ptr<platform::DiskHandle> handle = m_pHandle.Get();
    if (handle == nullptr) return Answer::kNone;
    // A drive that has delivered nothing since it was opened, not even its sector 0, is taken
    // at its word: a card that never reads is unreadable from end to end, not one that stopped.
    const uint64_t near = m_nLastReadOffset.load();
    if (near == kNoOffset) return Answer::kThisDisk;
    const Answer answer = m_Fingerprint.AskDrive(*handle, near, m_Deliveries, asks);
    if (answer == Answer::kThisDisk || answer == Answer::kThisDiskAfterAFailure) m_bMediaQuiet.store(false);
    // Taken as stopped at once: no reader may go on reading the other disk meanwhile.
    if (answer == Answer::kAnotherDisk) m_bStopped.store(true);
    return answer;
}

bool CDevice::NearQuietPlace(uint64_t offset) const {
    const uint64_t at = m_nQuietAt.load();
    return at != kNoOffset && (offset > at ? offset - at : at - offset) < DriveDeliveries::kFarBytes;
}

bool CDevice::MediaShownAmongCloseFailures() const {
    // Failures this few reads apart are close together: the reads between them are a search's.
    constexpr uint64_t kCloseFailureReads = 256;
    const uint64_t previous = m_nPreviousFailedRead.load();
    return previous != 0 && m_nMediaShownRead.load() > previous &&
           m_nLastFailedRead.load() - previous <= kCloseFailureReads;
}

SectorSalvage::Answer CDevice::CheckAnswer() {
    using Answer = SectorSalvage::Answer;
    const DiskFingerprint::MediaAsks asks = m_bMediaQuiet.load()          ? DiskFingerprint::kKnownPlacesOnly
                                            : MediaShownAmongCloseFailures() ? DiskFingerprint::kAmongCloseFailures
                                            : m_bProvenInSearch.load()       ? DiskFingerprint::kAfterAWaitInTheSearch
                                                                             : DiskFingerprint::kAfterAFailure;
    switch (AskDrive(asks)) {
        case DiskFingerprint::Answer::kThisDisk: return Answer::kAnswers;
        case DiskFingerprint::Answer::kThisDiskAfterAFailure: return Answer::kAnswersOnceMore;
        // Only the wait tells a media failing where it is asked from a drive out behind its cache.
        case DiskFingerprint::Answer::kThisDiskUnproven:
            return TakenOnTheWaitsWord() ? Answer::kAnswers : Answer::kSilent;
        case DiskFingerprint::Answer::kAnotherDisk: return Answer::kAnotherDisk;
        case DiskFingerprint::Answer::kNone: break;
    }
    return Answer::kSilent;
}

bool CDevice::InterruptionAsked() {
    const std::shared_ptr<ReadInterruption> interruption = std::atomic_load(&m_pInterruption);
    if (interruption == nullptr || !interruption->Requested()) return false;
    interruption->Met();
    return true;
}

SectorSalvage::Outcome CDevice::AwaitAnswer(const std::function<bool()>& interrupted) {
    using Answer = DiskFingerprint::Answer;
    // Nothing delivered to wait for; or another reader found it stopped, or another disk,
    // meanwhile.
    if (m_nLastReadOffset.load() == kNoOffset || m_bStopped.load()) return SectorSalvage::Outcome::kGone;
    const AnswerGate gate(*this);
    size_t answeredAsThisDisk = 0;
    bool oldestFail = true;  // the kept sectors delivered longest ago failed at every step
    for (const std::chrono::milliseconds pause : answer_wait::kPauses) {
        if (!answer_wait::SleepUnless(pause, interrupted)) return SectorSalvage::Outcome::kInterrupted;
        switch (AskDrive(DiskFingerprint::kDuringTheWait)) {
            case Answer::kThisDisk:
            case Answer::kThisDiskAfterAFailure:
                ++m_nWaitsDecided;
                if (m_bSearching.load()) m_bProvenInSearch.store(true);
                return SectorSalvage::Outcome::kRead;
            case Answer::kAnotherDisk: return SectorSalvage::Outcome::kGone;
            case Answer::kThisDiskUnproven:
                // Decided by an earlier wait, while its media has read nowhere new since.
                if (m_bMediaQuiet.load()) return SectorSalvage::Outcome::kRead;
                ++answeredAsThisDisk;
                oldestFail = oldestFail && OldestKeptFail();
                break;
            case Answer::kNone: break;
        }
    }
    // It answered as this disk at every step of the wait while its media read nowhere it was
    // asked: no drop-out lasts that long with the drive answering; the media fails there. Its
    // failures count from now on, until it reads somewhere new. Unless only what it delivered
    // last answered: a drive out behind its cache answers so, and is taken as stopped, once
    // for each place it answered so at.
    const uint64_t at = m_nLastFailedOffset.load();
    constexpr uint64_t kSamePlace = uint64_t(4) << 20;
    const uint64_t paused = m_nCachePauseOffset.load();
    const bool pausedHere =
        paused != kNoOffset && at != kNoOffset && (at > paused ? at - paused : paused - at) <= kSamePlace;
    if (answeredAsThisDisk == answer_wait::kPauses.size() && (!oldestFail || pausedHere)) {
        m_nQuietAt.store(at);
        m_bMediaQuiet.store(true);
        ++m_nWaitsDecided;
        return SectorSalvage::Outcome::kRead;
    }
    if (answeredAsThisDisk > 0) m_nCachePauseOffset.store(at);
    // Stopped before the gate opens, so that no reader waiting at it reads on.
    m_bStopped.store(true);
    return SectorSalvage::Outcome::kGone;
}

bool CDevice::OldestKeptFail() {
    const std::shared_ptr<platform::DiskHandle> handle = m_pHandle.Get();
    std::vector<uint64_t> kept = m_Fingerprint.KeptOffsets();
    constexpr size_t kOldest = 2;
    if (handle == nullptr || m_nBytesPerSector <= 0 || kept.size() <= kOldest) return false;
    std::stable_sort(kept.begin(), kept.end(), [this](uint64_t a, uint64_t b) {
        return m_Deliveries.DeliveredAt(a) < m_Deliveries.DeliveredAt(b);
    });
    std::vector<unsigned char> sector(static_cast<size_t>(m_nBytesPerSector));
    for (size_t k = 0; k < kOldest; ++k) {
        platform::ReadFault fault = platform::ReadFault::kNone;
        // Not noted as delivered: the sectors delivered longest ago stay so for the next step.
        if (handle->ReadAtChecked(kept[k], sector.data(), sector.size(), fault, true) == int64_t(sector.size()))
            return false;
    }
    return true;
}

void CDevice::KeepGuessed(const std::vector<SectorSalvage::Run>& guessed, uint64_t readEnd) {
    // A drive that never delivered anything is taken at its word: nothing it reads again tells.
    if (guessed.empty() || m_nLastReadOffset.load() == kNoOffset) return;
    // What the read itself covered was delivered as zeros and counted: only the return pass
    // reads it again, so that the scan looks at what reads there. What lies past it is read
    // again when a read first meets it.
    std::vector<SectorSalvage::Run> within, past;
    for (const SectorSalvage::Run& g : guessed) {
        if (g.first < std::min(readEnd, g.second)) within.emplace_back(g.first, std::min(readEnd, g.second));
        if (std::max(g.first, readEnd) < g.second) past.emplace_back(std::max(g.first, readEnd), g.second);
    }
    std::lock_guard<std::mutex> guard(m_AreasLock);
    const ProvisionalRuns::Taken taken{TakenOnTheWaitsWord(), m_bMediaQuiet.load(), m_nWaitsDecided.load(),
                                       m_nNewBytesRead.load()};
    // Past their cap, stretches join across sectors counted unreadable only.
    const ProvisionalRuns::Counted counted = [this, unit = uint64_t(m_nBytesPerSector)](uint64_t first, uint64_t end) {
        uint64_t runFirst = 0, runEnd = 0;
        return m_Unreadable.FirstRunOverlapping(first * unit, first * unit + 1, runFirst, runEnd) &&
               runEnd >= end * unit;
    };
    m_Provisional.Add(within, taken, true, counted);
    m_Provisional.Add(past, taken, false, counted);
    m_bAnyProvisional.store(!m_Provisional.Empty());
}

bool CDevice::ReadAgainWhereGuessed(uint64_t s, uint64_t n, int bps, bool& stopped) {
    if (!m_bAnyProvisional.load() || m_nBytesPerSector <= 0) return false;
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    const uint64_t byteFirst = s * uint64_t(bps), byteEnd = (s + n) * uint64_t(bps);
    ProvisionalRuns::Stretch stretch;
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        if (!m_Provisional.FirstToReadAgain(byteFirst / unit, byteEnd / unit + (byteEnd % unit != 0),
                                            m_nMediaShownRead.load(), stretch))
            return false;
    }
    std::lock_guard<std::mutex> salvaging(m_SalvageLock);
    if (m_bStopped.load()) {
        stopped = true;
        return true;
    }
    BeginSearch();
    std::vector<SectorSalvage::Run> read;
    const SectorSalvage::Outcome outcome = ReadStretchAgain(stretch.first, true, read);
    EndSearch();
    if (outcome == SectorSalvage::Outcome::kGone) m_bStopped.store(true);
    stopped = outcome == SectorSalvage::Outcome::kGone || outcome == SectorSalvage::Outcome::kInterrupted;
    return true;
}

SectorSalvage::Outcome CDevice::ReadStretchAgain(uint64_t first, bool metByARead,
                                                 std::vector<SectorSalvage::Run>& read) {
    read.clear();
    ProvisionalRuns::Stretch now;
    {
        // Another reader may have read it again meanwhile.
        std::lock_guard<std::mutex> guard(m_AreasLock);
        if (!m_Provisional.Find(first, now) ||
            (metByARead && !ProvisionalRuns::MeetAgain(now, m_nMediaShownRead.load())))
            return SectorSalvage::Outcome::kRead;
    }
    const SectorSalvage::Outcome outcome = SampleStretch(now, read);
    if (outcome != SectorSalvage::Outcome::kRead) return outcome;
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    std::lock_guard<std::mutex> guard(m_AreasLock);
    for (const SectorSalvage::Run& r : read) m_Unreadable.Remove(r.first * unit, r.second * unit);
    if (!metByARead) return outcome;  // the return pass settles it
    // Left to the pass and met again, it is met once more only after the media read anew.
    const uint64_t metAt = now.leftToPass ? m_nReads.load() : 0;
    if (now.leftToPass && read.empty()) {
        // The drive still fails it: the return pass reads it again.
        m_Provisional.LeaveToPass(now.first, read, metAt);
    } else if (now.byWait && !WaitedSince(now)) {
        // Taken on the wait's word with no wait since, what failed may have failed while the
        // drive was out behind its cache: the return pass reads it again after one.
        m_Provisional.LeaveToPass(now.first, read, metAt);
    } else {
        m_Provisional.Settle(now.first);
    }
    m_bAnyProvisional.store(!m_Provisional.Empty());
    return outcome;
}

SectorSalvage::Outcome CDevice::SampleStretch(const ProvisionalRuns::Stretch& stretch,
                                              std::vector<SectorSalvage::Run>& read) {
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    DriveReads drive(*this, int(unit));
    // Where the samples failed once, or the stretch is one read long, a few tell whether the
    // drive was out meanwhile.
    const size_t samples = stretch.sampled ? ProvisionalRuns::kQuickSamples : ProvisionalRuns::kSamples;
    SectorSalvage::Outcome outcome = ProvisionalRuns::Sample(drive, unit, stretch.first, stretch.end, samples, read);
    if (outcome != SectorSalvage::Outcome::kRead || !stretch.sampled || read.empty()) return outcome;
    std::vector<SectorSalvage::Run> more;
    outcome = ProvisionalRuns::Sample(drive, unit, stretch.first, stretch.end, ProvisionalRuns::kSamples, more);
    if (outcome != SectorSalvage::Outcome::kRead) return outcome;
    // What either round found reads: both are looked at.
    read.insert(read.end(), more.begin(), more.end());
    std::sort(read.begin(), read.end());
    std::vector<SectorSalvage::Run> joined;
    for (const SectorSalvage::Run& r : read) {
        if (!joined.empty() && r.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, r.second);
        else
            joined.push_back(r);
    }
    read.swap(joined);
    return outcome;
}

uint64_t CDevice::GuessedSectors(int bps) {
    if (bps <= 0 || m_nBytesPerSector <= 0 || !m_bAnyProvisional.load()) return 0;
    uint64_t sectors = 0;
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        sectors = m_Provisional.Sectors();
    }
    return InCallersSectors(sectors, bps);
}

uint64_t CDevice::InCallersSectors(uint64_t sectors, int bps) const {
    const uint64_t unit = uint64_t(m_nBytesPerSector), theirs = uint64_t(bps);
    if (unit == theirs) return sectors;
    return sectors > UINT64_MAX / unit ? UINT64_MAX / theirs : (sectors * unit + theirs - 1) / theirs;
}

SectorReadReport CDevice::ReadGuessedAgain(int bps, std::vector<SectorRange>& found, const PassSettled& settled) {
    found.clear();
    if (!m_pHandle || bps <= 0 || m_nBytesPerSector <= 0 || !m_bAnyProvisional.load()) return {};
    SectorReadReport stopped;
    stopped.stopped = true;
    std::lock_guard<std::mutex> salvaging(m_SalvageLock);
    if (m_bStopped.load()) return stopped;
    std::vector<SectorSalvage::Run> stretches;
    bool waitFirst = false;
    {
        std::lock_guard<std::mutex> guard(m_AreasLock);
        stretches = m_Provisional.LargestFirst();
        waitFirst = m_Provisional.Any([this](const ProvisionalRuns::Stretch& st) { return st.byWait && !AnsweredSince(st); });
    }
    BeginSearch();
    SectorSalvage::Outcome outcome = SectorSalvage::Outcome::kRead;
    // One more wait for the whole pass, where a stretch was taken on the wait's word since the
    // last: a drive out for up to twice the wait behind its cache is back by the end of it.
    if (waitFirst) outcome = WaitOnce();
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    for (size_t k = 0; k < stretches.size() && outcome == SectorSalvage::Outcome::kRead; ++k) {
        std::vector<SectorSalvage::Run> read;
        outcome = ReadStretchAgain(stretches[k].first, false, read);
        if (outcome != SectorSalvage::Outcome::kRead) break;  // it stays unsettled
        {
            std::lock_guard<std::mutex> guard(m_AreasLock);
            m_Provisional.Settle(stretches[k].first);
            m_bAnyProvisional.store(!m_Provisional.Empty());
        }
        uint64_t readable = 0;
        for (const SectorSalvage::Run& r : read) {
            // Whole sectors of the caller's size only.
            const uint64_t first = (r.first * unit + uint64_t(bps) - 1) / uint64_t(bps);
            const uint64_t end = r.second * unit / uint64_t(bps);
            if (first >= end) continue;
            found.push_back({first, end - first});
            readable += end - first;
        }
        const uint64_t all = InCallersSectors(stretches[k].second - stretches[k].first, bps);
        if (settled) settled(all - std::min(all, readable));
    }
    EndSearch();
    if (outcome == SectorSalvage::Outcome::kGone) m_bStopped.store(true);
    return outcome == SectorSalvage::Outcome::kRead ? SectorReadReport{} : stopped;
}

bool CDevice::AnsweredSince(const ProvisionalRuns::Stretch& stretch) const {
    if (WaitedSince(stretch)) return true;
    // A few places read since tell nothing: the system's read-ahead, or the drive's cache, may
    // have held them from before it went out. More new places than the drive may cache, and
    // than any read-ahead reaches, were read from its media.
    const uint64_t held = std::max(m_Deliveries.CachedBytes(), DriveDeliveries::kFarBytes);
    return m_nNewBytesRead.load() - stretch.newBytesBefore > held;
}

SectorSalvage::Outcome CDevice::WaitOnce() {
    const AnswerGate gate(*this);
    for (const std::chrono::milliseconds pause : answer_wait::kPauses)
        if (!answer_wait::SleepUnless(pause, [this] { return InterruptionAsked(); }))
            return SectorSalvage::Outcome::kInterrupted;
    ++m_nWaitsDecided;
    return SectorSalvage::Outcome::kRead;
}

CDevice::AnswerGate::AnswerGate(CDevice& device) : device_(device) {
    std::lock_guard<std::mutex> guard(device_.m_AwaitLock);
    ++device_.m_nAwaiting;
    ++device_.m_nAwaitsBegun;
}

CDevice::AnswerGate::~AnswerGate() {
    {
        std::lock_guard<std::mutex> guard(device_.m_AwaitLock);
        --device_.m_nAwaiting;
    }
    device_.m_AnswerDecided.notify_all();
}

uint64_t CDevice::WaitWhileAwaited() {
    // Counted before it looks: a wait that begins right after the look has been counted since.
    const uint64_t begun = m_nAwaitsBegun.load();
    if (m_nAwaiting.load() == 0) return begun;
    std::unique_lock<std::mutex> lock(m_AwaitLock);
    m_AnswerDecided.wait(lock, [this] { return m_nAwaiting == 0; });
    return m_nAwaitsBegun.load();  // the gate changes both under the lock
}

bool CDevice::AwaitedSince(uint64_t awaitsBegun) const {
    return m_nAwaiting.load() != 0 || m_nAwaitsBegun.load() != awaitsBegun;
}

SectorReadReport CDevice::LeaveUnread(unsigned char* out, uint64_t n, int bps) {
    std::memset(out, 0, size_t(n * uint64_t(bps)));
    SectorReadReport report;
    report.stopped = true;
    return report;
}

SectorReadReport CDevice::StopResponding(unsigned char* out, uint64_t n, int bps) {
    m_bStopped.store(true);
    std::memset(out, 0, size_t(n * uint64_t(bps)));
    SectorReadReport report;
    report.stopped = true;
    return report;
}

uint64_t CDevice::GetSectorCount() { return m_nSectorCount; }

uint64_t CDevice::ComputeSectorCount() {
    if (!m_pHandle) return 0;
    platform::DiskGeometry geometry;
    if (!m_pHandle->QueryGeometry(geometry) || geometry.bytesPerSector == 0) return 0;
    const uint64_t cylinder = uint64_t(geometry.tracksPerCylinder) * geometry.sectorsPerTrack;
    const uint64_t g = geometry.cylinders * cylinder;
    m_nBytesPerSector = int(geometry.bytesPerSector);

    uint64_t length = 0;
    if (m_pHandle->QueryLengthBytes(length) && length / geometry.bytesPerSector >= g)
        return length / geometry.bytesPerSector;
    uint64_t count = g;
    if (g < (uint64_t(1) << 32)) {
        for (int target = 0; target < 2; ++target) {
            uint64_t capacity = m_pHandle->ReadCapacity(target);
            if (WithinOneCylinder(capacity, g, cylinder)) {
                count = capacity;
                break;
            }
        }
    }
    return count;
}

bool CDevice::QueryProperties(StorageDescriptorRecord& record, platform::StorageProperties& p) {
    record = StorageDescriptorRecord{};
    if (!platform::DiskCatalog::DriveProperties(Listed(), p)) return false;
    record.busType = p.busType;
    CopyText(record.busName, GetBusTypeName(p.busType));
    CopyText(record.product, TrimDescriptorText(p.product));
    CopyText(record.revision, TrimDescriptorText(p.revision));
    CopyText(record.vendor, TrimDescriptorText(p.vendor));
    CopyText(record.serialNumber, TrimDescriptorText(p.serial));
    return true;
}

bool CDevice::QueryStorageDescriptor(StorageDescriptorRecord* out) {
    if (m_bDescribed) {
        *out = m_Descriptor;
        return true;
    }
    platform::StorageProperties properties;
    return QueryProperties(*out, properties);
}

std::string CDevice::DisplayName() {
    StorageDescriptorRecord record = m_Descriptor;
    std::string kernelName = m_strKernelName;
    if (!m_bDescribed) {
        platform::StorageProperties properties;
        if (!QueryProperties(record, properties)) return DiskDisplayName(StorageDescriptorRecord{});
        kernelName = properties.name;
    }
    if (record.product[0] == '\0') CopyText(record.product, kernelName);
    return DiskDisplayName(record);
}
