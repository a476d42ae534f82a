#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "platform/CFolder.h"

class CPagePlus;
class CProgressPanel;
class IRSData;
class iCallback;

// Saves the state of the page flow into a scan-state file and restores it. A save walks
// back from the current page through the pages that led to it, writes their kinds, then
// lets each page write its own sections; a load reads the kinds, links the pages in the
// file's order, lets each read its sections and shows the last one. Saving runs on a worker
// beside the window; loading runs on a worker while the window keeps pumping.

// What the driver and its workers share.
struct StateStatus {
    CProgressPanel* progressWindow = nullptr;  // the window whose bar the load reports on
    std::atomic<int> done{0};                  // set by a worker when it ends
    std::string filePath;                      // the file to load
    std::atomic<int> saveResult{0};            // 1 when the last save succeeded
    CPagePlus* page = nullptr;                 // where a save starts, or the page asking for a load
    CPagePlus* loadedPage = nullptr;           // the last page a load restored
    int nameMade = 0;                          // 1 once a file name for saving was claimed
    std::string saveName;                      // that name
    bool nameSaved = false;                    // a save has been put in place under that name
    platform::FileIdentity ownFile;            // the file there that is this scan's: the claim, then
                                               // the last save put in place
};
StateStatus& StateStatusBlock();

// Scan-state files ("ts" N ".rs") live in this folder (with its trailing '/'), which the
// first save makes (private to the user) when it is missing; "" when there is none, until the
// program names it at its start. Set on the window thread while no save or load runs, so the
// workers only read it.
void SetStateFolder(const std::string& folder);
// The user's data folder of the program, worked out from the application's names and the
// environment now.
void ResetStateFolder();
std::string StateFolder();

// Claims the first "ts" N ".rs" of the folder that does not exist for the saves that follow,
// by creating it empty there: another scan, of this run or of another copy of the program,
// never saves to it. 1 when a name was claimed, 0 when the folder is unknown or cannot be
// written.
int MakeStateFileName();
// The saved scans of the state folder, highest number first: every "ts" N ".rs" that a claim
// can have made. Empty when the folder is unknown or cannot be read.
std::vector<std::string> ListStateFiles();
// A new scan begins: the saves that follow claim a file of their own, and the file saved so
// far is never written again. Waits for a save still running first.
void ForgetStateFileName();

// Starts a background save from `page` after any save still running has ended; returns
// the status block's save result at once (0 while the worker runs).
int StartSaveStates(CPagePlus* page);
// Waits, pumping, until a background save has ended. Every page reset, load and exit
// goes through here first.
void WaitForStateSave();
// The save itself (worker side): 1 saved, 0 failed. A failed first save leaves no file, unless
// it failed only after its file was put in place; that file stays and is this scan's. A save
// goes under the name claimed only while the file there is still this scan's own; deleted or
// replaced since (by another copy of the program), the save claims a new name.
int SaveRecoveryStates(iCallback* callback);

// Loads `path` on a worker while this thread pumps, reporting on `window`'s bar; the
// window is destroyed afterwards. 1 when a page was restored; that page is then filled
// from its result and shown.
int LoadStatesWithPump(CPagePlus* page, const std::string& path, CProgressPanel* window);
// The load itself (worker side): the last page restored, or null.
CPagePlus* LoadRecoveryStates(iCallback* callback);

// The page-kinds section: a count, then each page's kind, newest first.
void WritePageKinds(IRSData& stream, const std::vector<CPagePlus*>& pages);
// Appends the host's page of every kind 1 to 3 not above `highestKind`; others are passed over.
void ReadPageKinds(IRSData& stream, std::vector<CPagePlus*>& pages, int highestKind);

// 1 when `path` is a scan-state file; `buffer` (260 bytes) then gets its description.
int ReadStateHeader(char* buffer, const std::string& path);
// Stores the description of the file being saved; failures are ignored. 1.
int SetStateDescription(IRSData& stream, const char* text);
