#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
// The pane's vector of rows is guarded by the same lock: the pane changes it only while
// holding Lock(). Nodes are looked at only while their tree lives: before a tree is freed
// the pane calls CancelAndDrain, which returns once the worker holds no node of it.
class CThumbnailWorker {
public:
    // Rows wait at most this many; the oldest requests go first when more come.
    static constexpr size_t kMaxQueued = 40;
    // Thumbnails fit in a square of this side.
    static constexpr int kThumbnailSide = 80;
    // Larger files get no thumbnail; copies of files above kKeepCopyBytes are kept for reuse.
    static constexpr uint64_t kMaxSourceBytes = 20971520;
    static constexpr uint64_t kKeepCopyBytes = 10485760;

    // `ready` is called on the worker, without the lock, after a thumbnail (or a failure)
    // of `node`, shown at `row` when the job was taken, was filed; it must only hand the
    // news to the UI thread, where the node is used as a key until it is found filed.
    explicit CThumbnailWorker(std::function<void(int row, CNode* node)> ready);
    ~CThumbnailWorker();
    CThumbnailWorker(const CThumbnailWorker&) = delete;
    CThumbnailWorker& operator=(const CThumbnailWorker&) = delete;

    void Start();
    // Stop, wake, cancel the copy in progress, join. Never kills the thread.
    void Stop();

    // The lock that guards the rows, the queue and the filed thumbnails.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
    // With Lock() held: the pane's rows (the vector stays the pane's).
    void SetItemsLocked(const std::vector<CNode*>* items, int count);
    // With Lock() held: forgets the queue and every filed thumbnail; a thumbnail being made
    // now is thrown away when it is done.
    void ResetLocked();

    // Queues the rows first..last that have no thumbnail and are not queued; queued rows
    // outside that range (scrolled away) are dropped.
    void QueueRows(int first, int last);
    // Forgets everything as ResetLocked does, cancels the copy in progress and waits until
    // the worker holds no node. Call before the tree of the rows is freed.
    void CancelAndDrain();

    // The thumbnail filed for a node: false when none is filed yet. A filed failure gives a
    // null image. The image is handed over once; later calls give a null image and true.
    bool TakeResult(CNode* node, QImage* image);
    // Forgets a node's filed thumbnail, so that it is made again when its row is shown.
    void Forget(CNode* node);

    void SetSourceDevice(IDevice* device);
    // The queued rows, in queue order (newest first), for tests.
    std::vector<int> QueuedRows();
    // True while the worker makes a thumbnail.
    bool IsBusy();

    // The size of the thumbnail of a w x h image (integer arithmetic, each side at least 1).
    static QSize ThumbnailSize(int width, int height);
    // Decodes an image file at thumbnail size (a JPEG is decoded scaled down, never whole),
    // turned upright as its Exif orientation says. A null image when it cannot be decoded.
    // `extension` (".ICO"), when given, names the format of a copy whose own name does not;
    // the content decides when it is wrong.
    static QImage LoadThumbnailImage(const QString& path, const std::string& extension = std::string());

private:
    // What the worker needs of a row, read under the lock.
    struct Job {
        int row = -1;
        CNode* node = nullptr;
        uint64_t size = 0;
        std::string extension;
        uint16_t attributes = 0;
        std::string reusablePath;  // a copy made earlier for this file
        IDevice* device = nullptr;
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

    static QImage DecodeAtThumbnailSize(const QString& path, const QByteArray& format);
    void Run();
    bool TakeJob(std::unique_lock<std::mutex>& lock, Job& job);
    Made MakeThumbnail(const Job& job);
    bool CopyFoundFile(const Job& job, const std::string& path);
    void Publish(const Job& job, Made& made);

    std::function<void(int, CNode*)> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    const std::vector<CNode*>* items_ = nullptr;
    int count_ = 0;
    std::deque<int> queue_;
    std::unordered_map<CNode*, Filed> filed_;
    // Changes at every reset; a job of an older generation is cancelled. Written under the
    // lock, read by the copy's cancel check without it.
    std::atomic<uint64_t> generation_{0};
    CNode* busyNode_ = nullptr;
    IDevice* device_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
