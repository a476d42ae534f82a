#include "disk/CDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "disk/AnswerWait.h"
#include "disk/DriveGeometry.h"
#include "disk/DriveReads.h"
#include "disk/PartitionTable.h"
#include "disk/SameDisk.h"
#include "platform/DiskCatalog.h"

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
    m_nSectorCount = DriveSectorCount(*m_pHandle.Get(), m_nBytesPerSector);
    m_Fingerprint.Reset(m_nSectorCount, m_nBytesPerSector);
    m_Deliveries.Reset(m_nSectorCount * uint64_t(m_nBytesPerSector), uint64_t(m_nBytesPerSector));
    m_LookBack.Reset(uint64_t(m_nBytesPerSector > 0 ? m_nBytesPerSector : 0));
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
    m_LookBack.Reset(uint64_t(m_nBytesPerSector > 0 ? m_nBytesPerSector : 0));
    m_bAnyUnreadable.store(false);
    m_bStopped.store(false);
    m_nLastFailedOffset.store(kNoOffset);
    m_nProofAt.store(kNoOffset);
    m_nCachePauseOffset.store(kNoOffset);
    m_bMediaQuiet.store(false);
    m_nQuietAt.store(kNoOffset);
    m_Failures.Reset();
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
    BeginSearch(true);
    const SectorReadReport report = SearchUnreadable(out + done * bps, s + done, n - done, bps, begin);
    EndSearch(true);
    return report;
}

void CDevice::BeginSearch(bool worn) {
    const uint64_t at = m_nProofAt.load(), failed = m_nLastFailedOffset.load();
    const bool near = worn && at != kNoOffset && failed != kNoOffset &&
                      (failed > at ? failed - at : at - failed) < DriveDeliveries::kFarBytes;
    m_bProvenInSearch.store(near && !m_bStopped.load());
    m_nNewBytesAtSearch.store(m_nNewBytesRead.load());
    m_bSearching.store(true);
}

void CDevice::EndSearch(bool worn) {
    if (worn) {
        const bool carries = m_bProvenInSearch.load() && !m_bStopped.load() &&
                             m_nNewBytesRead.load() > m_nNewBytesAtSearch.load();
        m_nProofAt.store(carries ? m_nLastFailedOffset.load() : kNoOffset);
    }
    m_bProvenInSearch.store(false);
    m_bSearching.store(false);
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
    // A drive that never delivered anything is taken at its word: nothing it reads again tells.
    if (m_nLastReadOffset.load() != kNoOffset)
        m_LookBack.Keep(guessed, end, {TakenOnTheWaitsWord(), m_bMediaQuiet.load(), m_nWaitsDecided.load(),
                                       m_nNewBytesRead.load()});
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
        const uint64_t awaitsBegun = m_Gates.WaitWhileAwaited();
        if (m_bStopped.load()) return {0, SectorSalvage::Outcome::kGone};
        fault = platform::ReadFault::kNone;
        got = m_pHandle->ReadAtChecked(offset, out, size_t(bytes), fault, fromDrive);
        if (!m_Gates.AwaitedSince(awaitsBegun)) break;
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
    m_Failures.Note(read, offset + delivered, m_nLastFailedOffset.exchange(offset + delivered),
                    uint64_t(m_nBytesPerSector > 0 ? m_nBytesPerSector : bps), m_nMediaShownRead.load());
    m_ReadsWell.NoteFailed();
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

SectorSalvage::Answer CDevice::CheckAnswer() {
    using Answer = SectorSalvage::Answer;
    const bool shown = m_Failures.MediaShown(m_nMediaShownRead.load());
    const DiskFingerprint::MediaAsks asks = m_bMediaQuiet.load()    ? DiskFingerprint::kKnownPlacesOnly
                                            : shown                    ? DiskFingerprint::kAmongCloseFailures
                                            : m_bProvenInSearch.load() ? DiskFingerprint::kAfterAWaitInTheSearch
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
    const AnswerGates::Held gate(m_Gates);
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

bool CDevice::ReadAgainWhereGuessed(uint64_t s, uint64_t n, int bps, bool& stopped) {
    if (!m_LookBack.Any() || m_nBytesPerSector <= 0) return false;
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    const uint64_t byteFirst = s * uint64_t(bps), byteEnd = (s + n) * uint64_t(bps);
    uint64_t first = 0;
    if (!m_LookBack.FirstToMeet(byteFirst / unit, byteEnd / unit + (byteEnd % unit != 0), first)) return false;
    std::lock_guard<std::mutex> salvaging(m_SalvageLock);
    if (m_bStopped.load()) {
        stopped = true;
        return true;
    }
    BeginSearch();
    const SectorSalvage::Outcome outcome = m_LookBack.ReadMet(first);
    EndSearch();
    if (outcome == SectorSalvage::Outcome::kGone) m_bStopped.store(true);
    stopped = outcome == SectorSalvage::Outcome::kGone || outcome == SectorSalvage::Outcome::kInterrupted;
    return true;
}

uint64_t CDevice::GuessedSectors(int bps) { return m_LookBack.Sectors(bps); }

SectorReadReport CDevice::ReadGuessedAgain(int bps, std::vector<SectorRange>& found, const PassSettled& settled) {
    found.clear();
    if (!m_pHandle || bps <= 0 || !m_LookBack.Any()) return {};
    SectorReadReport stopped;
    stopped.stopped = true;
    std::unique_lock<std::mutex> salvaging(m_SalvageLock);
    if (m_bStopped.load()) return stopped;
    BeginSearch();
    // What the pass settled is told with the search lock let go: whoever is told may wait on the
    // window, whose own reads must not wait on the pass meanwhile.
    IDevice::PassSettled tell;
    if (settled)
        tell = [&](uint64_t sectors) {
            EndSearch();
            salvaging.unlock();
            settled(sectors);
            salvaging.lock();
            BeginSearch();
        };
    const SectorSalvage::Outcome outcome = m_LookBack.Pass(bps, found, tell);
    EndSearch();
    if (outcome == SectorSalvage::Outcome::kGone) m_bStopped.store(true);
    return outcome == SectorSalvage::Outcome::kRead ? SectorReadReport{} : stopped;
}

SectorSalvage::Outcome CDevice::WithReads(const std::function<SectorSalvage::Outcome(SectorSalvage::Drive&)>& use) {
    DriveReads reads(*this, m_nBytesPerSector);
    return use(reads);
}

SectorSalvage::Outcome CDevice::ConfirmCard() {
    // A kept sector read otherwise is another card; none read, a drop-out, waited for.
    for (int tries = 0; tries < 2; ++tries) {
        switch (AskDrive(DiskFingerprint::kKnownPlacesOnly)) {
            case DiskFingerprint::Answer::kThisDisk:
            case DiskFingerprint::Answer::kThisDiskAfterAFailure:
            case DiskFingerprint::Answer::kThisDiskUnproven: return SectorSalvage::Outcome::kRead;
            case DiskFingerprint::Answer::kAnotherDisk: return SectorSalvage::Outcome::kGone;
            case DiskFingerprint::Answer::kNone: break;
        }
        const SectorSalvage::Outcome back = AwaitAnswer([this] { return InterruptionAsked(); });
        if (back != SectorSalvage::Outcome::kRead) return back;
    }
    return SectorSalvage::Outcome::kGone;
}

void CDevice::Readable(const std::vector<SectorSalvage::Run>& runs) {
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    std::lock_guard<std::mutex> guard(m_AreasLock);
    for (const SectorSalvage::Run& r : runs) m_Unreadable.Remove(r.first * unit, r.second * unit);
}

bool CDevice::Counted(uint64_t first, uint64_t end) {
    const uint64_t unit = uint64_t(m_nBytesPerSector);
    uint64_t runFirst = 0, runEnd = 0;
    std::lock_guard<std::mutex> guard(m_AreasLock);
    return m_Unreadable.FirstRunOverlapping(first * unit, first * unit + 1, runFirst, runEnd) && runEnd >= end * unit;
}

SectorSalvage::Outcome CDevice::WaitOnce() {
    const AnswerGates::Held gate(m_Gates);
    for (const std::chrono::milliseconds pause : answer_wait::kPauses)
        if (!answer_wait::SleepUnless(pause, [this] { return InterruptionAsked(); }))
            return SectorSalvage::Outcome::kInterrupted;
    ++m_nWaitsDecided;
    return SectorSalvage::Outcome::kRead;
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
