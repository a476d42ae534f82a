#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/CNode.h"

class CCheckRefresh;

// The file tree whose check images the check-state engine redraws after a view-wide change.
class ICheckImageView {
public:
    virtual ~ICheckImageView() = default;
    virtual void RefreshCheckImages() = 0;
};

// File and byte counts of one tree; folders are never counted.
struct RootStatistics {
    uint32_t nFileCount = 0;
    uint32_t nCheckedFileCount = 0;
    uint64_t nTotalBytes = 0;
    uint64_t nCheckedBytes = 0;
    uint32_t nReserved[4] = {};
};

// The head of one found-file tree: a partition's, the carved files', or the whole result's.
// It carries the volume's position and file-system kind, a volume name and the statistics
// of its tree, and it owns the whole subtree below it: deleting a root frees every node and
// record under it (nested roots included), walking iteratively.
class CRootNode : public CNode {
public:
    static constexpr size_t kPartitionRecordBytes = 264;
    static constexpr size_t kMaxVolumeNameLength = 40;
    // A device name longer than this would not fit the result root's 260-byte name.
    static constexpr size_t kMaxDeviceNameLength = 259;

    CRootNode() = default;
    ~CRootNode() override;

    int IsRoot() override { return 1; }
    int GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster) override;
    int GetFileSystemType() override { return m_nFileSystemType; }
    int Save(IRSData& stream) override;
    int Load(IRSData& stream) override;
    virtual void SetPosition(uint64_t volumeStart, int32_t sectorsPerCluster);
    virtual void SetFileSystemType(int32_t kind) { m_nFileSystemType = kind; }
    virtual int GetPartitionRecord(uint8_t* out) const;
    virtual int SetPartitionRecord(const uint8_t* in);
    virtual int GetStatistics(RootStatistics* out) const;

    RootStatistics& Statistics() { return m_Statistics; }

    // Check-state engine. The user ticks files in three views of the result: the path view
    // (this tree), the by-type view (category, extension-group and page nodes, reached from
    // the files through their group links) and the search view (a "Found Files" root with a
    // page per 200 hits). After each operation every file holds 0 or 2, the statistics and
    // every group's checked count agree with the checked files, and the folders, groups,
    // categories and pages that the operation's files lie in are re-derived. Operations that
    // are given a search root also recount its pages; the others leave that to
    // ResetFolderChecks. Every walk is iterative. The operations answer 1 unless said.

    // Requested value of ToggleNodeCheck that means "toggle".
    static constexpr uint8_t kToggle = 0xFF;
    // A click in the by-type view on a file, group, page, category or the all-files node:
    // checks it unless it is checked, or sets the requested state (anything but 2 unchecks).
    int ToggleNodeCheck(CNode* node, CNode* pathRoot, uint8_t requested = kToggle);
    // A click on the search view's root or, with `wholeView` 0, on one of its pages.
    int ToggleTreeItemCheck(CNode* node, CNode* pathRoot, int wholeView);
    // A click on a search page listed as a row.
    int ToggleFolderPageCheck(CNode* pathRoot, CNode* page);
    // One file's check box in a list; answers 0 when the file has no group node.
    int SetListItemCheck(CNode* file, CNode* searchRoot, uint8_t value);
    // The list header's box over listed files.
    int CheckAllListFiles(const std::vector<CNode*>& items, CNode* searchRoot, uint8_t value);
    // The list header's box over listed items that may be folders (whole subtrees).
    virtual int CheckAllListItems(const std::vector<CNode*>& items, CNode* searchRoot, uint8_t value);
    // A folder or file of the path view, with everything below it.
    int SetSubtreeCheck(CNode* node, CNode* searchRoot, uint8_t value);
    // Recounts the search pages (and the search root) from the hits in the path view.
    int ResetFolderChecks(CNode* pathRoot, CNode* searchRoot);
    // Re-derives every folder's state below a folder from its children, bottom-up.
    int RecomputeFolderCheckStates(CNode* node);
    // Adds a subtree's files and bytes to the statistics; a node without a record ends its
    // branch.
    int CountSubtreeFiles(CNode* node);
    // Sets the node's mark and answers what its record's SetMark answers; 0 without a record.
    virtual uint32_t SetNodeMark(CNode* node, uint32_t value);
    // Recounts the statistics from the whole tree: files and bytes, checked files and bytes.
    virtual int RecountStatistics();

    void SetViewLink(ICheckImageView* view) { m_pViewLink = view; }
    ICheckImageView* GetViewLink() const { return m_pViewLink; }

    // Keeps the first 40 characters of the text; null leaves no name.
    void SetVolumeName(const char* text);
    // Null when the root has no name.
    const char* GetVolumeName() const { return m_pName.get(); }
    uint32_t GetVolumeNameLength() const { return m_nNameLength; }
    // The device name read back by Load; null when none.
    const char* GetSavedDeviceName() const { return m_pSavedDeviceName.get(); }

private:
    // Sets a file's state, counting a change between unchecked and checked once in the
    // statistics and in the file's group node. Folders are set and never counted.
    void SetFileState(CNode* node, uint8_t value, CCheckRefresh& refresh);
    void SetSubtreeCheckState(CNode* node, uint8_t value, CCheckRefresh& refresh);
    void ApplyCheckToSubtree(CNode* node, bool counting, CCheckRefresh& refresh);
    int ApplyPageOrOtherCheck(CNode* node, CNode* pathRoot, CCheckRefresh& refresh);
    void ApplyCheckToTypeViewFiles(CNode* node, bool all, CCheckRefresh& refresh);
    void ApplyCategoryCheck(CNode* node, CNode* pathRoot, CCheckRefresh& refresh);
    void ApplyCheckToExtensions(CNode* node, const std::vector<CNode*>& groups, CCheckRefresh& refresh);
    // Sets every search hit below `node` to the state.
    void ApplyCheckToSearchHits(CNode* node, uint8_t state, CCheckRefresh& refresh);
    // Checks every hit of a search page unless the page is checked, else unchecks them.
    void ApplyCheckToSearchPage(CNode* pathRoot, CNode* page, CCheckRefresh& refresh);
    void RecountSearchPages(CNode* pathRoot, CNode* searchRoot);
    void RedrawCheckImages();

    RootStatistics m_Statistics;
    ICheckImageView* m_pViewLink = nullptr;
    // The state being applied (checked or unchecked); the node being applied.
    uint8_t m_nCurrentValue = iFileInformation::kChecked;
    CNode* m_pCurrentNode = nullptr;
    uint8_t m_PartitionRecord[kPartitionRecordBytes] = {};
    int32_t m_nFileSystemType = 0;
    std::unique_ptr<char[]> m_pName;
    uint32_t m_nNameLength = 0;
    std::unique_ptr<char[]> m_pSavedDeviceName;
};

// A new root in its construction state; null when memory runs out.
CRootNode* AllocateRootNode();
// Deletes a root and everything below it; a null root does nothing.
void DeleteRootNode(CRootNode* root);
