/*
 * Builds and shows one of three views of a result tree: its folders; its files grouped under
 * category, extension and numbered page nodes; or the files whose names contain a text, split into
 * numbered pages. The by-type and search builds create view nodes owned in m_viewNodes and mark
 * each file record with its group or hit index. DropViewNodes frees those nodes, so ClearTree or a
 * rebuild must come first while files still point at them. Check toggles go through the root's
 * check-state methods, chosen by the current view, and AfterCheckChange then refreshes every page
 * tree on the same root and the file pane, and emits filesChecked.
 */
#include "ui/controls/CFileTreeCtrl.h"

#include <QResizeEvent>
#include <array>
#include <string_view>
#include <unordered_map>

#include "engine/model/CheckStates.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/NodeTree.h"
#include "ui/app/Resources.h"
#include "ui/controls/CTreeCtrlPlus.h"
#include "ui/controls/CViewNodeRecord.h"

namespace {

using State = iFileInformation::CheckState;

// Icons of the tree items, by resource id.
constexpr std::array<int, 6> kTreeIcons = {202, 205, 206, 207, 208, 209};

// The category nodes of the by-type view, by category code.
struct Category {
    // Matched against a file record's category code.
    FileCategoryCode code;
    // Text shown for the category node.
    const char* name;
    // Key given to the category node's record.
    std::string_view key;
};
// AddTypeViewFile's categories vector holds the node made for each entry at the same index, so
// that vector must be sized to this array.
constexpr std::array<Category, 4> kCategories = {{
    {kCategoryPicture, "Picture", kPictureKey},
    {kCategoryArchive, "Archive", kArchiveKey},
    {kCategoryMultimedia, "Multimedia", kMultimediaKey},
    {kCategoryOffice, "Office", kOfficeKey},
}};

// The node must have a record; every caller passes a file, or a node already checked for a record.
uint8_t StateOf(CNode* node) { return node->GetRecord()->GetCheckState(); }

}  // namespace

CFileTreeCtrl::CFileTreeCtrl(QWidget* parent) : QWidget(parent) {
    m_pModel = new FileTreeModel(this);
    std::unordered_map<int, QPixmap> icons;
    // Each icon resource is loaded once here and handed to the model by its id.
    for (int id : kTreeIcons) icons[id] = QPixmap::fromImage(ui::LoadBitmapResource(id));
    m_pModel->SetIcons(std::move(icons));
    m_pTree = new CTreeCtrlPlus(this);
    m_pTree->setObjectName(QStringLiteral("FileTree"));
    m_pTree->setModel(m_pModel);
    // selectionModel() is read only after setModel, which installs the selection model the tree
    // uses; read earlier, it would not be the one in use.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnItemSelected(current); });
    setAutoFillBackground(false);
}

CFileTreeCtrl::~CFileTreeCtrl() = default;

void CFileTreeCtrl::resizeEvent(QResizeEvent* event) {
    m_pTree->setGeometry(0, 0, event->size().width(), event->size().height());
}

// Any of the three may be this tree itself; AfterCheckChange skips it.
void CFileTreeCtrl::SetViewTrees(CFileTreeCtrl* path, CFileTreeCtrl* type, CFileTreeCtrl* search) {
    m_pPathTree = path;
    m_pTypeTree = type;
    m_pSearchTree = search;
}

QModelIndex CFileTreeCtrl::IndexOf(CNode* node) const { return m_pModel->IndexOf(node); }

void CFileTreeCtrl::DropViewNodes() {
    // The model is cleared before the view nodes are freed, so no item still refers to a freed
    // node.
    m_pModel->Clear();
    m_viewNodes.clear();
    m_pAllFiles = nullptr;
    m_pOtherFiles = nullptr;
    m_otherPages.clear();
    m_groups.clear();
    m_nOtherCount = 0;
    m_pSearchRoot = nullptr;
    m_nHitCount = 0;
}

void CFileTreeCtrl::ClearTree() {
    // The result must not call back into a tree that no longer shows it.
    if (m_pRoot != nullptr && m_pRoot->GetViewLink() == this) m_pRoot->SetViewLink(nullptr);
    // The files of the by-type view link to its groups and pages, which go now.
    if (m_view == ResultView::kType && m_pRoot != nullptr) {
        WalkPreOrder(m_pRoot, [](CNode* node) {
            node->SetGroupNode(nullptr);
            return true;
        });
    }
    DropViewNodes();
    m_pModel->Clear();
    m_pRoot = nullptr;
}

// The record carries the shown name and the key that OnItemSelected tests. m_viewNodes owns the
// node while the parent holds only a raw pointer, so the node lives until the next DropViewNodes.
CNode* CFileTreeCtrl::MakeViewNode(const std::string& name, const std::string& key, CNode* parent) {
    auto node = std::make_unique<CNode>();
    node->SetRecord(std::make_unique<CViewNodeRecord>(name, key));
    CNode* made = node.get();
    if (parent != nullptr) parent->AddChild(made);
    m_viewNodes.push_back(std::move(node));
    return made;
}

void CFileTreeCtrl::Show(const std::vector<CNode*>& top, ResultView view, CNode* select) {
    m_view = view;
    // The pane learns the view before anything is selected.
    PaneSetTab();
    m_pModel->Reset(top, view);
    // Without a node to select, the first top item is chosen; an empty result, or a node the model
    // cannot find, gives an invalid index and leaves the tree unselected.
    const QModelIndex first = select != nullptr ? m_pModel->IndexOf(select) : m_pModel->index(0, 0);
    if (!first.isValid()) return;
    // A single top item opens; the selection fills the pane.
    if (m_pModel->rowCount() == 1) m_pTree->expand(first);
    // Making the item current fires currentChanged, which runs OnItemSelected and fills the pane.
    m_pTree->setCurrentIndex(first);
    m_pTree->setFocus();
}

void CFileTreeCtrl::SetRootNode(CRootNode* root) {
    // View nodes of an earlier by-type or search build go first.
    DropViewNodes();
    m_pRoot = root;
    // The folders take their states from the files below them, so a result whose files are
    // already ticked shows them so from the start.
    if (root != nullptr) root->RecomputeFolderCheckStates(root);
    Show(root != nullptr ? std::vector<CNode*>{root} : std::vector<CNode*>{}, ResultView::kPath, nullptr);
}

// Pages are numbered from 1 and made on first use under Other Files, named "Folder<n>" with the
// key "FOLDER<n>". The vector grows to hold page n, and any gap stays null until that page is
// asked for.
CNode* CFileTreeCtrl::OtherFilesPage(uint32_t number) {
    if (m_otherPages.size() < number) m_otherPages.resize(number, nullptr);
    CNode*& page = m_otherPages[number - 1];
    if (page == nullptr) {
        const std::string text = std::to_string(number);
        page = MakeViewNode("Folder" + text, "FOLDER" + text, m_pOtherFiles);
    }
    return page;
}

void CFileTreeCtrl::AddTypeViewFile(CNode* file, std::vector<CNode*>& categories) {
    iFileInformation* record = file->GetRecord();
    const uint16_t code = record->GetCategoryCode();
    // Files of the unnamed category get no group and no index.
    if (code == kCategoryUnnamed) return;
    CNode* group = nullptr;
    if (code == kCategoryOther) {
        if (m_pOtherFiles == nullptr) m_pOtherFiles = MakeViewNode("Other Files", std::string(kOtherFilesKey), m_pAllFiles);
        // The counter is 1 for the first other file, so page 1 takes indexes 1 to 399 and page 2
        // starts at 400: 399/400+1 is 1, and 400/400+1 is 2.
        ++m_nOtherCount;
        record->SetInTypeView(1);
        record->SetTypeViewIndex(m_nOtherCount);
        group = OtherFilesPage(m_nOtherCount / kOtherFilesPageSize + 1);
    } else {
        record->SetInTypeView(0);
        // One group per extension whatever its case: ".jpg" and ".JPG" files share ".JPG".
        const std::string key = ExtensionGroupKey(file);
        // Later files with the same key reuse the group. The first such file creates the group
        // under its category, and the category itself is made under All files on first use.
        auto found = m_groups.find(key);
        if (found != m_groups.end()) {
            group = found->second;
        } else {
            for (size_t i = 0; i < kCategories.size(); ++i) {
                if (kCategories[i].code != code) continue;
                CNode*& category = categories[i];
                if (category == nullptr) category = MakeViewNode(kCategories[i].name, std::string(kCategories[i].key), m_pAllFiles);
                group = MakeViewNode(key, key, category);
                m_groups.emplace(key, group);
            }
        }
        if (group == nullptr) return;  // a category the view has no place for
    }
    file->SetGroupNode(group);
    iFileInformation* groupRecord = group->GetRecord();
    // Each file adds one to its group's file count, and one to its checked count if it is ticked
    // now, so the counts start from the states the files have at build time.
    groupRecord->SetFileCount(groupRecord->GetFileCount() + 1);
    if (StateOf(file) == State::kChecked) groupRecord->SetCheckedCount(groupRecord->GetCheckedCount() + 1);
}

void CFileTreeCtrl::BuildTypeTree(CRootNode* root) {
    DropViewNodes();
    m_pRoot = root;
    m_view = ResultView::kType;
    // All files has no parent: it is the single top item.
    m_pAllFiles = MakeViewNode("All files", std::string(kAllFilesKey), nullptr);
    std::vector<CNode*> categories(kCategories.size(), nullptr);
    WalkPreOrder(root, [&](CNode* node) {
        // Every node's group link is cleared before files are added, so no node keeps a link to a
        // freed node of an earlier build.
        node->SetGroupNode(nullptr);
        if (IsFileNode(node)) AddTypeViewFile(node, categories);
        return true;
    });
    // Files ticked before the view was built count in their groups from the start.
    for (const auto& entry : m_groups) ApplyGroupCountRule(entry.second);
    for (CNode* page : m_otherPages) ApplyGroupCountRule(page);
    // The derived states go bottom-up: groups and pages first, then categories, then Other Files,
    // and All files last.
    for (CNode* category : categories) DeriveCheckState(category);
    DeriveCheckState(m_pOtherFiles);
    DeriveCheckState(m_pAllFiles);
    Show({m_pAllFiles}, ResultView::kType, nullptr);
}

bool CFileTreeCtrl::BuildSearchTree(CRootNode* root, const std::string& text) {
    DropViewNodes();
    m_pRoot = root;
    m_view = ResultView::kSearch;
    WalkPreOrder(root, [&](CNode* node) {
        if (!IsFileNode(node)) return true;
        iFileInformation* record = node->GetRecord();
        // Every file's hit mark is cleared first, so a file hit by an earlier search drops out.
        record->SetInSearchResult(0);
        const char* name = record->GetName();
        // A plain substring test; an empty text matches every named file.
        if (name != nullptr && std::string_view(name).find(text) != std::string_view::npos) {
            record->SetInSearchResult(1);
            // Hit indexes run from 0 in walk order.
            record->SetSearchResultIndex(m_nHitCount++);
        }
        return true;
    });
    // With no hit, no view nodes are made and the tree shows nothing.
    if (m_nHitCount == 0) {
        Show({}, ResultView::kSearch, nullptr);
        return false;
    }
    m_pSearchRoot = MakeViewNode(std::string(kSearchRootName), std::string(kSearchRootName), nullptr);
    // Rounds up: 450 hits at 200 per page make (450+199)/200 = 3 pages.
    const uint32_t pages = (m_nHitCount + kSearchPageSize - 1) / kSearchPageSize;
    for (uint32_t k = 1; k <= pages; ++k) {
        MakeViewNode("Folder" + std::to_string(k), "FOLDER" + std::to_string(k), m_pSearchRoot);
    }
    root->ResetFolderChecks(root, m_pSearchRoot);
    Show({m_pSearchRoot}, ResultView::kSearch, nullptr);
    return true;
}

void CFileTreeCtrl::RefreshCheckImages() { m_pModel->RefreshCheckStates(); }

// In the search view this is the tree's own root; otherwise it is the page's search tree's root,
// or null when there is no search result.
CNode* CFileTreeCtrl::PageSearchRoot() const {
    if (m_view == ResultView::kSearch) return m_pSearchRoot;
    return m_pSearchTree != nullptr ? m_pSearchTree->GetSearchRoot() : nullptr;
}

void CFileTreeCtrl::ToggleItemCheck(const QModelIndex& index) {
    CNode* node = m_pModel->NodeOf(index);
    if (node == nullptr || node->GetRecord() == nullptr || m_pRoot == nullptr) return;
    switch (m_view) {
        case ResultView::kPath: TogglePathItemCheck(node); break;
        case ResultView::kType: ToggleTypeItemCheck(node); break;
        case ResultView::kSearch: ToggleSearchItemCheck(node); break;
    }
    AfterCheckChange();
}

void CFileTreeCtrl::TogglePathItemCheck(CNode* node) {
    m_pRoot->SetViewLink(this);
    // A checked item unticks; unchecked and partly checked items tick.
    const uint8_t value = StateOf(node) == State::kChecked ? State::kUnchecked : State::kChecked;
    m_pRoot->SetSubtreeCheck(node, PageSearchRoot(), value);
}

void CFileTreeCtrl::ToggleTypeItemCheck(CNode* node) {
    // The path view registers itself as the root's view link, while the by-type and search toggles
    // register the path tree instead.
    m_pRoot->SetViewLink(m_pPathTree);
    m_pRoot->ToggleNodeCheck(node, m_pRoot);
    // The search pages' states are reset only when the page has a search result.
    if (CNode* searchRoot = PageSearchRoot()) m_pRoot->ResetFolderChecks(m_pRoot, searchRoot);
    m_pRoot->RecomputeFolderCheckStates(m_pRoot);
}

void CFileTreeCtrl::ToggleSearchItemCheck(CNode* node) {
    m_pRoot->SetViewLink(m_pPathTree);
    m_pRoot->ToggleTreeItemCheck(node, m_pRoot, 0);
    m_pRoot->RecomputeFolderCheckStates(m_pRoot);
}

void CFileTreeCtrl::AfterCheckChange() {
    RefreshCheckImages();
    for (CFileTreeCtrl* tree : {m_pPathTree, m_pTypeTree, m_pSearchTree}) {
        // The page's list includes this tree, which is skipped because it has already refreshed;
        // trees showing another result are left alone.
        if (tree != nullptr && tree != this && tree->GetRootNode() == m_pRoot) tree->RefreshCheckImages();
    }
    PaneChecksChanged();
    emit filesChecked();
}

void CFileTreeCtrl::OnItemSelected(const QModelIndex& index) {
    CNode* node = m_pModel->NodeOf(index);
    // The pane is reset first, so an item that shows nothing leaves it empty.
    PaneResetView();
    if (m_pRoot == nullptr || node == nullptr) return;
    const std::string_view key = NodeKey(node);
    switch (m_view) {
        case ResultView::kPath:
            // A path-view item with the All files key is shown as a type group.
            if (key == kAllFilesKey) {
                PaneShowTypeGroup(node, index.row());
            } else {
                PaneShowFolder(node, index.row());
            }
            break;
        case ResultView::kType:
            // A category lists no files of its own.
            if (key == kOtherFilesKey || IsExtensionCategoryKey(key)) return;
            PaneShowTypeGroup(node, index.row());
            break;
        case ResultView::kSearch:
            // The Found Files root lists nothing; only its pages do.
            if (node == m_pSearchRoot) return;
            PaneShowSearchPage(node, index.row());
            break;
    }
}
