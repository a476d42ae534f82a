#pragma once
#include <memory>
#include <vector>

class IFileSystemSearchController;
class IRSData;

// The search controllers of a scan in a scan-state file: their count (8 bytes), then each
// one's kind (4 bytes: 0 NTFS, 1 FAT, 2 carving, 3 exFAT;
// a file written before exFAT was found has no 3) and the evidence it saves.

// 1 when written; 0 when the section cannot begin.
int SaveControllerList(const std::vector<IFileSystemSearchController*>& list, IRSData& out);

// Appends the saved controllers, each with its evidence restored. 1 when read. On a failure
// (an unknown kind, damaged evidence) the controllers this call made are freed, the ones the
// list held before stay, and the failure passes.
int LoadControllerList(std::vector<std::unique_ptr<IFileSystemSearchController>>& list, IRSData& in);
