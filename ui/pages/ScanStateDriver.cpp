#include "ui/pages/ScanStateDriver.h"

#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include "disk/CDataBase.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/IRSException.h"
#include "engine/state/RSGuid.h"
#include "engine/state/SectionNumbers.h"
#include "platform/CFolder.h"
#include "platform/CWin32File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "ui/app/UiThread.h"
#include "ui/pages/CCallback.h"
#include "ui/pages/CPagePlus.h"
#include "ui/pages/CProgressPanel.h"
#include "ui/pages/Cpage.h"

namespace {

// A save still running when the program ends is waited for (it reports to no window).
struct SaveWorker {
    std::thread thread;
    ~SaveWorker() {
        if (thread.joinable()) thread.join();
    }
};
SaveWorker g_save;
// Written on the window thread only, while no save or load runs; the workers read it.
std::string g_stateFolder;

// More page kinds than any chain has; a file that claims more is read no further.
constexpr uint32_t kMaxPageKinds = 64;
// More saved scans than a folder ever holds: the search for a free number ends there.
constexpr int kMaxStateNumber = 1000000;

// The N of a name "ts" N ".rs" as a claim makes it (decimal, no leading zero, at most
// kMaxStateNumber); -1 for any other name.
int StateFileNumber(const std::string& name) {
    static const size_t kMaxDigits = std::to_string(kMaxStateNumber).size();
    if (name.size() < 6 || name.compare(0, 2, "ts") != 0 || name.compare(name.size() - 3, 3, ".rs") != 0) return -1;
    const std::string digits = name.substr(2, name.size() - 5);
    if (digits.size() > kMaxDigits || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int number = std::stoi(digits);
    return number <= kMaxStateNumber ? number : -1;
}

// Opens the state folder (named with its trailing '/'); "" is none.
int OpenStateFolder(const std::string& folder, platform::CFolder& opened) {
    if (folder.empty()) return platform::file_error::kPathNotFound;
    // Without its trailing '/', so that a link in the folder's place is refused, not followed.
    return opened.Open(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder);
}

// Opens the state folder of the name claimed for saving into `opened`; the name inside it, or
// "" when there is none or the folder cannot be opened.
std::string OpenClaimedName(const StateStatus& status, platform::CFolder& opened) {
    const std::string folder = StateFolder();
    if (!status.nameMade || folder.empty() || status.saveName.rfind(folder, 0) != 0 ||
        OpenStateFolder(folder, opened) != platform::file_error::kNone)
        return std::string();
    return status.saveName.substr(folder.size());
}

// The identity of what stands at the claimed name now; false when nothing does.
bool IdentifyClaimedFile(const StateStatus& status, platform::FileIdentity& out) {
    platform::CFolder opened;
    const std::string name = OpenClaimedName(status, opened);
    return !name.empty() && opened.Identify(name, out) == platform::file_error::kNone;
}

// Whether the file at the claimed name is still the one this scan claimed or last saved.
bool HoldsOwnFile(const StateStatus& status) {
    platform::FileIdentity there;
    return IdentifyClaimedFile(status, there) && there == status.ownFile;
}

// Lets go of the name claimed for saving. A claim that no save was put in place under is
// removed, so that a failed first save leaves nothing to be listed; only the empty claim
// itself is: a file put in place since, by this scan or by another copy of the program, stays.
void ReleaseStateFileName(StateStatus& status) {
    platform::CFolder opened;
    const std::string name = status.nameSaved ? std::string() : OpenClaimedName(status, opened);
    platform::FileIdentity there;
    if (!name.empty() && opened.Identify(name, there) == platform::file_error::kNone && there == status.ownFile)
        opened.RemoveFile(name);
    status.nameMade = 0;
    status.nameSaved = false;
    status.saveName.clear();
}

// The pages a save writes, newest first: walked back from `page`, each page once.
std::vector<CPagePlus*> PagesToSave(CPagePlus* page, int scanMode) {
    std::vector<CPagePlus*> pages;
    std::set<CPagePlus*> seen;
    for (; page != nullptr && seen.insert(page).second; page = page->GetPrevPage()) {
        const int kind = page->GetPageKind();
        const bool saved = (scanMode == 1 && (kind == 1 || kind == 2)) ||
                           (scanMode == 0 && (kind == 1 || kind == 2 || kind == 3));
        if (saved) pages.push_back(page);
    }
    return pages;
}

void SaveStateThreadProc() {
    StateStatus& status = StateStatusBlock();
    if (status.progressWindow) {
        CCallback callback(status.progressWindow);
        status.saveResult = SaveRecoveryStates(&callback);
    } else {
        status.saveResult = SaveRecoveryStates(nullptr);
    }
    status.done = 1;
}

void LoadStateThreadProc() {
    StateStatus& status = StateStatusBlock();
    CCallback callback(status.progressWindow);
    status.loadedPage = LoadRecoveryStates(&callback);
    status.done = 1;
}

// Writes the page kinds and every page's sections; false when a page fails.
bool WritePages(IRSData& writer, iCallback* callback, CPagePlus* page) {
    writer.SetVersion(2);
    if (callback) callback->Step(5);
    const std::vector<CPagePlus*> pages = PagesToSave(page, CDataBase::GetInstance()->m_nScanSource);
    WritePageKinds(writer, pages);
    if (callback) callback->Step(5);
    for (CPagePlus* each : pages)
        if (!each->SavePageState(writer, callback)) return false;
    return true;
}

// Reads the page kinds and lets every page read its sections; the last page, or null.
CPagePlus* ReadPages(IRSData& reader, iCallback* callback, CPagePlus* asking) {
    const uint32_t version = reader.GetVersion();
    if (callback) callback->Step(5);
    std::vector<CPagePlus*> pages;
    ReadPageKinds(reader, pages, version == 2 ? 3 : 4);
    if (callback) callback->Step(5);
    CPagePlus* previous = asking;
    for (CPagePlus* page : pages) {
        if (page != previous) {
            page->SetPrevPage(previous);
            previous = page;
        }
        if (!page->LoadPageState(reader, callback)) return nullptr;
        if (callback) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pages.empty() ? nullptr : pages.back();
}

}  // namespace

StateStatus& StateStatusBlock() {
    static StateStatus status;
    return status;
}

void SetStateFolder(const std::string& folder) { g_stateFolder = folder; }

void ResetStateFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    g_stateFolder = data.isEmpty() ? std::string() : data.toStdString() + "/";
}

std::string StateFolder() { return g_stateFolder; }

int MakeStateFileName() {
    const std::string folder = StateFolder();
    platform::CFolder opened;
    if (OpenStateFolder(folder, opened) != platform::file_error::kNone) return 0;
    StateStatus& status = StateStatusBlock();
    for (int n = 1; n <= kMaxStateNumber; ++n) {
        // Made exclusively: a name taken by anything, a dangling link included, is passed over.
        const std::string name = "ts" + std::to_string(n) + ".rs";
        platform::CWin32File claim;
        const int error = opened.CreateFile(name, claim);
        if (error == platform::file_error::kFileExists) continue;
        if (error != platform::file_error::kNone) return 0;
        // Remembered, so that a later save can tell whether the file there is still this one.
        if (opened.Identify(name, status.ownFile) != platform::file_error::kNone) {
            opened.RemoveFile(name);
            return 0;
        }
        status.saveName = folder + name;
        status.nameMade = 1;
        status.nameSaved = false;
        return 1;
    }
    return 0;
}

std::vector<std::string> ListStateFiles() {
    const std::string folder = StateFolder();
    platform::CFolder opened;
    std::vector<int> numbers;
    if (OpenStateFolder(folder, opened) != platform::file_error::kNone) return {};
    opened.ListNames([&numbers](const std::string& name) {
        const int number = StateFileNumber(name);
        if (number >= 0) numbers.push_back(number);
    });
    std::sort(numbers.rbegin(), numbers.rend());
    std::vector<std::string> paths;
    for (int number : numbers) paths.push_back(folder + "ts" + std::to_string(number) + ".rs");
    return paths;
}

void ForgetStateFileName() {
    WaitForStateSave();
    ReleaseStateFileName(StateStatusBlock());
}

int StartSaveStates(CPagePlus* page) {
    WaitForStateSave();
    StateStatus& status = StateStatusBlock();
    status.page = page;
    status.progressWindow = nullptr;
    status.done = 0;
    status.saveResult = 0;
    CDataBase::GetInstance()->m_bStateSaveStarted = 0;
    try {
        g_save.thread = std::thread(SaveStateThreadProc);
    } catch (const std::system_error&) {
        status.done = 1;
    }
    CDataBase::GetInstance()->m_bStateSaveStarted = 1;
    return status.saveResult;
}

void WaitForStateSave() {
    if (!g_save.thread.joinable()) return;
    // The wait keeps the window alive: nothing pressed meanwhile may start another wait on
    // the same thread or free what the save reads.
    const Cpage::JobScope job;
    ui::JoinPumping(g_save.thread);
}

int SaveRecoveryStates(iCallback* callback) {
    StateStatus& status = StateStatusBlock();
    if (callback) callback->Begin("Saving recovery states...", 100);
    IRSData* writer = GetStateWriter();
    if (status.page == nullptr || writer == nullptr) return 0;
    // A state written onto the disk being scanned would overwrite the free space that still
    // holds the lost files: the save fails instead.
    const std::string folder = StateFolder();
    if (TargetOnScannedDisk(CDataBase::GetInstance()->m_pCurrentDevice, folder)) return 0;
    if (!platform::MakePrivateFolderPath(folder)) return 0;
    // Deleted, or claimed since by another copy of the program, the name is no longer this
    // scan's: the file there is left alone and the save claims a new name.
    if (status.nameMade && !HoldsOwnFile(status)) ReleaseStateFileName(status);
    if (!status.nameMade && !MakeStateFileName()) return 0;
    const std::string path = status.saveName;
    if (!writer->Open(path.c_str(), true)) {
        if (!status.nameSaved) ReleaseStateFileName(status);
        return 0;
    }
    bool saved = false;
    try {
        saved = WritePages(*writer, callback, status.page);
    } catch (const IRSException&) {
        saved = false;
    }
    // A late write error shows on closing. A failed save is dropped whole: a first save
    // leaves no file to be listed, a later one leaves the earlier save as it was.
    if (saved)
        saved = writer->Close();
    else
        writer->Abandon();
    // Whatever Close answered, a new file at the name is the one it put there (making the
    // folder entry durable can fail after the rename): this scan's own from now on.
    platform::FileIdentity there;
    if (IdentifyClaimedFile(status, there) && there != status.ownFile) {
        status.ownFile = there;
        status.nameSaved = true;
    } else if (!status.nameSaved) {
        ReleaseStateFileName(status);
    }
    if (callback) callback->End();
    return saved ? 1 : 0;
}

int LoadStatesWithPump(CPagePlus* page, const std::string& path, CProgressPanel* window) {
    WaitForStateSave();
    StateStatus& status = StateStatusBlock();
    status.progressWindow = window;
    status.page = page;
    status.filePath = path;
    status.loadedPage = nullptr;
    status.done = 0;
    std::thread loader;
    try {
        loader = std::thread(LoadStateThreadProc);
    } catch (const std::system_error&) {
        status.done = 1;
    }
    ui::PumpUntil(status.done);
    if (loader.joinable()) loader.join();
    CPagePlus* loaded = status.loadedPage;
    if (loaded) loaded->RefreshFileList();
    if (window) {
        window->hide();
        window->deleteLater();
    }
    status.progressWindow = nullptr;
    if (loaded) loaded->ShowOwnPage();
    return loaded ? 1 : 0;
}

CPagePlus* LoadRecoveryStates(iCallback* callback) {
    StateStatus& status = StateStatusBlock();
    IRSData* reader = GetStateReader();
    // The loaded file is never saved over: a later save of this run claims a file of its own.
    ReleaseStateFileName(status);
    if (reader == nullptr || status.filePath.empty()) return nullptr;
    if (!reader->Open(status.filePath.c_str(), false)) return nullptr;
    CPagePlus* loaded = nullptr;
    try {
        if (callback) callback->Begin("Loading recovery states...", 100);
        loaded = ReadPages(*reader, callback, status.page);
    } catch (const IRSException&) {
        loaded = nullptr;
    }
    if (callback) callback->End();
    reader->Close();
    return loaded;
}

void WritePageKinds(IRSData& stream, const std::vector<CPagePlus*>& pages) {
    stream.BeginSection(GUID_RS_PAGE_KINDS);
    section::WriteLe<uint32_t>(stream, uint32_t(pages.size()));
    for (CPagePlus* page : pages) section::WriteLe<uint32_t>(stream, uint32_t(page->GetPageKind()));
    stream.EndSection();
}

void ReadPageKinds(IRSData& stream, std::vector<CPagePlus*>& pages, int highestKind) {
    stream.BeginSection(GUID_RS_PAGE_KINDS);
    const uint32_t count = std::min(section::ReadLe<uint32_t>(stream), kMaxPageKinds);
    Cpage* host = GetPageHost();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = section::ReadLe<uint32_t>(stream);
        if (host == nullptr || kind > uint32_t(highestKind) || kind < 1 || kind > 3) continue;
        pages.push_back(host->Page(int(kind)));
    }
    stream.EndSection();
}

int ReadStateHeader(char* buffer, const std::string& path) {
    IRSData* reader = GetStateReader();
    if (reader == nullptr || !reader->Open(path.c_str(), false)) return 0;
    int valid = 0;
    try {
        valid = reader->IsValidFile() ? 1 : 0;
        if (valid) reader->GetDescription(buffer, 260);
    } catch (const IRSException&) {
        valid = 0;
    }
    reader->Close();
    return valid;
}

int SetStateDescription(IRSData& stream, const char* text) {
    try {
        stream.SetDescription(text);
    } catch (const IRSException&) {
    }
    return 1;
}
