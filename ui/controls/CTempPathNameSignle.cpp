/*
 * Hands out names for temporary copies inside one private folder, which EnsureFolder creates on
 * first need, and deletes those names again. Every public method takes mutex_, so the folder, the
 * counter, the live names and last_ change together. A name enters live_ only once its file
 * exists, and DeleteTempFile removes only names found there.
 */
#include "ui/controls/CTempPathNameSignle.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/CFolder.h"
#include "platform/CWin32File.h"
#include "platform/FileSystem.h"

namespace {
// The byte limit SafeFileName cuts a name to, extension included.
constexpr size_t kMaxNameBytes = 255;
}

CTempPathNameSignle& CTempPathNameSignle::GetInstance() {
    static CTempPathNameSignle instance;  // thread-safe on first use
    return instance;
}

CTempPathNameSignle::CTempPathNameSignle() = default;

// QTemporaryDir removes its folder recursively when it is destroyed, so resetting it also removes
// any copies that were never deleted.
CTempPathNameSignle::~CTempPathNameSignle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The folder goes with everything in it; copies are ours alone.
    folder_.reset();
    live_.clear();
}

// Called with mutex_ held. A folder that has become invalid is made again; on failure folder_
// stays null, so the next call retries.
bool CTempPathNameSignle::EnsureFolder() {
    if (folder_ != nullptr && folder_->isValid()) return true;
    // QTemporaryDir makes the folder with mkdtemp: a new name, mode 0700.
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-XXXXXX"));
    if (!folder_->isValid()) {
        folder_.reset();
        return false;
    }
    QFile::setPermissions(folder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// The counter is incremented before use and printed in hex, so with prefix "p" the tenth call
// gives "pA".
std::string CTempPathNameSignle::NextNumberedName(const char* prefix) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llX", prefix, ++counter_);
    return buffer;
}

std::string CTempPathNameSignle::MakeTempFileName() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureFolder()) return std::string();
    const std::string folderPath = folder_->path().toStdString();
    platform::CFolder folder;
    if (folder.Open(folderPath) != 0) return std::string();
    // A name taken by someone else (it cannot be, in a private folder) is skipped.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = NextNumberedName("~@!") + ".tmp";
        platform::CWin32File file;
        // A failed create moves on to the next number; after 16 failures the call returns "".
        if (folder.CreateFile(name, file) != 0) continue;
        const std::string path = folderPath + "/" + name;
        live_.insert(path);
        last_ = path;
        return path;
    }
    return std::string();
}

// For example, "dir/photo.jpg" becomes "photo.jpg", and "a\\b\n.txt" becomes "b_.txt".
std::string CTempPathNameSignle::SafeFileName(const std::string& foundFileName) {
    // Only the last element of whatever path the record carries.
    std::string name = foundFileName;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    if (name.size() > kMaxNameBytes) {
        // Keep the extension, so that the copy is still recognised by its type.
        const size_t dot = name.rfind('.');
        // The extension is kept only when it is 16 bytes or fewer from the dot onward. A 300-byte
        // name ending in ".jpeg" keeps its first 250 bytes plus ".jpeg".
        std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
        // Never leave half of a multibyte character before the extension.
        size_t cut = kMaxNameBytes - extension.size();
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut) + extension;
    }
    if (name.empty() || name == "." || name == "..") name = "file";
    return name;
}

std::string CTempPathNameSignle::MakeTempFileNameFor(const std::string& foundFileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!EnsureFolder()) return std::string();
    const std::string folderPath = folder_->path().toStdString();
    platform::CFolder folder;
    if (folder.Open(folderPath) != 0) return std::string();
    const std::string name = SafeFileName(foundFileName);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string sub = NextNumberedName("p");
        platform::CFolder own;
        // Each copy gets its own numbered subfolder, so two found files with the same name never
        // collide. A subfolder name that is already taken is skipped, but a failure to create the
        // file inside the new subfolder ends the call.
        if (folder.MakeFolder(sub, own) != 0) continue;
        platform::CWin32File file;
        if (own.CreateFile(name, file) != 0) return std::string();
        const std::string path = folderPath + "/" + sub + "/" + name;
        live_.insert(path);
        last_ = path;
        return path;
    }
    return std::string();
}

bool CTempPathNameSignle::DeleteTempFile(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = live_.find(name);
    // This refuses names this instance never handed out. Clearing last_ stops the no-argument
    // overload from trying the name again.
    if (found == live_.end() || folder_ == nullptr) return false;
    live_.erase(found);
    if (last_ == name) last_.clear();
    const bool deleted = platform::DeleteFilePath(name);
    // A preview copy sits in a subfolder of its own, which goes with it.
    const std::string folderPath = folder_->path().toStdString();
    const size_t slash = name.rfind('/');
    // Only a copy from MakeTempFileNameFor sits below a subfolder, so only then is the parent
    // folder removed; rmdir succeeds only on an empty folder.
    if (slash != std::string::npos && name.substr(0, slash) != folderPath) {
        QDir().rmdir(QString::fromStdString(name.substr(0, slash)));
    }
    return deleted;
}

void CTempPathNameSignle::DeleteTempFile() {
    // last_ is read under the lock, and the lock is released before the call, because that
    // overload locks mutex_ again and std::mutex is not recursive.
    std::string last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last = last_;
    }
    if (!last.empty()) DeleteTempFile(last);
}

std::string CTempPathNameSignle::Folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_ != nullptr ? folder_->path().toStdString() : std::string();
}

size_t CTempPathNameSignle::CountLiveNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}
