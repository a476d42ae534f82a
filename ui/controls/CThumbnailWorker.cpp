#include "ui/controls/CThumbnailWorker.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdio>

#include "engine/model/CNode.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CKeyedMutex.h"
#include "engine/recover/IFileRecoverCallback.h"
#include "platform/FileSystem.h"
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

CThumbnailWorker::CThumbnailWorker(std::function<void(int row, CNode* node)> ready) : ready_(std::move(ready)) {}

CThumbnailWorker::~CThumbnailWorker() { Stop(); }

void CThumbnailWorker::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void CThumbnailWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        ++generation_;  // cancels the copy in progress
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CThumbnailWorker::SetItemsLocked(const std::vector<CNode*>* items, int count) {
    items_ = items;
    count_ = items != nullptr ? std::max(0, std::min<int>(count, int(items->size()))) : 0;
}

void CThumbnailWorker::ResetLocked() {
    queue_.clear();
    filed_.clear();
    ++generation_;
}

void CThumbnailWorker::QueueRows(int first, int last) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Rows scrolled away wait no longer.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](int row) { return row < first || row > last; }),
                     queue_.end());
        for (int row = std::max(first, 0); row <= last && row < count_; ++row) {
            CNode* node = (*items_)[size_t(row)];
            if (node == nullptr || filed_.count(node) != 0) continue;
            if (std::find(queue_.begin(), queue_.end(), row) != queue_.end()) continue;
            queue_.push_front(row);
            if (queue_.size() > kMaxQueued) queue_.pop_back();
        }
    }
    wake_.notify_all();
}

void CThumbnailWorker::CancelAndDrain() {
    std::unique_lock<std::mutex> lock(mutex_);
    ResetLocked();
    items_ = nullptr;
    count_ = 0;
    idle_.wait(lock, [this] { return busyNode_ == nullptr; });
}

bool CThumbnailWorker::TakeResult(CNode* node, QImage* image) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = filed_.find(node);
    if (found == filed_.end()) return false;
    if (!found->second.taken) {
        *image = std::move(found->second.image);
        found->second.image = QImage();
        found->second.taken = true;
    }
    return true;
}

void CThumbnailWorker::Forget(CNode* node) {
    std::lock_guard<std::mutex> lock(mutex_);
    filed_.erase(node);
}

void CThumbnailWorker::SetSourceDevice(IDevice* device) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = device;
}

std::vector<int> CThumbnailWorker::QueuedRows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<int>(queue_.begin(), queue_.end());
}

bool CThumbnailWorker::IsBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return busyNode_ != nullptr;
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
    // Icons have no signature a reader trusts; the found file's extension says what it is.
    QImage image = DecodeAtThumbnailSize(path, format);
    if (image.isNull() && !format.isEmpty()) image = DecodeAtThumbnailSize(path, QByteArray());
    return image;
}

QImage CThumbnailWorker::DecodeAtThumbnailSize(const QString& path, const QByteArray& format) {
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // The size as stored; the turn upright comes after the scaling.
        reader.setScaledSize(ThumbnailSize(stored.width(), stored.height()));
        return reader.read();
    }
    // A format that tells its size only once read (small images in practice).
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    const QSize size = ThumbnailSize(image.width(), image.height());
    return size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CThumbnailWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        Job job;
        if (!TakeJob(lock, job)) continue;
        busyNode_ = job.node;
        lock.unlock();
        Made made;
        try {
            made = MakeThumbnail(job);
        } catch (...) {
            made = Made();  // the row shows its type icon
        }
        lock.lock();
        busyNode_ = nullptr;
        const bool current = job.generation == generation_ && !stop_;
        if (current) Publish(job, made);
        else if (!made.keptPath.empty() && made.keptPath != job.reusablePath) CTempPathNameSignle::GetInstance().DeleteTempFile(made.keptPath);
        idle_.notify_all();
        if (current) {
            lock.unlock();
            ready_(job.row, job.node);
            lock.lock();
        }
    }
    busyNode_ = nullptr;
    idle_.notify_all();
}

bool CThumbnailWorker::TakeJob(std::unique_lock<std::mutex>&, Job& job) {
    // The lowest waiting row first.
    auto lowest = std::min_element(queue_.begin(), queue_.end());
    const int row = *lowest;
    queue_.erase(lowest);
    if (items_ == nullptr || row < 0 || row >= count_) return false;
    CNode* node = (*items_)[size_t(row)];
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr || filed_.count(node) != 0) return false;
    job.row = row;
    job.node = node;
    job.size = record->GetSize();
    const char* extension = record->GetExtension();
    job.extension = extension != nullptr ? extension : "";
    job.attributes = record->GetAttributes();
    // A copy kept earlier is used again, also when its flag was cleared since.
    job.reusablePath = record->GetTempFilePath();
    job.device = device_;
    job.generation = generation_;
    return true;
}

CThumbnailWorker::Made CThumbnailWorker::MakeThumbnail(const Job& job) {
    Made made;
    if (IsOwnFile(job.reusablePath)) {
        made.image = LoadThumbnailImage(QString::fromStdString(job.reusablePath), job.extension);
        made.keptPath = job.reusablePath;
        return made;
    }
    if (job.size > kMaxSourceBytes || !IsPreviewableImage(job.extension) ||
        (job.attributes & iFileInformation::kAttrEncrypted) != 0 || (job.attributes & iFileInformation::kAttrFolder) != 0)
        return made;
    CTempPathNameSignle& names = CTempPathNameSignle::GetInstance();
    const std::string path = names.MakeTempFileName();
    if (path.empty()) return made;
    if (!CopyFoundFile(job, path)) {
        names.DeleteTempFile(path);
        return made;
    }
    made.image = LoadThumbnailImage(QString::fromStdString(path), job.extension);
    if (job.size > kKeepCopyBytes) made.keptPath = path;
    else names.DeleteTempFile(path);
    return made;
}

bool CThumbnailWorker::CopyFoundFile(const Job& job, const std::string& path) {
    if (job.device == nullptr) return false;
    CCopyCancel cancel([this, &job] { return stop_ || generation_ != job.generation; });
    char key[32];
    std::snprintf(key, sizeof key, "File%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(job.node)));
    CKeyedMutex::Lock fileLock(CKeyedMutex::ForFoundFiles(), key);
    CKeyedMutex::Lock pathLock(CKeyedMutex::ForFoundFiles(), "Path" + path);
    CFileRecoverWriter writer(&cancel, job.device, 0, 1);
    const bool written = writer.WriteFoundFile(job.node, path) == CFileRecoverWriter::kWritten;
    // The copy takes the found file's attributes; a read-only one could not be deleted.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return written;
}

void CThumbnailWorker::Publish(const Job& job, Made& made) {
    filed_[job.node] = Filed{std::move(made.image), false};
    iFileInformation* record = job.node->GetRecord();
    if (!made.keptPath.empty()) {
        record->SetTempFilePath(made.keptPath);
        record->SetTempFileKept(1);
    }
}
