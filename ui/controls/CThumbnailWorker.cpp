#include "ui/controls/CThumbnailWorker.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

#include "disk/IDevice.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CKeyedMutex.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "engine/state/NodeTreeSection.h"
#include "platform/FileSystem.h"
#include "ui/controls/CImageDecoder.h"
#include "ui/controls/CTempPathNameSignle.h"

namespace {

// Cancels a copy once its job is out of date or the worker stops.
class CCopyCancel : public IFileRecoverCallback {
public:
    explicit CCopyCancel(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
    int Begin(int, uint64_t) override { return Answer(); }
    int FilesDone(int) override { return Answer(); }
    int BytesDone(uint64_t) override { return Answer(); }
    int SubtractBytes(int) override { return Answer(); }
    int SetCurrentFile(const char*) override { return Answer(); }
    int Poll() override { return Answer(); }

private:
    int Answer() { return cancelled_() ? -1 : 0; }
    std::function<bool()> cancelled_;
};

bool IsOwnFile(const std::string& path) { return !path.empty() && QFile::exists(QString::fromStdString(path)); }

}  // namespace

CThumbnailWorker::CThumbnailWorker(std::function<void(int row, CNode* node)> ready)
    : shared_(std::make_shared<Shared>()) {
    shared_->ready = std::move(ready);
}

CThumbnailWorker::~CThumbnailWorker() { Stop(); }

void CThumbnailWorker::Start() {
    if (thread_.joinable() || shared_->stop) return;
    thread_ = std::thread([shared = shared_] { Run(shared); });
}

void CThumbnailWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
        ++shared_->generation;  // cancels the copy in progress
        shared_->queue.clear();
        shared_->filed.clear();
        shared_->items = nullptr;
        shared_->count = 0;
        shared_->ready = nullptr;
        shared_->device.reset();
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) Retire(std::move(thread_), shared_);
}

namespace {

struct StoppedWorkers {
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const std::atomic<bool>>> ended;  // each thread's flag
};

StoppedWorkers& Stopped() {
    static StoppedWorkers* stopped = new StoppedWorkers;  // outlives every pane
    return *stopped;
}

}  // namespace

void CThumbnailWorker::Retire(std::thread thread, std::shared_ptr<Shared> shared) {
    std::vector<std::thread> ended;
    {
        StoppedWorkers& stopped = Stopped();
        std::lock_guard<std::mutex> lock(stopped.mutex);
        // Threads that have ended are joined now, so the list stays short.
        for (size_t i = 0; i < stopped.threads.size();) {
            if (*stopped.ended[i]) {
                ended.push_back(std::move(stopped.threads[i]));
                stopped.threads.erase(stopped.threads.begin() + long(i));
                stopped.ended.erase(stopped.ended.begin() + long(i));
            } else {
                ++i;
            }
        }
        stopped.threads.push_back(std::move(thread));
        stopped.ended.push_back(std::shared_ptr<const std::atomic<bool>>(shared, &shared->ended));
    }
    for (std::thread& done : ended) done.join();
}

void CThumbnailWorker::JoinStoppedWorkers() {
    std::vector<std::thread> threads;
    {
        StoppedWorkers& stopped = Stopped();
        std::lock_guard<std::mutex> lock(stopped.mutex);
        threads.swap(stopped.threads);
        stopped.ended.clear();
    }
    for (std::thread& thread : threads) thread.join();
}

void CThumbnailWorker::SetItemsLocked(const std::vector<CNode*>* items, int count) {
    if (shared_->stop) return;
    shared_->items = items;
    shared_->count = items != nullptr ? std::max(0, std::min<int>(count, int(items->size()))) : 0;
}

void CThumbnailWorker::ResetLocked() {
    shared_->queue.clear();
    shared_->filed.clear();
    shared_->diskRefused = false;
    ++shared_->generation;
}

void CThumbnailWorker::QueueRows(int first, int last) {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Rows scrolled away wait no longer.
        s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](int row) { return row < first || row > last; }),
                      s.queue.end());
        for (int row = std::max(first, 0); row <= last && row < s.count; ++row) {
            CNode* node = (*s.items)[size_t(row)];
            if (node == nullptr || s.filed.count(node) != 0) continue;
            if (std::find(s.queue.begin(), s.queue.end(), row) != s.queue.end()) continue;
            s.queue.push_front(row);
            // Over the limit the highest row waits no longer: the rows at the top of the screen
            // are made first, and those left out are asked for again once the queue is empty.
            if (s.queue.size() > kMaxQueued) s.queue.erase(std::max_element(s.queue.begin(), s.queue.end()));
        }
    }
    s.wake.notify_all();
}

void CThumbnailWorker::CancelQueued() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->queue.clear();
    ++shared_->generation;
}

bool CThumbnailWorker::TakeResult(CNode* node, QImage* image) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto found = shared_->filed.find(node);
    if (found == shared_->filed.end()) return false;
    if (!found->second.taken) {
        *image = std::move(found->second.image);
        found->second.image = QImage();
        found->second.taken = true;
    }
    return true;
}

void CThumbnailWorker::Forget(CNode* node) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->filed.erase(node);
}

void CThumbnailWorker::SetSourceDevice(std::shared_ptr<IDevice> device) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->stop) return;
    shared_->device = std::move(device);
    shared_->diskRefused = false;
}

bool CThumbnailWorker::HasQueuedRows() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->queue.empty();
}

std::vector<int> CThumbnailWorker::QueuedRows() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return std::vector<int>(shared_->queue.begin(), shared_->queue.end());
}

bool CThumbnailWorker::IsBusy() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->busy && shared_->busyGeneration == shared_->generation && !shared_->stop;
}

// ---- Temporary copies ----

namespace {

std::mutex& TempCopyMutex() {
    static std::mutex* mutex = new std::mutex;  // outlives every worker
    return *mutex;
}

}  // namespace

std::string CThumbnailWorker::KeptCopyOf(CNode* node) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr) return std::string();
    std::lock_guard<std::mutex> lock(TempCopyMutex());
    return record->GetTempFilePath();
}

bool CThumbnailWorker::KeepCopy(CNode* node, const std::string& path) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr) return false;
    std::lock_guard<std::mutex> lock(TempCopyMutex());
    const std::string named = record->GetTempFilePath();
    // Another pane's worker may have kept a copy of the same file meanwhile.
    if (named != path && IsOwnFile(named)) return false;
    record->SetTempFilePath(path);
    record->SetTempFileKept(1);
    return true;
}

void CThumbnailWorker::ClearKeptFlags(const std::vector<CNode*>& nodes) {
    std::lock_guard<std::mutex> lock(TempCopyMutex());
    for (CNode* node : nodes) {
        if (node != nullptr && node->GetRecord() != nullptr) node->GetRecord()->SetTempFileKept(0);
    }
}

QSize CThumbnailWorker::ThumbnailSize(int width, int height) {
    if (width <= 0 || height <= 0) return QSize();
    if (width < kThumbnailSide && height < kThumbnailSide) return QSize(width, height);
    const int64_t longest = std::max(width, height);
    return QSize(int(std::max<int64_t>(1, int64_t(width) * kThumbnailSide / longest)),
                 int(std::max<int64_t>(1, int64_t(height) * kThumbnailSide / longest)));
}

QImage CThumbnailWorker::LoadThumbnailImage(const QString& path, const std::string& extension) {
    QByteArray format;
    if (extension.size() > 1 && extension[0] == '.') format = QByteArray::fromStdString(extension.substr(1)).toLower();
    return CImageDecoder::Read(path, format,
                               [](const QSize& upright) { return ThumbnailSize(upright.width(), upright.height()); });
}

void CThumbnailWorker::Run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (true) {
        s.wake.wait(lock, [&s] { return s.stop || !s.queue.empty(); });
        if (s.stop) break;
        Job job;
        if (!TakeJob(s, job)) continue;
        s.busy = true;
        s.busyGeneration = job.generation;
        lock.unlock();
        Made made;
        bool refused = false;
        try {
            made = MakeThumbnail(s, job, refused);
        } catch (...) {
            made = Made();  // the row shows its type icon
        }
        const IDevice* asked = job.device.get();  // compared only, never used
        job.copy.reset();
        job.device.reset();
        lock.lock();
        s.busy = false;
        // Only a current job may look into its node: an older one's tree may be gone.
        const bool current = job.generation == s.generation && !s.stop;
        // A refusal given before the last fill, or for another device, does not hold now.
        if (current && refused && asked == s.device.get()) s.diskRefused = true;
        if (current) Publish(s, job, made);
        if (current && s.ready) s.ready(job.row, job.node);
        // A fresh copy no record took (the job was thrown away, or another copy was kept).
        if (!made.keptPath.empty() && made.keptPath != job.reusablePath) {
            lock.unlock();
            CTempPathNameSignle::GetInstance().DeleteTempFile(made.keptPath);
            lock.lock();
        }
    }
    s.busy = false;
    s.ended = true;
}

namespace {

// A stand-in for a found file's node for the length of one extraction: a copy of its record
// under a root of the same position, so that its clusters count from where the file's do.
std::shared_ptr<CNode> StandInFor(CNode* node) {
    uint64_t start = 0;
    int32_t sectorsPerCluster = 0;
    if (!node->GetPosition(&start, &sectorsPerCluster)) return nullptr;
    std::unique_ptr<iFileInformation> record;
    try {
        record = CopyFileInformation(node->GetRecord());
    } catch (...) {
        return nullptr;  // a record whose stored form does not read back: no thumbnail
    }
    if (!record) return nullptr;
    std::shared_ptr<CRootNode> root(AllocateRootNode(), [](CRootNode* top) { DeleteSubtree(top); });
    CNode* file = CreateNode();
    if (!root || file == nullptr) return nullptr;
    root->SetPosition(start, sectorsPerCluster);
    file->SetRecord(std::move(record));
    root->AddChild(file);
    return std::shared_ptr<CNode>(root, file);
}

}  // namespace

bool CThumbnailWorker::TakeJob(Shared& s, Job& job) {
    // The lowest waiting row first.
    auto lowest = std::min_element(s.queue.begin(), s.queue.end());
    const int row = *lowest;
    s.queue.erase(lowest);
    if (s.items == nullptr || row < 0 || row >= s.count) return false;
    CNode* node = (*s.items)[size_t(row)];
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr || s.filed.count(node) != 0) return false;
    job.row = row;
    job.node = node;
    job.size = record->GetSize();
    const char* extension = record->GetExtension();
    job.extension = extension != nullptr ? extension : "";
    job.attributes = record->GetAttributes();
    // A copy kept earlier is used again, also when its flag was cleared since.
    job.reusablePath = KeptCopyOf(node);
    job.generation = s.generation;
    if (job.reusablePath.empty() && Extractable(job)) {
        job.copy = StandInFor(node);
        if (!s.diskRefused) job.device = s.device;
    }
    return true;
}

bool CThumbnailWorker::Extractable(const Job& job) {
    return job.size <= kMaxSourceBytes && IsPreviewableImage(job.extension) &&
           (job.attributes & iFileInformation::kAttrEncrypted) == 0 &&
           (job.attributes & iFileInformation::kAttrFolder) == 0;
}

CThumbnailWorker::Made CThumbnailWorker::MakeThumbnail(const Shared& s, const Job& job, bool& refused) {
    Made made;
    if (IsOwnFile(job.reusablePath)) {
        made.image = LoadThumbnailImage(QString::fromStdString(job.reusablePath), job.extension);
        made.keptPath = job.reusablePath;
        return made;
    }
    if (!Extractable(job) || job.copy == nullptr || job.device == nullptr) return made;
    // Another card may be in the reader since a pause or a stop: nothing is read from it.
    refused = !job.device->ConfirmDisk();
    if (refused) return made;
    CTempPathNameSignle& names = CTempPathNameSignle::GetInstance();
    // The copy goes again whatever fails once it exists; only a good one is kept.
    struct Copy {
        explicit Copy(std::string name) : path(std::move(name)) {}
        ~Copy() {
            if (!path.empty()) CTempPathNameSignle::GetInstance().DeleteTempFile(path);
        }
        std::string path;
    } copy(names.MakeTempFileName());
    if (copy.path.empty() || !CopyFoundFile(s, job, copy.path)) return made;
    // The card may have been swapped for another while it was copied: a copy is shown, and
    // kept for reuse, only once the disk is confirmed again as the card.
    refused = !job.device->ConfirmDisk();
    if (refused) return made;
    made.image = LoadThumbnailImage(QString::fromStdString(copy.path), job.extension);
    if (!made.image.isNull() && job.size > kKeepCopyBytes) made.keptPath = std::move(copy.path);
    return made;
}

bool CThumbnailWorker::CopyFoundFile(const Shared& s, const Job& job, const std::string& path) {
    CCopyCancel cancel([&s, &job] { return s.stop || s.generation != job.generation; });
    char key[32];
    std::snprintf(key, sizeof key, "File%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(job.node)));
    CKeyedMutex::Lock fileLock(CKeyedMutex::ForFoundFiles(), key);
    CKeyedMutex::Lock pathLock(CKeyedMutex::ForFoundFiles(), "Path" + path);
    CFileRecoverWriter writer(&cancel, job.device.get(), 0, 1);
    const bool written = writer.WriteFoundFile(job.copy.get(), path) == CFileRecoverWriter::kWritten;
    // The copy takes the found file's attributes; a read-only one could not be deleted.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return written;
}

void CThumbnailWorker::Publish(Shared& s, const Job& job, Made& made) {
    s.filed[job.node] = Filed{std::move(made.image), false};
    // A copy the record takes is the record's now; one it refuses is deleted by the caller.
    if (!made.keptPath.empty() && KeepCopy(job.node, made.keptPath)) made.keptPath.clear();
}
