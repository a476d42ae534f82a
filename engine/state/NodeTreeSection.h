#pragma once
#include <memory>

class CRootNode;
class IRSData;
class iCallback;
class iFileInformation;

// The found-files tree in a scan-state file: breadth first, folders only. The root comes
// first (marker 1, its payload, its record); then, for every folder in queue order, its
// children last sibling first, each as a marker (1 for a nested root, 0 for a plain node),
// the node's payload and its record, and 0xFFFFFFFF after the last child.

// Writes the tree as its own section, every subtree below the top: records of the kinds the
// reader rebuilds (NTFS, FAT, carved) as they are, a result root's record as a carved-files
// folder of the same name. A child without a record is not written, nor anything below it. 1 when written;
// 0 without a root or when the section cannot begin. Stream failures pass as exceptions.
int SaveNodeTree(CRootNode* root, IRSData& out, iCallback* progress);

// Reads the tree back; null when the section does not start with a root. On a stream
// failure everything built so far is freed and the failure passes.
CRootNode* LoadNodeTree(IRSData& in, iCallback* progress);

// A record as its kind tag and payload; nothing for a null record.
void SaveFileInformation(iFileInformation* record, IRSData& out);
// A record read back by its kind tag; null for a tree-root or unknown tag (nothing more is
// read then).
std::unique_ptr<iFileInformation> LoadFileInformation(IRSData& in);

// A copy of a record through its stored form: everything a scan-state file keeps of it, which
// is all a recovery reads (the view state stays behind). Null for a record of a kind the
// files do not keep.
std::unique_ptr<iFileInformation> CopyFileInformation(iFileInformation* record);
// Frees a loaded tree with every record under it.
void DiscardLoadedTree(CRootNode* root);
