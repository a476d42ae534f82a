/*
 * Replaces a file in one step through a hidden temporary file beside it. Begin opens the folder,
 * checks the target name, creates the temporary under a random name and, when asked, copies the
 * old content into it. The caller then writes through File(). Commit syncs, closes, re-checks and
 * renames the temporary over the name, then syncs the folder. The open folder descriptor anchors
 * every later name lookup. Abandon, which Begin and the destructor also run, closes both
 * descriptors and unlinks any leftover temporary.
 */
#include "platform/CReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/InvokingUser.h"

namespace platform {

namespace {

// Random names tried before giving up; only a name collision (kFileExists) moves on to the next
// try, and any other error stops the loop at once.
constexpr int kTemporaryAttempts = 100;

std::atomic<int (*)(int)> g_folderSync{nullptr};

// Goes through the test hook when one is set, else calls fsync on the folder descriptor.
int SyncFolder(int fd) {
    int (*call)(int) = g_folderSync.load();
    return call ? call(fd) : ::fsync(fd);
}

// 0 when `name` in the folder is missing or a regular file, else the error code.
int CheckReplaceable(int dirFd, const std::string& name) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW stats a link itself, so a link at the name counts as not regular and is
    // refused. A missing name is accepted, because the rename then simply creates it.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? file_error::kNone : FileErrorFromErrno(errno);
    return S_ISREG(st.st_mode) ? file_error::kNone : file_error::kAccessDenied;
}

}  // namespace

void SetFolderSyncCall(int (*call)(int fd)) { g_folderSync = call; }

CReplacingFile::~CReplacingFile() { Abandon(); }

int CReplacingFile::Begin(const std::string& path, bool keepContent) {
    // Drops any replacement already under way, deleting its temporary file, so Begin can be called
    // again on the same object.
    Abandon();
    const size_t slash = path.rfind('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // For "/etc" the slash is at 0, which leaves an empty folder part; that empty part means the
    // root.
    if (folder.empty()) folder = "/";
    if (path.size() >= kMaxPath) return file_error::kFilenameTooLong;
    // The folder of the name may be reached through links; the name itself never is.
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A non-folder somewhere in the folder part is reported as a missing path.
    if (fd < 0) return FileErrorFromErrno(errno == ENOTDIR ? ENOENT : errno);
    folder_.Close();
    // Set before any check so that Abandon, run on failure, can still unlink relative to it.
    folder_.fd_ = fd;
    int error = name_.empty() || name_ == "." || name_ == ".." ? file_error::kInvalidName
                                                                : CheckReplaceable(fd, name_);
    if (error == file_error::kNone) error = CreateTemporary();
    if (error == file_error::kNone && keepContent) error = CopyOld();
    if (error != file_error::kNone) Abandon();
    return error;
}

int CReplacingFile::CreateTemporary() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    int error = file_error::kFileExists;
    for (int attempt = 0; attempt < kTemporaryAttempts && error == file_error::kFileExists; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        // For "notes.txt" this gives ".notes.txt." plus 16 hex digits. Cutting the name to
        // kMaxNameBytes - 18 keeps the whole candidate within kMaxNameBytes: 1 + (kMaxNameBytes -
        // 18) + 17.
        const std::string candidate = "." + name_.substr(0, kMaxNameBytes - 18) + suffix;
        int fd;
        do {
            // O_EXCL makes creation fail on anything already there, links included, so the file is
            // always a new one that only its owner may open (0600).
            fd = ::openat(folder_.fd_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = FileErrorFromErrno(errno);
            continue;
        }
        HandToInvokingUser(fd);
        file_.Adopt(fd);
        temporaryName_ = candidate;
        error = file_error::kNone;
    }
    return error;
}

int CReplacingFile::CopyOld() {
    int fd;
    do {
        fd = ::openat(folder_.fd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // The old file is gone, or never was, so the temporary simply starts empty.
    if (fd < 0) return errno == ENOENT ? file_error::kNone : FileErrorFromErrno(errno);
    CWin32File old;
    old.Adopt(fd);
    struct stat st {};
    // Checked on the open descriptor, after O_NONBLOCK has kept a pipe at the name from stalling
    // the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return file_error::kAccessDenied;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const int64_t got = old.Read(buffer.data(), buffer.size());
        if (got < 0) return old.LastError();
        if (got == 0) break;
        if (!file_.WriteAll(buffer.data(), static_cast<size_t>(got))) return file_.LastError();
    }
    // Rewinds so the caller's reads and writes start at the beginning of the copy.
    return file_.SeekTo(0) ? file_error::kNone : file_.LastError();
}

bool CReplacingFile::Commit() {
    // Only after a successful Begin. The steps then run in order and stop at the first failure:
    // data synced, descriptor closed (where late write errors show), name re-checked, then
    // renamed.
    if (!IsActive()) return false;
    // The name is checked once more: whatever was planted there since is not replaced.
    bool ok = file_.Sync() && file_.Close() && CheckReplaceable(folder_.fd_, name_) == file_error::kNone &&
              ::renameat(folder_.fd_, temporaryName_.c_str(), folder_.fd_, name_.c_str()) == 0;
    // Whatever step failed, the temporary is unlinked and the file at the name is left untouched.
    if (!ok) {
        Abandon();
        return false;
    }
    // Cleared at once so that a later Abandon never unlinks whatever now sits at the temporary
    // name.
    temporaryName_.clear();
    // The new name is only durable once the folder is.
    ok = SyncFolder(folder_.fd_) == 0 || errno == EINVAL;
    folder_.Close();
    return ok;
}

void CReplacingFile::Abandon() {
    file_.Close();
    // Unlinked relative to the folder descriptor, so the folder must still be open here; that is
    // why it closes last.
    if (!temporaryName_.empty()) ::unlinkat(folder_.fd_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
    folder_.Close();
}

}  // namespace platform
