// The check-state engine of CRootNode: how a tick in one of the three views of the result
// reaches the files, the counters and the derived states of the other nodes.
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/model/CRootNode.h"
#include "engine/model/CheckStates.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/NodeTree.h"

namespace {

using State = iFileInformation::CheckState;

// Files hold only "checked" or "unchecked": any other value asked for unchecks.
uint8_t FileValue(uint8_t value) { return value == State::kChecked ? State::kChecked : State::kUnchecked; }

// Lowers a counter without letting it wrap below zero.
template <typename T>
void CountDown(T& counter, T by) {
    // For example, a counter of 3 lowered by 5 ends at 0 rather than wrapping to a large unsigned
    // value.
    counter = counter > by ? T(counter - by) : T(0);
}

// Only file nodes count as hits; folders and view nodes never do, whatever their record holds.
bool IsSearchHit(CNode* node) { return IsFileNode(node) && node->GetRecord()->IsInSearchResult() != 0; }

std::string_view NameOf(CNode* node) {
    // Without a record or a name the result is an empty view, which never equals kSearchRootName
    // and parses as page 0.
    const char* name = node->GetRecord() != nullptr ? node->GetRecord()->GetName() : nullptr;
    return name != nullptr ? std::string_view(name) : std::string_view();
}

void SetState(CNode* node, uint8_t state) {
    if (node != nullptr && node->GetRecord() != nullptr) node->GetRecord()->SetCheckState(state);
}

// Sets the children's states, one level down.
void SetChildStates(CNode* node, uint8_t state) {
    // Grandchildren are not touched, and this does no counting or refresh collection.
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) SetState(child, state);
}

void UpdateAncestors(CNode* node) {
    // Walks from the nearest ancestor to the root, so each parent re-derives after the child below
    // it has been updated.
    for (CNode* up = node->GetParent(); up != nullptr; up = up->GetParent()) up->UpdateCheckState();
}

}  // namespace

void CRootNode::SetFileState(CNode* node, uint8_t value, CCheckRefresh& refresh) {
    iFileInformation* record = node->GetRecord();
    if (record == nullptr) return;
    // The old state is read before it is overwritten, because the counters move only when a file
    // goes in or out of the checked state.
    const bool wasChecked = record->GetCheckState() == State::kChecked;
    record->SetCheckState(value);
    // A folder takes the value but adds nothing to the counters and is not reported to refresh;
    // its state is re-derived later.
    if (IsFolderNode(node)) return;
    const bool nowChecked = value == State::kChecked;
    // Setting the same value again, or moving between unchecked and partly checked, changes no
    // counter, so a file is never counted twice.
    if (wasChecked == nowChecked) return;
    // The file's own group node moves by one, exactly once per change.
    iFileInformation* group = node->GetGroupNode() != nullptr ? node->GetGroupNode()->GetRecord() : nullptr;
    // For example, checking an unchecked 4096-byte file adds 1 file, 4096 bytes and 1 to its
    // group's checked count; unchecking it takes the same amounts back, clamped at zero.
    if (nowChecked) {
        ++m_Statistics.nCheckedFileCount;
        m_Statistics.nCheckedBytes += record->GetSize();
        if (group != nullptr) group->SetCheckedCount(group->GetCheckedCount() + 1);
    } else {
        CountDown(m_Statistics.nCheckedFileCount, 1u);
        CountDown(m_Statistics.nCheckedBytes, record->GetSize());
        if (group != nullptr) {
            uint32_t checked = group->GetCheckedCount();
            CountDown(checked, 1u);
            group->SetCheckedCount(checked);
        }
    }
    // Only real changes are reported, so refresh re-derives only the folders and groups above
    // files that changed.
    refresh.FileChanged(node);
}

void CRootNode::SetSubtreeCheckState(CNode* node, uint8_t value, CCheckRefresh& refresh) {
    WalkPreOrder(node, [&](CNode* current) {
        SetFileState(current, value, refresh);
        return true;
    });
    // The subtree's own files were reported one by one during the walk; this also adds the folders
    // above the top node even when no file changed.
    refresh.SubtreeSet(node);
}

void CRootNode::RedrawCheckImages() {
    // Does nothing when no view is linked.
    if (m_pViewLink != nullptr) m_pViewLink->RefreshCheckImages();
}

int CRootNode::ToggleNodeCheck(CNode* node, CNode* pathRoot, uint8_t requested) {
    if (node == nullptr || node->GetRecord() == nullptr) return 1;
    // m_pCurrentNode and m_nCurrentValue are shared with the Apply… helpers below, which read them
    // instead of taking parameters, so both must be set before any of those helpers runs.
    m_pCurrentNode = node;
    const uint8_t was = node->GetRecord()->GetCheckState();
    if (requested == kToggle) {
        // A toggle checks anything that is not fully checked, so a partly checked node becomes
        // checked.
        m_nCurrentValue = was == State::kChecked ? State::kUnchecked : State::kChecked;
    } else {
        m_nCurrentValue = FileValue(requested);
    }
    CCheckRefresh refresh;
    if (!IsFolderNode(node)) {
        SetFileState(node, m_nCurrentValue, refresh);
        refresh.Apply();
        return 1;
    }
    // The clicked node takes the value first; the walks below then set the files and nodes beneath
    // it.
    node->GetRecord()->SetCheckState(m_nCurrentValue);
    if (NodeKey(node) == kAllFilesKey) {
        // The first walk goes through the path view with counting, so every file's state, the
        // counters and the groups change. The second walk only sets the by-type nodes' states and
        // checked counts, without counting the same files a second time.
        ApplyCheckToSubtree(pathRoot, true, refresh);
        ApplyCheckToSubtree(node, false, refresh);
    } else if (ApplyPageOrOtherCheck(node, pathRoot, refresh) == 0) {
        ApplyCategoryCheck(node, pathRoot, refresh);
    }
    refresh.Apply();
    RedrawCheckImages();
    return 1;
}

void CRootNode::ApplyCheckToSubtree(CNode* node, bool counting, CCheckRefresh& refresh) {
    WalkPreOrder(node, [&](CNode* current) {
        iFileInformation* record = current->GetRecord();
        if (record == nullptr) return true;
        if (IsFolderNode(current)) {
            record->SetCheckState(m_nCurrentValue);
            record->SetSpareValue2(0);
        } else if (counting) {
            SetFileState(current, m_nCurrentValue, refresh);
        } else {
            // A non-folder node of this view takes its whole file count as checked, or 0, so later
            // count rules judge it as fully checked or unchecked.
            record->SetCheckedCount(m_nCurrentValue == State::kChecked ? record->GetFileCount() : 0);
        }
        return true;
    });
}

int CRootNode::ApplyPageOrOtherCheck(CNode* node, CNode* pathRoot, CCheckRefresh& refresh) {
    m_pCurrentNode = node;
    const std::string_view key = NodeKey(node);
    // A key shorter than the prefix, such as ".JPG", cannot name a page; returning 0 sends it on
    // to the category check.
    if (key.size() < kPageKeyPrefix.size()) return 0;
    if (key.compare(0, kPageKeyPrefix.size(), kPageKeyPrefix) == 0) {
        // A page changes only the by-type files whose group node is the page itself, which is
        // m_pCurrentNode here.
        ApplyCheckToTypeViewFiles(pathRoot, false, refresh);
        SetState(node, m_nCurrentValue);
        return 1;
    }
    if (key == kOtherFilesKey) {
        // "Other Files" changes every by-type file and then sets each of its pages directly.
        ApplyCheckToTypeViewFiles(pathRoot, true, refresh);
        SetChildStates(node, m_nCurrentValue);
        return 1;
    }
    return 0;
}

void CRootNode::ApplyCheckToTypeViewFiles(CNode* node, bool all, CCheckRefresh& refresh) {
    const uint8_t value = m_nCurrentValue == State::kChecked ? State::kChecked : State::kUnchecked;
    WalkPreOrder(node, [&](CNode* current) {
        if (IsFileNode(current) && current->GetRecord()->IsInTypeView() != 0 &&
            (all || current->GetGroupNode() == m_pCurrentNode)) {
            SetFileState(current, value, refresh);
        }
        return true;
    });
    // The node's own state was set by the caller; the ancestors are derived from it directly,
    // outside the refresh.
    UpdateAncestors(m_pCurrentNode);
}

void CRootNode::ApplyCategoryCheck(CNode* node, CNode* pathRoot, CCheckRefresh& refresh) {
    m_pCurrentNode = node;
    std::vector<CNode*> groups;
    // A category stands for all of its extension groups, so each child is set and collected. Any
    // other key is treated as one extension group and only the node itself is collected.
    if (IsExtensionCategoryKey(NodeKey(node))) {
        for (CNode* group = node->GetFirstChild(); group != nullptr; group = group->GetNextSibling()) {
            SetState(group, m_nCurrentValue);
            groups.push_back(group);
        }
    } else {
        groups.push_back(node);
    }
    ApplyCheckToExtensions(pathRoot, groups, refresh);
    SetState(node, m_nCurrentValue);
    UpdateAncestors(node);
}

void CRootNode::ApplyCheckToExtensions(CNode* node, const std::vector<CNode*>& groups, CCheckRefresh& refresh) {
    // One walk serves every group: a file belongs to the group whose key is its extension
    // upper-cased, whatever the case its name spells it in.
    std::unordered_set<std::string_view> extensions;
    for (CNode* group : groups) {
        if (!NodeKey(group).empty()) extensions.insert(NodeKey(group));
    }
    // Groups without a key change no files, but the caller still sets and derives the node's own
    // state.
    if (extensions.empty()) return;
    const uint8_t value = m_nCurrentValue == State::kChecked ? State::kChecked : State::kUnchecked;
    WalkPreOrder(node, [&](CNode* current) {
        if (IsFileNode(current)) {
            const std::string key = ExtensionGroupKey(current);
            // The file's key is upper-cased, so "photo.jpg" and "PHOTO.JPG" both match the group
            // ".JPG".
            if (!key.empty() && extensions.count(key) != 0) SetFileState(current, value, refresh);
        }
        return true;
    });
}

int CRootNode::ToggleTreeItemCheck(CNode* node, CNode* pathRoot, int wholeView) {
    if (node == nullptr || node->GetRecord() == nullptr) return 1;
    CCheckRefresh refresh;
    // With wholeView zero and any node other than the search root, only that one page toggles;
    // otherwise every hit in the search view toggles together.
    if (NameOf(node) != kSearchRootName && wholeView == 0) {
        ApplyCheckToSearchPage(pathRoot, node, refresh);
    } else {
        // The new state is the opposite of the clicked node's: a partly checked root becomes
        // checked.
        const uint8_t state =
            node->GetRecord()->GetCheckState() == State::kChecked ? State::kUnchecked : State::kChecked;
        ApplyCheckToSearchHits(pathRoot, state, refresh);
        SetState(node, state);
        SetChildStates(node, state);
    }
    refresh.Apply();
    RedrawCheckImages();
    return 1;
}

int CRootNode::ToggleFolderPageCheck(CNode* pathRoot, CNode* page) {
    if (page == nullptr || page->GetRecord() == nullptr) return 1;
    CCheckRefresh refresh;
    // The same page toggle as in the tree, but no check images are redrawn afterwards.
    ApplyCheckToSearchPage(pathRoot, page, refresh);
    refresh.Apply();
    return 1;
}

void CRootNode::ApplyCheckToSearchHits(CNode* node, uint8_t state, CCheckRefresh& refresh) {
    WalkPreOrder(node, [&](CNode* current) {
        if (IsSearchHit(current)) SetFileState(current, state, refresh);
        return true;
    });
}

void CRootNode::ApplyCheckToSearchPage(CNode* pathRoot, CNode* page, CCheckRefresh& refresh) {
    // A page named "FOLDER3" has number 3; a name without a number gives 0, so only the page's own
    // state flips.
    const int number = ParseFolderNumber(NameOf(page));
    const uint8_t state =
        page->GetRecord()->GetCheckState() == State::kChecked ? State::kUnchecked : State::kChecked;
    if (number > 0) {
        WalkPreOrder(pathRoot, [&](CNode* current) {
            // On page 3, hits with search indexes 400 to 599 match, because SearchPageOf gives
            // 400/200+1 = 3.
            if (IsSearchHit(current) && SearchPageOf(current->GetRecord()->GetSearchResultIndex()) == uint32_t(number)) {
                SetFileState(current, state, refresh);
            }
            return true;
        });
    }
    SetState(page, state);
    // The search root is derived from its pages, including the state just set on this page.
    DeriveCheckState(page->GetParent());
}

int CRootNode::SetListItemCheck(CNode* file, CNode* searchRoot, uint8_t value) {
    if (file == nullptr || file->GetRecord() == nullptr) return 0;
    CCheckRefresh refresh;
    SetFileState(file, FileValue(value), refresh);
    refresh.Apply();
    // The file's page holds other hits too: it is recounted rather than given the value.
    if (searchRoot != nullptr && IsSearchHit(file)) RecountSearchPages(this, searchRoot);
    // Returns 1 only for a file listed in a by-type group node.
    return file->GetGroupNode() != nullptr ? 1 : 0;
}

int CRootNode::CheckAllListFiles(const std::vector<CNode*>& items, CNode* searchRoot, uint8_t value) {
    CCheckRefresh refresh;
    for (CNode* item : items) {
        // FileValue turns any value other than checked into unchecked, so list items never receive
        // a partly checked state.
        if (item != nullptr) SetFileState(item, FileValue(value), refresh);
    }
    refresh.Apply();
    if (searchRoot != nullptr) RecountSearchPages(this, searchRoot);
    return 1;
}

int CRootNode::CheckAllListItems(const std::vector<CNode*>& items, CNode* searchRoot, uint8_t value) {
    CCheckRefresh refresh;
    for (CNode* item : items) {
        // Each item's whole subtree is set, folders included, and the folders above each item are
        // collected for refresh.
        if (item != nullptr) SetSubtreeCheckState(item, FileValue(value), refresh);
    }
    refresh.Apply();
    if (searchRoot != nullptr) RecountSearchPages(this, searchRoot);
    return 1;
}

int CRootNode::SetSubtreeCheck(CNode* node, CNode* searchRoot, uint8_t value) {
    if (node == nullptr) return 1;
    CCheckRefresh refresh;
    SetSubtreeCheckState(node, FileValue(value), refresh);
    refresh.Apply();
    if (searchRoot != nullptr) RecountSearchPages(this, searchRoot);
    return 1;
}

int CRootNode::ResetFolderChecks(CNode* pathRoot, CNode* searchRoot) {
    if (searchRoot == nullptr) return 1;
    SetState(searchRoot, State::kUnchecked);
    // The pages are cleared first; the recount below then gives each numbered page the state of
    // its own hits, so only pages without hits stay unchecked.
    SetChildStates(searchRoot, State::kUnchecked);
    RecountSearchPages(pathRoot, searchRoot);
    return 1;
}

void CRootNode::RecountSearchPages(CNode* pathRoot, CNode* searchRoot) {
    // Hits and checked hits per page, each hit on the page of its own search index.
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> pages;
    // One walk collects counts for every page, so the recount costs a single pass over the tree
    // however many pages there are.
    WalkPreOrder(pathRoot, [&](CNode* current) {
        if (IsSearchHit(current)) {
            auto& counts = pages[SearchPageOf(current->GetRecord()->GetSearchResultIndex())];
            ++counts.first;
            if (current->GetRecord()->GetCheckState() == State::kChecked) ++counts.second;
        }
        return true;
    });
    for (CNode* page = searchRoot->GetFirstChild(); page != nullptr; page = page->GetNextSibling()) {
        const int number = ParseFolderNumber(NameOf(page));
        // A page with 5 hits and 3 checked becomes 1 (partly checked). A page whose number has no
        // hits, or whose name gives no number, becomes unchecked.
        const auto counts = number > 0 ? pages.find(uint32_t(number)) : pages.end();
        SetState(page, counts == pages.end() ? uint8_t(State::kUnchecked)
                                             : PageStateFromHits(counts->second.first, counts->second.second));
    }
    // The search root is derived last, after every page has its new state.
    DeriveCheckState(searchRoot);
}

int CRootNode::RecomputeFolderCheckStates(CNode* node) {
    // Post-order visits each folder after the folders below it, so a parent derives from children
    // that are already updated.
    ForEachFolderPostOrder(node, [](CNode* folder) { folder->UpdateCheckState(); });
    return 1;
}

// The totals are added to, not reset; RecountStatistics clears them before calling this.
int CRootNode::CountSubtreeFiles(CNode* node) {
    WalkPreOrder(node, [&](CNode* current) {
        if (current->GetRecord() == nullptr) return false;
        if (IsFileNode(current)) {
            ++m_Statistics.nFileCount;
            m_Statistics.nTotalBytes += current->GetRecord()->GetSize();
        }
        return true;
    });
    return 1;
}

uint32_t CRootNode::SetNodeMark(CNode* node, uint32_t value) {
    if (node == nullptr || node->GetRecord() == nullptr) return 0;
    // Returns whatever the record's SetMark returns, or 0 when there is no node or record.
    return node->GetRecord()->SetMark(value);
}

int CRootNode::RecountStatistics() {
    // Everything is cleared first, so checked totals come only from files that are checked now and
    // do not build on earlier counts.
    m_Statistics = RootStatistics();
    CountSubtreeFiles(this);
    WalkPreOrder(this, [&](CNode* current) {
        if (current->GetRecord() == nullptr) return false;
        if (IsFileNode(current) && current->GetRecord()->GetCheckState() == State::kChecked) {
            ++m_Statistics.nCheckedFileCount;
            m_Statistics.nCheckedBytes += current->GetRecord()->GetSize();
        }
        return true;
    });
    return 1;
}
