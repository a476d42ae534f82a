#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CNode;

// The rules by which folders, groups, categories and pages take their check state from what
// lies below them, and the keys by which the check-state engine recognises the nodes of the
// by-type and search views. Files hold only 0 (unchecked) or 2 (checked); 1 (partly checked)
// is derived.

// Keys: the extension text of the by-type view's nodes, compared exactly.
inline constexpr std::string_view kAllFilesKey = "A8762L";
inline constexpr std::string_view kPictureKey = "P1843I";
inline constexpr std::string_view kOfficeKey = "O0902F";
inline constexpr std::string_view kMultimediaKey = "M9762U";
inline constexpr std::string_view kArchiveKey = "A7532R";
inline constexpr std::string_view kOtherFilesKey = "O1314T";
// Pages of "Other Files" and of the search view: "FOLDER" followed by the page number.
inline constexpr std::string_view kPageKeyPrefix = "FOLDER";
// The name of the search view's root.
inline constexpr std::string_view kSearchRootName = "Found Files";
// Search hits per page of the search view.
inline constexpr uint32_t kSearchPageSize = 200;

// The extension text of a node's record: its key when it is a view node; empty when none.
std::string_view NodeKey(CNode* node);
// The key of the by-type view's extension group of a file: its extension text, dot included,
// with ASCII letters upper-cased, so that ".jpg" and ".JPG" files share the group ".JPG"
// while their names keep their own case; empty when the file has no extension.
std::string ExtensionGroupKey(CNode* file);
// True for the four category keys whose children are extension groups.
bool IsExtensionCategoryKey(std::string_view key);
// True for a file: a node with a record that is not a folder.
bool IsFileNode(CNode* node);
// The search page (from 1) that holds the hit with this search-result index.
uint32_t SearchPageOf(uint32_t searchIndex);

// The state of a node from its direct children's states (children without a record do not
// count): 2 when every child is 2; 1 when some child is 1, or some but not all are 2; else 0.
// `whenEmpty` is the answer for a node without children.
uint8_t StateFromChildren(CNode* node, uint8_t whenEmpty);
// Sets a node's state from its children, keeping its own state when it has none.
void DeriveCheckState(CNode* node);
// Sets a group or page node's state from its checked count beside its file count: 0 when
// none is checked, 1 when some are, 2 when all are; a checked count above the file count
// leaves the state as it is.
void ApplyGroupCountRule(CNode* group);
// The state of a page of search hits: 2 when it has hits and all are checked, 0 when none
// is checked, else 1.
uint8_t PageStateFromHits(uint32_t hits, uint32_t checkedHits);

// Collects what a change of file states leaves to re-derive and re-derives each of those
// nodes once, children before parents: the path-view folders above the changed files, and
// in the by-type view the changed files' group nodes, their categories and the all-files
// node. Its cost is linear in the nodes it touches, however many files changed.
class CCheckRefresh {
public:
    // A file's state changed: its folders and its group node are to be re-derived.
    void FileChanged(CNode* file);
    // A subtree was set as a whole: the folders above its top are to be re-derived.
    void SubtreeSet(CNode* top);
    // Re-derives what was collected and forgets it.
    void Apply();

private:
    void AddAncestors(CNode* node);
    void ApplyFolders();
    void ApplyGroups();

    // Folders to re-derive, each with the number of its child folders that are to be
    // re-derived first.
    std::unordered_map<CNode*, uint32_t> m_Folders;
    std::unordered_set<CNode*> m_Groups;
};
