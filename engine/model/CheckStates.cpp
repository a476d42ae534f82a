/*
 * Helpers and the refresh class that keep derived check states in line with file states. NodeKey,
 * ExtensionGroupKey and the Is… tests classify nodes. StateFromChildren, DeriveCheckState,
 * ApplyGroupCountRule and PageStateFromHits compute a node's state from its children or from its
 * counts. CCheckRefresh records folders and groups while files change, then re-derives them in one
 * pass during Apply. Folders are handled first, children before parents, and then groups and the
 * two levels above them.
 */
#include "engine/model/CheckStates.h"

#include "engine/model/CNode.h"
#include "engine/model/NodeTree.h"
#include "engine/model/Utf8Text.h"

std::string_view NodeKey(CNode* node) {
    if (node == nullptr || node->GetRecord() == nullptr) return {};
    const char* key = node->GetRecord()->GetExtension();
    return key != nullptr ? std::string_view(key) : std::string_view();
}

// Upper-casing makes the result comparable with group keys no matter how the file spells its
// extension; NodeKey returns the raw text instead.
std::string ExtensionGroupKey(CNode* file) {
    const char* extension = file != nullptr && file->GetRecord() != nullptr ? file->GetRecord()->GetExtension() : nullptr;
    return extension != nullptr ? AsciiUpperCopy(extension) : std::string();
}

bool IsExtensionCategoryKey(std::string_view key) {
    return key == kPictureKey || key == kOfficeKey || key == kMultimediaKey || key == kArchiveKey;
}

bool IsFileNode(CNode* node) { return node != nullptr && node->GetRecord() != nullptr && !IsFolderNode(node); }

// Integer division puts indexes 0 to 199 on page 1 and 200 on page 2.
uint32_t SearchPageOf(uint32_t searchIndex) { return searchIndex / kSearchPageSize + 1; }

// For example, children 2,2,0 give 1; children 1,0 give 1; children 0,0 give 0; a node whose only
// children have no record gives whenEmpty.
uint8_t StateFromChildren(CNode* node, uint8_t whenEmpty) {
    bool any = false, someChecked = false, allChecked = true, somePartly = false;
    for (CNode* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        iFileInformation* record = child->GetRecord();
        if (record == nullptr) continue;
        const uint8_t state = record->GetCheckState();
        any = true;
        somePartly |= state == iFileInformation::kPartlyChecked;
        someChecked |= state == iFileInformation::kChecked;
        allChecked &= state == iFileInformation::kChecked;
    }
    if (!any) return whenEmpty;
    if (allChecked) return iFileInformation::kChecked;
    if (somePartly || someChecked) return iFileInformation::kPartlyChecked;
    return iFileInformation::kUnchecked;
}

void DeriveCheckState(CNode* node) {
    if (node == nullptr || node->GetRecord() == nullptr) return;
    // The node's current state is passed as whenEmpty, so a node without children keeps whatever
    // it held.
    node->GetRecord()->SetCheckState(StateFromChildren(node, node->GetRecord()->GetCheckState()));
}

void ApplyGroupCountRule(CNode* group) {
    if (group == nullptr || group->GetRecord() == nullptr) return;
    iFileInformation* record = group->GetRecord();
    const uint32_t checked = record->GetCheckedCount();
    const uint32_t files = record->GetFileCount();
    // A count above the group's files leaves its state as it was.
    if (checked <= files) record->SetCheckState(PageStateFromHits(files, checked));
}

uint8_t PageStateFromHits(uint32_t hits, uint32_t checkedHits) {
    if (checkedHits == 0) return iFileInformation::kUnchecked;
    // Only reached with checkedHits nonzero, so a page with 0 hits and 0 checked is 0 rather than
    // 2.
    if (checkedHits == hits) return iFileInformation::kChecked;
    return iFileInformation::kPartlyChecked;
}

void CCheckRefresh::FileChanged(CNode* file) {
    AddAncestors(file);
    // A group is kept in a set, so a thousand files of one group cause it to be re-derived only
    // once.
    if (file->GetGroupNode() != nullptr) m_Groups.insert(file->GetGroupNode());
}

void CCheckRefresh::SubtreeSet(CNode* top) { AddAncestors(top); }

void CCheckRefresh::AddAncestors(CNode* node) {
    CNode* below = nullptr;  // the folder added last, which its parent waits for
    for (CNode* up = node->GetParent(); up != nullptr; up = up->GetParent()) {
        // The count records how many collected child folders must be re-derived before this one.
        // For a file under A/B/C, the result is C:0, B:1, A:1; a later file under A/B/D adds D:0,
        // raises B to 2 and stops.
        auto [entry, added] = m_Folders.try_emplace(up, 0);
        if (below != nullptr) ++entry->second;
        // A folder already collected has its own ancestors collected with it.
        if (!added) return;
        below = up;
    }
}

void CCheckRefresh::Apply() {
    // Folders come first, so the groups and categories derived after them see folder states that
    // are already current.
    ApplyFolders();
    ApplyGroups();
}

void CCheckRefresh::ApplyFolders() {
    std::vector<CNode*> ready;
    // Only folders with no collected child folders start out ready; each of the others waits until
    // its counter drops to zero.
    for (const auto& [folder, waiting] : m_Folders) {
        if (waiting == 0) ready.push_back(folder);
    }
    while (!ready.empty()) {
        CNode* folder = ready.back();
        ready.pop_back();
        folder->UpdateCheckState();
        auto parent = m_Folders.find(folder->GetParent());
        // In the A/B/C/D example, C and D each lower B by one. B is pushed only after both have
        // been updated, and then A follows.
        if (parent != m_Folders.end() && --parent->second == 0) ready.push_back(parent->first);
    }
    m_Folders.clear();
}

void CCheckRefresh::ApplyGroups() {
    // Groups and pages from their counts, then their categories, then the all-files node.
    std::unordered_set<CNode*> level;
    level.swap(m_Groups);
    for (CNode* group : level) ApplyGroupCountRule(group);
    // Two passes go up from the groups: first to their categories, then to the node above those.
    for (int up = 0; up < 2; ++up) {
        std::unordered_set<CNode*> parents;
        for (CNode* node : level) {
            if (node->GetParent() != nullptr) parents.insert(node->GetParent());
        }
        for (CNode* parent : parents) DeriveCheckState(parent);
        // The parents just derived become the level whose parents are derived in the next pass.
        level.swap(parents);
    }
}
