#pragma once
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/AnswerGates.h"
#include "disk/CloseFailures.h"
#include "disk/DiskFingerprint.h"
#include "disk/DiskHandleSlot.h"
#include "disk/DriveDeliveries.h"
#include "disk/IDevice.h"
#include "disk/LookBack.h"
#include "disk/ReadInterruption.h"
#include "disk/SectorSalvage.h"
#include "disk/StorageDescriptor.h"
#include "disk/StoppedFlag.h"
#include "disk/UnreadableAreaMap.h"
#include "platform/CleanStretch.h"
#include "platform/DiskCatalog.h"
#include "platform/DiskHandle.h"

namespace platform {
struct StorageProperties;
}

// The sector device of one physical drive, numbered 0 to 19. Opened read-only.
class CDevice : public IDevice, private LookBack::Drive {
public:
    explicit CDevice(int diskNumber);
    ~CDevice() override;

    // Sectors past the end of the drive, or not delivered, are zero-filled and fail the read.
    // Reads may name sectors of any size: the drive's end is its size in bytes.
    bool ReadSectors(void* buffer, uint64_t firstSector, uint64_t count, int bytesPerSector) override;
    // The drive remembers where it could not read: a sector found unreadable is never asked
    // of it again, and a new unreadable area costs a few reads (SectorSalvage). After a failed
    // read the drive is asked, past every cache, for sectors it delivered before and, where
    // those may come from its own cache, for places it cannot be holding (DiskFingerprint::
    // AskDrive, DriveDeliveries): a drive that does not deliver them is waited for a few
    // seconds (AnswerWait), no other reader reading it meanwhile, and, once it answers, the
    // read is made again as if nothing happened. A drive that answers as this disk all through
    // the wait while its media reads nowhere it is asked has a bad area there: its failures
    // count, with no other wait, until its media reads somewhere new. A drive that reports
    // itself gone, answers nothing within the wait, or delivers them otherwise (another disk in
    // its place) has stopped responding: from then on reads fail at once until RetryReads. A run
    // of unreadable sectors grows past a few MiB only while the drive is seen answering.
    // Sectors past the end of the drive, or whose byte offset lies past any drive's, count as
    // unreadable. Unreadable sectors are searched for in the drive's own sector size, and kept
    // only on failed reads the drive answered right after: a search during which it stopped
    // keeps nothing. Where unreadable sectors lie close together, the sectors after them are
    // read one at a time. While an interruption (SetReadInterruption) asks reads to stop, the
    // drive is asked nothing more, on any thread: a read, a search or a wait it stops keeps the
    // runs decided and reports the read as stopped, without taking the drive as stopped.
    // What a search took as unreadable without a read of its own is looked back at (LookBack).
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t firstSector, uint64_t count,
                                          int bytesPerSector) override;
    // The return pass (LookBack::Pass): what a search took as unreadable without a read of its
    // own is read again, and what reads named in `read`, once the drive read as this disk.
    SectorReadReport ReadGuessedAgain(int bytesPerSector, std::vector<SectorRange>& read,
                                      const PassSettled& settled) override;
    uint64_t GuessedSectors(int bytesPerSector) override;
    // Also true once a read was interrupted, until the interruption is set again.
    bool HasStoppedResponding() override { return m_bStopped.load() || ReadsInterrupted(); }
    void SetReadInterruption(std::shared_ptr<ReadInterruption> interruption) override {
        std::atomic_store(&m_pInterruption, std::move(interruption));
    }
    // The drive's sector 0 (`GetBytesPerSector` bytes) as it was first read since the drive
    // was opened, so that a disk that stopped responding is still told by it; false when it
    // has not been read.
    bool FirstSectorAsRead(std::vector<unsigned char>& out);
    // Whether this drive, read from the drive itself, is the disk `known` was opened on, by
    // the sectors `known` keeps of what it read since it was opened (DiskFingerprint): none
    // may differ, and enough must read as kept to tell the disk, a weak sector counting
    // neither way. False when `known` has read nothing, or this drive reads none of them.
    bool ReadsWhatWasReadFrom(const CDevice& known);
    void RetryReads() override {
        m_nProofAt.store(kNoOffset);  // a drive back from a stop shows its media anew
        m_bStopped.store(false);
    }
    // While paused, what the drive delivers is not kept to tell its disk by (it may be another
    // card until Reconnect has checked), and every Reconnect checks the handle.
    void SetPaused(bool paused) override { m_bPaused.store(paused); }
    // A drive that stopped responding since its handle last read (however often its reads
    // were retried meanwhile), or that is paused, and whose handle no longer reads what was
    // read from it is looked for among the machine's disks (FindSameDisk) and its handle
    // replaced by one opened on what it is now; the device, and every device over it, goes on
    // reading the same disk at the same sectors. False when no disk is it: a drive that
    // stopped and has read nothing since it was opened is never found again, as nothing then
    // tells its disk. A drive neither stopped nor paused is not read.
    bool Reconnect() override;
    // While paused, whether the drive itself still answers as this disk, asked at every call
    // (a couple of kept sectors read past the system's cache), or else Reconnect's answer;
    // Reconnect itself after a stop.
    bool ConfirmDisk() override;
    // The drive sectors kept to tell its disk by (DiskFingerprint), each once, in order.
    std::vector<uint64_t> KeptSectors() const;
    // The count worked out when the drive was opened; 0 when it is not open or has no geometry.
    uint64_t GetSectorCount() override;
    bool ReadsConcurrently() override { return m_pHandle && m_pHandle->ReadsConcurrently(); }
    // Opens the drive and works out its sector count and sector size.
    bool Open() override;
    bool Close() override;

    int GetDiskNumber() const;
    // The device node or image file the drive reads through: the one it was opened on, or
    // found again on by Reconnect, even once the disks' numbers moved; the one of its number
    // when it is not open.
    std::string SourcePath() const;
    int GetBytesPerSector() const { return m_nBytesPerSector; }
    bool IsOpen() const { return m_pHandle != nullptr; }
    // The description the disk reports about itself; also the base of its identity. Taken
    // when the drive is opened, so that a disk that stopped responding, or whose number now
    // belongs to another disk, is still described as it was; asked of the system when the
    // drive has not been opened.
    bool QueryStorageDescriptor(StorageDescriptorRecord* out);
    // The disk's display text (DiskDisplayName), from the same description. A disk that
    // reports no model, such as a loop device or a virtio disk, shows in the model's place the
    // name that identifies it: a loop device its backing file's name, any other disk its
    // kernel name.
    std::string DisplayName();

    // The partitions the kernel knows on the disk the drive was opened on, with their mount
    // points.
    std::vector<platform::PartitionMount> PartitionMounts() const;

protected:
    // Opens the drive's handle on what Open looked up; tests stand a fake drive in here.
    virtual std::unique_ptr<platform::DiskHandle> OpenHandle();

private:
    class DriveReads;

    // A drive opened again starts with nothing known of where it cannot read.
    void ForgetReads();
    // [s, s + n), all on the drive, with the areas known unreadable left as zeros unread.
    SectorReadReport ReadAroundKnownAreas(unsigned char* out, uint64_t s, uint64_t n, int bps);
    // Reads again, the first time a read meets it, a stretch overlapping [s, s + n) that a
    // search took without a read (LookBack): true when one was (the areas known are then looked
    // at again), `stopped` set when the drive stopped or the read was interrupted meanwhile.
    bool ReadAgainWhereGuessed(uint64_t s, uint64_t n, int bps, bool& stopped);
    // What the look back asks of the drive (LookBack::Drive).
    SectorSalvage::Outcome WithReads(const std::function<SectorSalvage::Outcome(SectorSalvage::Drive&)>& use) override;
    uint64_t ReadsMade() const override { return m_nReads.load(); }
    uint64_t MediaShownAt() const override { return m_nMediaShownRead.load(); }
    uint64_t WaitsDecided() const override { return m_nWaitsDecided.load(); }
    uint64_t NewBytesRead() const override { return m_nNewBytesRead.load(); }
    uint64_t MayHoldBytes() const override { return std::max(m_Deliveries.CachedBytes(), DriveDeliveries::kFarBytes); }
    bool MediaFoundFailing() const override { return m_bMediaQuiet.load(); }
    SectorSalvage::Outcome ConfirmCard() override;
    void Readable(const std::vector<SectorSalvage::Run>& runs) override;
    bool Counted(uint64_t first, uint64_t end) override;
    // Whether the two kept sectors the drive delivered longest ago both fail, read from the drive
    // itself, while others are kept besides: what a drive answering only from its cache does.
    bool OldestKeptFail();
    // [s, s + n), of which no sector is known unreadable.
    SectorReadReport ReadUnknownArea(unsigned char* out, uint64_t s, uint64_t n, int bps);
    // [s, s + n), which failed to read from `s` on (or was not read, `begin` says): the
    // unreadable sectors searched for and kept. Under m_SalvageLock.
    SectorReadReport SearchUnreadable(unsigned char* out, uint64_t s, uint64_t n, int bps, SectorSalvage::Begin begin);
    // Whether unreadable sectors known lie close together just before sector `s`.
    bool BadSectorsCloseBefore(uint64_t s, int bps);
    // True when the interruption set now asks reads to stop; it is then told it was met.
    bool InterruptionAsked();
    // True once a read was cut short by the interruption set now.
    bool ReadsInterrupted() const {
        const std::shared_ptr<ReadInterruption> interruption = std::atomic_load(&m_pInterruption);
        return interruption != nullptr && interruption->WasMet();
    }
    // How many of the `n` sectors of `bps` bytes from `s` lie wholly on the drive.
    uint64_t SectorsWithin(uint64_t s, uint64_t n, int bps) const;
    // The first known unreadable area overlapping [s, e), in sectors of `bps`.
    bool NextKnownArea(uint64_t s, uint64_t e, int bps, uint64_t& areaFirst, uint64_t& areaEnd);
    // One read of the drive's handle.
    SectorSalvage::Attempt ReadDrive(unsigned char* out, uint64_t s, uint64_t n, int bps, bool fromDrive);
    // How the drive itself, past every cache, answers as this disk (DiskFingerprint::AskDrive),
    // asked with `asks`. Another disk in its place stops it at once; media shown answering ends
    // what the wait decided (m_bMediaQuiet).
    DiskFingerprint::Answer AskDrive(DiskFingerprint::MediaAsks asks);
    // How the drive answers right after a failed read: as this disk when its media is shown
    // answering, or when it answers as this disk where the wait took its media as failing;
    // silent when it reads no kept sector, or only from what it may hold in its cache.
    SectorSalvage::Answer CheckAnswer();
    // A search, or reads of what one took without a read, holds m_SalvageLock from one to the
    // other. What a wait during a search for unreadable sectors (`worn`) showed carries over to
    // the next such search of the same worn area (m_nProofAt), while each delivered places never
    // delivered before; what a wait showed for other reads holds for them alone.
    void BeginSearch(bool worn = false);
    void EndSearch(bool worn = false);
    // Whether failures count as the media's on the word of a wait (m_bMediaQuiet,
    // m_bProvenInSearch): what is mapped meanwhile is read again after one more wait.
    bool TakenOnTheWaitsWord() const { return m_bMediaQuiet.load() || m_bProvenInSearch.load(); }
    // Whether `offset` lies within DriveDeliveries::kFarBytes of where the wait last found the
    // media failing.
    bool NearQuietPlace(uint64_t offset) const;
    // Waits a few seconds for a drive that does not answer to answer again (AnswerWait): kRead
    // once its media answers; kRead too when it answered as this disk all the while its media
    // read nowhere it was asked (a bad area there, not a drive gone: m_bMediaQuiet is set);
    // kGone when it answered nothing, or is another disk; kInterrupted when `interrupted` says
    // stop first. Meanwhile no other read of the drive is made (AnswerGates).
    // A drive that answers as this disk at every step only with the kept sectors it delivered
    // last, the two it delivered longest ago failing at every step, answers from its cache: it
    // has stopped responding, once for each place; a second time at the same place the media
    // is taken as failing there.
    SectorSalvage::Outcome AwaitAnswer(const std::function<bool()>& interrupted);
    // The return pass's wait: the answer wait's pauses in full, whatever the drive answers
    // meanwhile (it may answer from its cache), no other reader reading; kInterrupted when the
    // reads are asked to stop first.
    SectorSalvage::Outcome WaitOnce() override;
    // Keeps sector 0 and the first sectors of each partition its table names (their boot
    // sectors and those beside them), so that the disk is told from another with the same
    // table from the start, also where a boot sector is weak. What they deliver counts as
    // delivered: a drive that fails the scan's first read has answered before.
    void KeepTellingSectors();
    // Stops asking the drive and makes [s, s + n) zeros.
    SectorReadReport StopResponding(unsigned char* out, uint64_t n, int bps);
    // Makes [s, s + n) zeros, not read because the reads were interrupted: the drive is not
    // taken as stopped.
    SectorReadReport LeaveUnread(unsigned char* out, uint64_t n, int bps);

    // The disk's properties from the system, with the descriptor made of them.
    bool QueryProperties(StorageDescriptorRecord& record, platform::StorageProperties& properties);
    // What the drive was opened on; what its number is now when it is not open.
    platform::ListedDrive Listed() const;
    void SetListed(platform::ListedDrive listed);
    // Whether the handle still reads this disk: what was read from it, from the drive itself.
    bool HandleStillReads();
    // Reads from now on through `found`'s handle, which is the same disk under the number it has now.
    void TakeHandleOf(CDevice& found);

    int m_nBytesPerSector = 0;
    DiskHandleSlot m_pHandle;
    std::atomic<int> m_nDiskNumber;
    uint64_t m_nSectorCount = 0;
    // The description taken when the drive was opened (m_bDescribed); written by Open only.
    bool m_bDescribed = false;
    StorageDescriptorRecord m_Descriptor;
    std::string m_strKernelName;
    std::mutex m_ReconnectLock;  // one search for the disk at a time

    static constexpr uint64_t kNoOffset = ~uint64_t(0);
    std::mutex m_AreasLock;                    // guards m_Unreadable
    UnreadableAreaMap m_Unreadable;            // in bytes of the drive
    std::atomic<bool> m_bAnyUnreadable{false}; // m_Unreadable holds an area: reads look at it
    platform::CleanStretch m_ReadsWell;        // by ReadDrive: first reads go through the cache
    std::mutex m_SalvageLock;                  // one search for unreadable sectors at a time
    std::atomic<bool> m_bSearching{false};     // a search holds m_SalvageLock
    StoppedFlag m_bStopped;
    std::atomic<bool> m_bPaused{false};  // SetPaused
    // The wait found the drive answering as this disk while its media read nowhere it was
    // asked: failures count as the media's own until it reads a place never delivered before,
    // outside a search and away from where the wait decided (m_nQuietAt). What a search reads
    // while it maps the area, and the readable stretches right beside it, are the same bad
    // area's: they would cost it a wait at each of its failures.
    std::atomic<bool> m_bMediaQuiet{false};
    std::atomic<uint64_t> m_nQuietAt{kNoOffset};
    // A wait during the present search ended with the media shown answering: as after a wait
    // that found it failing, the search's further failures count as the media's while the drive
    // answers as this disk, with no wait each, and what it maps is taken on the wait's word.
    std::atomic<bool> m_bProvenInSearch{false};
    std::atomic<uint64_t> m_nProofAt{kNoOffset};  // where the last search so shown ended failing
    std::atomic<uint64_t> m_nNewBytesAtSearch{0};  // m_nNewBytesRead as the present search began
    std::atomic<uint64_t> m_nLastReadOffset{kNoOffset};  // the drive sector last delivered, in bytes
    // Reads of the drive numbered from 1: those that failed (m_Failures), and the last that
    // delivered what had not been delivered before (0: none).
    std::atomic<uint64_t> m_nReads{0};
    CloseFailures m_Failures;
    std::atomic<uint64_t> m_nMediaShownRead{0};
    // Bytes delivered from places never delivered before (DriveDeliveries::Note), in all.
    std::atomic<uint64_t> m_nNewBytesRead{0};
    DiskFingerprint m_Fingerprint;                       // what was read, to tell the disk by
    DriveDeliveries m_Deliveries;                        // where the drive delivered lately
    AnswerGates m_Gates;                                 // readers in AwaitAnswer, and reads kept off
    std::atomic<uint64_t> m_nWaitsDecided{0};            // waits that decided by what the drive read
    std::atomic<uint64_t> m_nLastFailedOffset{kNoOffset};  // where the last failed read began
    // Where the wait last took a drive answering from its cache as stopped (kNoOffset: nowhere).
    std::atomic<uint64_t> m_nCachePauseOffset{kNoOffset};
    mutable std::mutex m_PathLock;                       // guards m_Listed
    platform::ListedDrive m_Listed;                      // what the handle was opened on
    std::shared_ptr<ReadInterruption> m_pInterruption;   // read and set atomically
    LookBack m_LookBack{*this};  // what searches took without a read, read again
};
