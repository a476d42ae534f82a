#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CNode;
class IDevice;

// The worker thread of a file pane that makes the thumbnails its thumbnail view is about to
// show. The view names the rows it shows (and those just past them); the worker takes the
// lowest waiting row, copies its found file from the scanned device into a temporary file,
// decodes it at thumbnail size and files the image under the row's node. The lock is held
// only to take a job and to publish its result, never while a file is copied or decoded.
//
// The window never waits for the worker, which may stand in a read of a stalled disk for
// seconds. A job takes, under the lock, copies of all it reads (the row's record and
// position, its own share of the device), so nothing the window frees meanwhile is used;
// the row's node is looked into again only under the lock, to publish the result, and only
// while the job is current. Whatever the worker shares with the pane lives in a state the
// thread shares, so the pane may go while the thread still reads: it is joined later
// (JoinStoppedWorkers).
//
// The pane's vector of rows is guarded by the same lock: the pane changes it only while
// holding Lock().
//
// A job reads the device only once the disk under it is confirmed as the disk scanned
// (IDevice::ConfirmDisk, asked on the worker without the lock): after a pause or a stop
// another card may stand in the reader. It is asked again once the file is copied, as the
// card may have been swapped meanwhile: only a copy made from the card is shown or kept. A
// refusal files the job's failure, and is kept until the thumbnails are made anew
// (ResetLocked: a fill, the thumbnail view shown again), so that a disk that is gone is not
// looked for again for every row, and a card put back is read at the user's next step.
//
// The records' temporary-copy fields (path and kept flag) are read and written by the
// workers of every pane and by the panes' fills: they go through KeptCopyOf, KeepCopy and
// ClearKeptFlags, under one lock of their own for the whole process.
class CThumbnailWorker {
public:
    // Rows wait at most this many; when more come, the highest rows go first.
    static constexpr size_t kMaxQueued = 40;
    // Thumbnails fit in a square of this side.
    static constexpr int kThumbnailSide = 80;
    // Larger files get no thumbnail; copies of files above kKeepCopyBytes are kept for reuse.
    static constexpr uint64_t kMaxSourceBytes = 20971520;
    static constexpr uint64_t kKeepCopyBytes = 10485760;

    // `ready` is called on the worker, under the lock, after a thumbnail (or a failure) of
    // `node`, shown at `row` when the job was taken, was filed; it must only hand the news to
    // the UI thread, where the node is used as a key until it is found filed. It is never
    // called once Stop has returned.
    explicit CThumbnailWorker(std::function<void(int row, CNode* node)> ready);
    ~CThumbnailWorker();
    CThumbnailWorker(const CThumbnailWorker&) = delete;
    CThumbnailWorker& operator=(const CThumbnailWorker&) = delete;

    void Start();
    // Stops without waiting: the queue and the rows are forgotten, the copy in progress is
    // cancelled at its next look (a read that stalls ends first), and the thread ends on its
    // own. Never kills the thread.
    void Stop();
    // Joins every worker stopped so far, waiting for those still in a read: the program's
    // end, once the window is gone (and tests, before their devices go).
    static void JoinStoppedWorkers();

    // The lock that guards the rows, the queue and the filed thumbnails.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(shared_->mutex); }
    // With Lock() held: the pane's rows (the vector stays the pane's).
    void SetItemsLocked(const std::vector<CNode*>* items, int count);
    // With Lock() held: forgets the queue and every filed thumbnail; a thumbnail being made
    // now is thrown away when it is done. A disk refused so far is asked again for the rows
    // shown anew: it may be back.
    void ResetLocked();

    // Queues the rows first..last that have no thumbnail and are not queued; queued rows
    // outside that range (scrolled away) are dropped. Of more than kMaxQueued rows the lowest
    // wait; the caller asks again for the others once the queue is empty (HasQueuedRows).
    void QueueRows(int first, int last);
    // False once the worker has taken every queued row.
    bool HasQueuedRows();
    // Drops the queued rows and cancels the copy in progress; the thumbnails filed stay.
    void CancelQueued();

    // The thumbnail filed for a node: false when none is filed yet. A filed failure gives a
    // null image. The image is handed over once; later calls give a null image and true.
    bool TakeResult(CNode* node, QImage* image);
    // Forgets a node's filed thumbnail, so that it is made again when its row is shown.
    void Forget(CNode* node);

    // The device found files are read from; each job takes its own share of it.
    void SetSourceDevice(std::shared_ptr<IDevice> device);
    // The queued rows, in queue order (newest first), for tests.
    std::vector<int> QueuedRows();
    // True while the worker makes a thumbnail for the rows given now (a job thrown away by
    // a reset or a cancel no longer counts).
    bool IsBusy();

    // The kept copy a record names, "" when none. Under the temporary-copy lock.
    static std::string KeptCopyOf(CNode* node);
    // Records `path` as the kept copy of the node's file, unless the record already names
    // another copy that still exists: false then, and the caller's copy is not recorded.
    static bool KeepCopy(CNode* node, const std::string& path);
    // Clears the kept flag of every node's record (a fill of the type view does).
    static void ClearKeptFlags(const std::vector<CNode*>& nodes);

    // The size of the thumbnail of a w x h image (integer arithmetic, each side at least 1).
    static QSize ThumbnailSize(int width, int height);
    // Decodes an image file at thumbnail size through CImageDecoder (a JPEG is decoded scaled
    // down, never whole; a HEIF file's own thumbnail stands in where it is large enough),
    // upright. A null image when it cannot be decoded. `extension` (".ICO"), when given,
    // names the format of a copy whose own name does not; the content decides when it is wrong.
    static QImage LoadThumbnailImage(const QString& path, const std::string& extension = std::string());

private:
    // What the worker needs of a row, copied under the lock. `node` is the row's key and is
    // never looked into without the lock; `copy` stands in for it during the extraction.
    struct Job {
        int row = -1;
        CNode* node = nullptr;
        uint64_t size = 0;
        std::string extension;
        uint16_t attributes = 0;
        std::string reusablePath;  // a copy made earlier for this file
        std::shared_ptr<CNode> copy;
        std::shared_ptr<IDevice> device;
        uint64_t generation = 0;
    };
    struct Made {
        QImage image;
        std::string keptPath;  // the copy to keep on the record, "" when none
    };
    struct Filed {
        QImage image;
        bool taken = false;
    };
    // What the pane and its thread share; the thread holds it until it ends.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void(int, CNode*)> ready;
        const std::vector<CNode*>* items = nullptr;
        int count = 0;
        std::deque<int> queue;
        std::unordered_map<CNode*, Filed> filed;
        // Changes at every reset and cancel; a job of an older generation is cancelled.
        // Written under the lock, read by the copy's cancel check without it.
        std::atomic<uint64_t> generation{0};
        bool busy = false;
        uint64_t busyGeneration = 0;
        std::shared_ptr<IDevice> device;
        // The device's disk was refused as the disk scanned since the last ResetLocked: jobs
        // read it no more.
        bool diskRefused = false;
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };

    static void Run(const std::shared_ptr<Shared>& shared);
    static bool TakeJob(Shared& shared, Job& job);
    // Whether a row of this size, type and attributes gets its file copied for a thumbnail.
    static bool Extractable(const Job& job);
    // Made from a kept copy, or from a copy of the file read from the device while its disk
    // is confirmed, before the copy and after it; `refused` is set when it is not.
    static Made MakeThumbnail(const Shared& shared, const Job& job, bool& refused);
    static bool CopyFoundFile(const Shared& shared, const Job& job, const std::string& path);
    static void Publish(Shared& shared, const Job& job, Made& made);
    // Keeps a stopped thread until it is joined.
    static void Retire(std::thread thread, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
