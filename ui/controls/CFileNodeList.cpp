/*
 * Shows one set of nodes from the result tree in two views, a report list and a thumbnail grid,
 * through one shared model. Each Show* method collects rows from the tree and passes them to Fill.
 * Fill swaps m_Items under the thumbnail worker's lock and hands the worker the new rows, because
 * the worker reads that same vector from its own thread. Thumbnails come back through a queued
 * call and are filed by node in a UI-thread map that is trimmed when it grows large. A check
 * toggle goes to the rules of the pane's tab, then redraws the linked trees, and the model's
 * signals recompute the header box state.
 */
#include "ui/controls/CFileNodeList.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>
#include <cstring>

#include "disk/CDataBase.h"
#include "engine/model/CRootNode.h"
#include "engine/model/CheckStates.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/NodeTree.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CThumbnailsCtrl.h"

namespace {

// Default width per model column; Name and the two date columns are indexed by the constants
// below.
constexpr int kColumnWidths[CFileNodeModel::kColumnCount] = {50, 180, 100, 50, 140, 120};
constexpr int kNameColumn = 1;
constexpr int kCreatedColumn = 4;
constexpr int kModifiedColumn = 5;

// The width a date column needs for its longest value, in the font the list draws it with.
int DateColumnWidth() {
    // Never narrower than the default date width, even when the font draws the sample date-time
    // text narrower.
    return std::max(kColumnWidths[kCreatedColumn], CListCtrlPlus::CellTextWidth(QStringLiteral("2026-12-28 23:58:59")));
}

// Gives 0 when there is no node or the node has no record.
uint8_t StateOf(CNode* node) {
    return node != nullptr && node->GetRecord() != nullptr ? node->GetRecord()->GetCheckState() : 0;
}

std::string ExtensionText(CNode* node) {
    const char* text = node != nullptr && node->GetRecord() != nullptr ? node->GetRecord()->GetExtension() : nullptr;
    // Gives an empty string when there is no record or no extension text.
    return text != nullptr ? text : "";
}

}  // namespace

CFileNodeList::CFileNodeList(QWidget* parent)
    : QWidget(parent), m_Worker([this](int row, CNode* node) {
          // The worker's callback only posts OnThumbnailReady as a queued call, so every result is
          // handled on this widget's thread, whichever thread reports it.
          QMetaObject::invokeMethod(this, [this, row, node] { OnThumbnailReady(row, node); }, Qt::QueuedConnection);
      }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_Items.reserve(kReservedRows);
    m_pModel = new CFileNodeModel(this);

    m_pList = new CListCtrlPlus(this);
    m_pList->SetItems(&m_Items, m_pModel);
    // Sorting reorders m_Items in place, so it runs under the worker's lock, and the worker is
    // then handed the reordered rows.
    m_pList->SetReorderGuard([this](const std::function<void()>& reorder) {
        auto lock = m_Worker.Lock();
        reorder();
        // Queued rows name other nodes now; thumbnails made stay, filed by node.
        m_Worker.SetItemsLocked(&m_Items, m_nRowCount);
    });
    // Both date columns get the wider DateColumnWidth; the other columns get their default.
    for (int column = 0; column < CFileNodeModel::kColumnCount; ++column)
        m_pList->header()->resizeSection(
            column, column == kCreatedColumn || column == kModifiedColumn ? DateColumnWidth() : kColumnWidths[column]);

    // The columns are fitted to the room the rows have, which the vertical scroll bar takes
    // from when it shows.
    m_pList->viewport()->installEventFilter(this);

    m_pThumbnails = new CThumbnailsCtrl(this);
    m_pThumbnails->SetModel(m_pModel);
    m_pThumbnails->hide();
    m_pThumbnails->SetThumbnailMode();
    m_pThumbnails->SetThumbnailSource([this](CNode* node) { return ThumbnailFor(node); });

    connect(m_pList, &CListCtrlPlus::checkBoxClicked, this, [this](int row) { ToggleNodeCheck(NodeAt(row)); });
    connect(m_pThumbnails, &CThumbnailsCtrl::checkBoxClicked, this, [this](int row) { ToggleNodeCheck(NodeAt(row)); });
    connect(m_pList, &CListCtrlPlus::headerCheckClicked, this, [this](int state) { CheckAllShown(uint8_t(state)); });
    connect(m_pList, &CListCtrlPlus::headerClicked, this, [this] { Refresh(m_PathTree); });
    // The header's box shows the combined state of the shown rows. The model counts the
    // rows by state as it signals their changes, so the box is worked out again at each
    // change, and a paint costs the same for a million rows as for ten.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CFileNodeList::UpdateHeaderState);
    connect(m_pModel, &QAbstractItemModel::dataChanged, this, &CFileNodeList::UpdateHeaderState);
    m_pList->Header()->SetCheckStateSource([this](uint8_t& state) {
        // With no rows the source reports false; with rows it reports true, and it only overwrites
        // the state when some row's check state is counted.
        if (m_nRowCount == 0) return false;
        if (m_pModel->ShownCheckCounts().Total() > 0) state = uint8_t(m_nHeaderState);
        return true;
    });
    connect(m_pList, &CListCtrlPlus::openRequested, this, &CFileNodeList::openItemRequested);
    connect(m_pThumbnails, &CThumbnailsCtrl::openRequested, this, &CFileNodeList::openItemRequested);
    connect(m_pThumbnails, &CThumbnailsCtrl::needThumbnails, this, &CFileNodeList::QueueThumbnails);

    // The worker is started only after the items, model and callbacks above exist.
    m_Worker.Start();
}

CFileNodeList::~CFileNodeList() { m_Worker.Stop(); }

void CFileNodeList::SetTrees(const TreeLink& path, const TreeLink& type, const TreeLink& search) {
    m_PathTree = path;
    m_TypeTree = type;
    m_SearchTree = search;
}

void CFileNodeList::SetSourceDevice(std::shared_ptr<IDevice> device) { m_Worker.SetSourceDevice(std::move(device)); }

CNode* CFileNodeList::NodeAt(int row) const {
    // The bound is m_nRowCount, not the vector's size, because the entries past it are padding.
    return row >= 0 && row < m_nRowCount ? m_Items[size_t(row)] : nullptr;
}

// ---- Filling ----

void CFileNodeList::Fill(std::vector<CNode*>&& rows, bool clearKeptFlags) {
    {
        // The worker reads m_Items from its own thread, so the swap, the reset and the new row
        // count must all happen under its lock.
        auto lock = m_Worker.Lock();
        m_Worker.ResetLocked();
        m_Items = std::move(rows);
        // A moved-in vector may have a smaller capacity than the reserve the pane keeps.
        if (m_Items.capacity() < kReservedRows) m_Items.reserve(kReservedRows);
        m_nRowCount = int(m_Items.size());
        // Only a type-group fill passes true here.
        if (clearKeptFlags) CThumbnailWorker::ClearKeptFlags(m_Items);
        m_Worker.SetItemsLocked(&m_Items, m_nRowCount);
    }
    // The pixmap map is used only on the UI thread, so it is cleared outside the lock.
    m_Thumbnails.clear();
    m_pModel->SetItems(&m_Items, m_nRowCount);
    m_pList->Header()->SetCheckState(uint8_t(m_nHeaderState));
    // Every fill sorts by name, in the direction after the last one; the first row of that
    // order is selected.
    m_pList->SortByColumn(CListCtrlPlus::kSortName);
    // The first row becomes current in both views, so switching views keeps the same row.
    if (m_nRowCount > 0) {
        const QModelIndex first = m_pModel->index(0, 0);
        m_pList->setCurrentIndex(first);
        m_pList->scrollTo(first);
        m_pThumbnails->setCurrentIndex(first);
        m_pThumbnails->scrollTo(first);
    }
    m_pThumbnails->RequestThumbnails();
}

void CFileNodeList::ShowFolder(CNode* folder) {
    if (!IsFolderNode(folder)) return;
    std::vector<CNode*> rows;
    rows.reserve(kReservedRows);
    for (CNode* child = folder->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        // Children without a record are never listed.
        if (child->GetRecord() != nullptr) rows.push_back(child);
    }
    Fill(std::move(rows), false);
}

void CFileNodeList::ShowFolderOf(CRootNode* root, CNode* folder, int treeItem) {
    m_pRoot = root;
    m_nTreeItem = treeItem;
    ShowFolder(folder);
}

void CFileNodeList::ShowTypeGroupOf(CRootNode* root, CNode* group, int treeItem) {
    m_pRoot = root;
    m_nTreeItem = treeItem;
    ShowTypeGroup(root, group);
}

void CFileNodeList::ShowTypeGroup(CRootNode* root, CNode* group) {
    if (group == nullptr || group->GetRecord() == nullptr) return;
    const std::string key = ExtensionText(group);
    // Page mode holds when the group's extension text starts with kPageKeyPrefix.
    m_bPageMode = key.size() >= kPageKeyPrefix.size() && key.compare(0, kPageKeyPrefix.size(), kPageKeyPrefix) == 0;
    std::vector<CNode*> rows;
    rows.reserve(kReservedRows);
    WalkPreOrder(root, [&](CNode* node) {
        iFileInformation* record = node->GetRecord();
        if (record == nullptr) return true;
        if (m_bPageMode) {
            // In page mode a row is any node in the type view whose group node is this group;
            // otherwise a row is any non-folder file whose extension group key equals the key, and
            // an empty key matches none.
            if (record->IsInTypeView() != 0 && node->GetGroupNode() == group) rows.push_back(node);
        } else if (!IsFolderNode(node)) {
            if (!key.empty() && ExtensionGroupKey(node) == key) rows.push_back(node);
        }
        return true;
    });
    Fill(std::move(rows), true);
}

void CFileNodeList::ShowSearchPage(CRootNode* root, CNode* page, int treeItem) {
    m_pRoot = root;
    m_nTreeItem = treeItem;
    const std::string key = ExtensionText(page);
    // Root and tree item are already stored when a page without the prefix is ignored.
    if (key.compare(0, kPageKeyPrefix.size(), kPageKeyPrefix) != 0) return;
    m_nSearchPage = ParseFolderNumber(key);
    FillSearchPage(root, page);
}

void CFileNodeList::FillSearchPage(CRootNode* root, CNode*) {
    // Pages count from 1: page 3 covers result indexes from 2×kSearchPageSize up to, but not
    // including, 3×kSearchPageSize.
    const uint64_t first = uint64_t(kSearchPageSize) * uint64_t(std::max(0, m_nSearchPage - 1));
    const uint64_t end = first + kSearchPageSize;
    std::vector<CNode*> rows;
    rows.reserve(kSearchPageSize);
    WalkPreOrder(root, [&](CNode* node) {
        iFileInformation* record = node->GetRecord();
        if (record == nullptr || IsFolderNode(node) || record->IsInSearchResult() == 0) return true;
        const uint64_t index = record->GetSearchResultIndex();
        // A page number of 0 or less selects no rows.
        if (m_nSearchPage > 0 && index >= first && index < end) rows.push_back(node);
        return true;
    });
    Fill(std::move(rows), false);
}

void CFileNodeList::ResetView() {
    {
        auto lock = m_Worker.Lock();
        m_Worker.ResetLocked();
        // The row count is 0, so nothing is shown; the vector keeps kReservedRows null entries.
        m_Items.assign(kReservedRows, nullptr);  // never shown; they end every navigation
        m_nRowCount = 0;
        m_Worker.SetItemsLocked(&m_Items, 0);
    }
    m_Thumbnails.clear();
    m_pModel->SetItems(&m_Items, 0);
    m_pList->Header()->SetCheckState(uint8_t(m_nHeaderState));
    // The view chosen is read from the database instance's thumbnail flag.
    if (CDataBase::GetInstance()->m_bThumbnailView != 0) ShowThumbnailView();
    else ShowListView();
}

void CFileNodeList::ReleaseTree() {
    {
        auto lock = m_Worker.Lock();
        m_Worker.ResetLocked();
        m_Items.assign(kReservedRows, nullptr);
        m_nRowCount = 0;
        m_Worker.SetItemsLocked(&m_Items, 0);
    }
    m_Thumbnails.clear();
    m_pModel->SetItems(&m_Items, 0);
    // Unlike ResetView, this also drops the root, the last toggled node and every tree link.
    m_pRoot = nullptr;
    m_pLastToggled = nullptr;
    m_PathTree = m_TypeTree = m_SearchTree = TreeLink();
    m_pList->Header()->SetCheckState(uint8_t(m_nHeaderState));
}

// ---- Views ----

void CFileNodeList::ShowListView() {
    // Clearing this means the next ShowThumbnailView cannot take its early return.
    m_nLastSelection = 0;
    const int row = m_pThumbnails->SelectedRow();
    if (row >= 0 && m_pList->SelectNode(NodeAt(row))) m_pList->setFocus();
    m_pThumbnails->hide();
    m_pList->show();
    m_nViewKind = kListView;
}

void CFileNodeList::ShowThumbnailView() {
    const int row = m_pList->SelectedRow();
    // The selection is stored as row + 1, so 0 means none; if the thumbnail view already shows the
    // same selection, nothing is redone.
    if (row >= 0 && row + 1 == m_nLastSelection && m_nViewKind == kThumbnailView) return;
    if (row >= 0) {
        m_nLastSelection = row + 1;
        if (m_pThumbnails->SelectNode(NodeAt(row))) m_pThumbnails->setFocus();
    }
    // Each switch into thumbnails resets the worker and drops every pixmap, so they are made
    // again.
    ClearThumbnails();
    m_pList->hide();
    m_pThumbnails->show();
    m_nViewKind = kThumbnailView;
    m_pThumbnails->RequestThumbnails();
}

QAbstractItemView* CFileNodeList::GetCurrentView() const {
    if (m_nViewKind == kThumbnailView) return m_pThumbnails;
    return m_pList;
}

void CFileNodeList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_pList->setGeometry(rect());
    m_pThumbnails->setGeometry(rect());
}

bool CFileNodeList::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed on, so the viewport's own resize goes ahead.
    if (watched == m_pList->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(watched, event);
}

void CFileNodeList::FitColumns() {
    // Name takes the width the other columns leave in the list's viewport, never less than
    // its own: no sideways scroll bar while the columns fit.
    QHeaderView* header = m_pList->header();
    int others = 0;
    for (int column = 0; column < CFileNodeModel::kColumnCount; ++column)
        if (column != kNameColumn) others += header->sectionSize(column);
    // For example, other columns summing to 460 in an 800-wide viewport leave Name 340; a 500-wide
    // viewport would give 40, so Name keeps 180 and a sideways scroll bar appears.
    const int name = std::max(kColumnWidths[kNameColumn], m_pList->viewport()->width() - others);
    if (header->sectionSize(kNameColumn) != name) header->resizeSection(kNameColumn, name);
}

void CFileNodeList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pModel->RefreshCheckStates();
}

void CFileNodeList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Jobs still queued are cancelled.
    m_Worker.CancelQueued();
}

// ---- Checks ----

CNode* CFileNodeList::PathRoot() const { return m_PathTree.root != nullptr ? m_PathTree.root : m_pRoot; }

std::vector<CNode*> CFileNodeList::ShownRows() const {
    // A copy of the shown rows only, without the padding.
    return std::vector<CNode*>(m_Items.begin(), m_Items.begin() + m_nRowCount);
}

void CFileNodeList::Refresh(const TreeLink& tree) {
    if (tree.view != nullptr) tree.view->RefreshCheckImages();
}

void CFileNodeList::ToggleNodeCheck(CNode* node) {
    // Nothing is toggled without a root, a node, or a record on the node.
    if (m_pRoot == nullptr || node == nullptr || node->GetRecord() == nullptr) return;
    switch (m_nResultTab) {
        case kTypeTab: ToggleTypeCheck(node); break;
        case kSearchTab: ToggleSearchCheck(node); break;
        default: TogglePathCheck(node); break;
    }
    AfterCheck();
}

void CFileNodeList::TogglePathCheck(CNode* node) {
    m_pLastToggled = node;
    m_nForcedState = kNoForcedState;
    // Only a checked node becomes unchecked; an unchecked or partly checked node becomes checked.
    const uint8_t value = StateOf(node) == iFileInformation::kChecked ? iFileInformation::kUnchecked
                                                                      : iFileInformation::kChecked;
    m_pRoot->SetSubtreeCheck(node, m_SearchTree.root, value);
    if (m_SearchTree.root != nullptr) Refresh(m_SearchTree);
    // The path tree is redrawn only when the node has a parent.
    if (node->GetParent() != nullptr) Refresh(m_PathTree);
}

void CFileNodeList::ToggleTypeCheck(CNode* node) {
    m_pRoot->ToggleNodeCheck(node, PathRoot());
    if (m_SearchTree.root != nullptr) {
        // Folder checks are derived again over the search tree as well as the path root.
        m_pRoot->ResetFolderChecks(PathRoot(), m_SearchTree.root);
        Refresh(m_SearchTree);
    }
    m_pRoot->RecomputeFolderCheckStates(PathRoot());
    Refresh(m_PathTree);
    Refresh(m_TypeTree);
}

void CFileNodeList::ToggleSearchCheck(CNode* node) {
    if (IsFolderNode(node)) {
        // A folder row on the search tab toggles its whole page through ToggleFolderPageCheck.
        m_pRoot->ToggleFolderPageCheck(PathRoot(), node);
    } else {
        const uint8_t value = StateOf(node) == iFileInformation::kChecked ? iFileInformation::kUnchecked
                                                                          : iFileInformation::kChecked;
        m_pRoot->SetListItemCheck(node, m_SearchTree.root, value);
    }
    m_pRoot->ResetFolderChecks(PathRoot(), m_SearchTree.root);
    m_pRoot->RecomputeFolderCheckStates(PathRoot());
    Refresh(m_PathTree);
    Refresh(m_SearchTree);
}

void CFileNodeList::CheckAllShown(uint8_t state) {
    if (m_pRoot == nullptr) return;
    // The requested state is remembered; a single toggle sets it back to kNoForcedState.
    m_nForcedState = state;
    const std::vector<CNode*> rows = ShownRows();
    switch (m_nResultTab) {
        case kTypeTab:
            // A type group lists files: they are set in one pass, each counted once, and
            // what lies above them is re-derived once (not once per file).
            if (std::none_of(rows.begin(), rows.end(), IsFolderNode)) {
                m_pRoot->CheckAllListFiles(rows, nullptr, state);
            } else {
                // When any row is a folder, each row is toggled on its own.
                for (CNode* row : rows) m_pRoot->ToggleNodeCheck(row, PathRoot(), state);
            }
            if (m_SearchTree.root != nullptr) {
                m_pRoot->ResetFolderChecks(PathRoot(), m_SearchTree.root);
                Refresh(m_SearchTree);
            }
            m_pRoot->RecomputeFolderCheckStates(PathRoot());
            Refresh(m_PathTree);
            Refresh(m_TypeTree);
            break;
        case kSearchTab:
            // An empty page changes nothing, but AfterCheck still runs.
            if (rows.empty()) break;
            // Only the first row decides; when it is a folder, the search root's tree item is
            // toggled with 1.
            if (IsFolderNode(rows.front())) {
                m_pRoot->ToggleTreeItemCheck(m_SearchTree.root, PathRoot(), 1);
                m_pRoot->RecomputeFolderCheckStates(PathRoot());
            } else {
                m_pRoot->CheckAllListFiles(rows, m_SearchTree.root, state);
                m_pRoot->RecomputeFolderCheckStates(PathRoot());
            }
            Refresh(m_PathTree);
            Refresh(m_SearchTree);
            break;
        default:
            // Path tab: the shown rows are set through CheckAllListItems.
            m_pRoot->CheckAllListItems(rows, m_SearchTree.root, state);
            Refresh(m_PathTree);
            if (m_SearchTree.root != nullptr) Refresh(m_SearchTree);
            break;
    }
    AfterCheck();
}

void CFileNodeList::AfterCheck() {
    // The rows' changes reach the header box through the model's signals.
    m_pModel->RefreshCheckStates();
    emit filesChecked();
}

void CFileNodeList::UpdateHeaderState() {
    const CFileNodeModel::CheckCounts& counts = m_pModel->ShownCheckCounts();
    // m_nHeaderState is kept when rows exist but none has a counted state.
    int state = m_nHeaderState;  // kept when no row has a record
    if (m_nRowCount == 0) {
        state = CListHeader::kUnchecked;
    } else if (counts.Total() > 0) {
        // For example, 3 checked and 2 unchecked rows give CombineCheckStates(true, true, false).
        state = CListHeader::CombineCheckStates(counts.checked > 0, counts.unchecked > 0, counts.partly > 0);
    }
    // Nothing is repainted or signalled when the state is unchanged.
    if (state == m_nHeaderState) return;
    m_nHeaderState = state;
    m_pList->Header()->viewport()->update();
    emit headerCheckStateChanged(state);
}

// ---- Navigation ----

bool CFileNodeList::HasNextFile(int row) const { return GetNextFile(row) != nullptr; }

bool CFileNodeList::HasPreviousFile(int row) const { return GetPreviousFile(row) != nullptr; }

CNode* CFileNodeList::GetNextFile(int row) const {
    // A row of -1 or less starts the search at row 0; a null entry ends it.
    for (int next = std::max(row + 1, 0); next < m_nRowCount; ++next) {
        CNode* node = m_Items[size_t(next)];
        if (node == nullptr) return nullptr;
        if (!IsFolderNode(node)) return node;
    }
    return nullptr;
}

CNode* CFileNodeList::GetPreviousFile(int row) const {
    // A row past the end starts at the last shown row; row 0 finds nothing.
    for (int previous = std::min(row, m_nRowCount) - 1; previous >= 0; --previous) {
        CNode* node = m_Items[size_t(previous)];
        if (node == nullptr) return nullptr;
        if (!IsFolderNode(node)) return node;
    }
    return nullptr;
}

int CFileNodeList::CountShownFiles() const {
    int files = 0;
    for (int row = 0; row < m_nRowCount; ++row) {
        CNode* node = m_Items[size_t(row)];
        // The count stops at the first null entry.
        if (node == nullptr) break;
        files += !IsFolderNode(node);
    }
    return files;
}

int CFileNodeList::RowOf(CNode* node) const {
    for (int row = 0; row < m_nRowCount; ++row) {
        // A linear scan, so the cost grows with the row count.
        if (m_Items[size_t(row)] == node) return row;
    }
    return -1;
}

int CFileNodeList::FocusedRow() const {
    const QModelIndex current = GetCurrentView()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// ---- Thumbnails ----

void CFileNodeList::QueueThumbnails(int first, int last) {
    // Rows are queued only while the thumbnail view is both current and visible.
    if (m_nViewKind != kThumbnailView || !m_pThumbnails->isVisible()) return;
    // The map is trimmed before new work is queued, so it stays near kMaxCachedThumbnails.
    TrimThumbnails();
    m_Worker.QueueRows(first, last);
}

const QPixmap* CFileNodeList::ThumbnailFor(CNode* node) const {
    auto found = m_Thumbnails.find(node);
    // A missing entry and a null pixmap both give nullptr; only a missing entry leaves
    // ThumbnailDone false.
    return found != m_Thumbnails.end() && !found->second.isNull() ? &found->second : nullptr;
}

void CFileNodeList::OnThumbnailReady(int row, CNode* node) {
    // The node is only a key here: once the pane has let go of its tree nothing is filed
    // under it any more, and it is never looked into.
    QImage image;
    // When the worker has no result for the node, nothing is filed.
    if (!m_Worker.TakeResult(node, &image)) return;
    // Images become pixmaps here, on the UI thread.
    m_Thumbnails[node] = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    // A sort may have moved the row since the job was taken.
    if (NodeAt(row) == node) m_pModel->RowChanged(row);
    else m_pThumbnails->viewport()->update();
    // More cells may be on screen than rows wait in the queue: once it is empty, those still
    // without a thumbnail are asked for again.
    if (!m_Worker.HasQueuedRows()) m_pThumbnails->RequestThumbnails();
}

void CFileNodeList::ClearThumbnails() {
    // The map is also cleared under the lock, together with the worker's reset.
    auto lock = m_Worker.Lock();
    m_Worker.ResetLocked();
    m_Thumbnails.clear();
}

void CFileNodeList::TrimThumbnails() {
    // Only a map above kMaxCachedThumbnails entries is trimmed.
    if (m_Thumbnails.size() <= kMaxCachedThumbnails) return;
    // Keeps those on screen; the others are made again when they come back.
    int first = 0, last = -1;
    m_pThumbnails->RowsToShow(&first, &last);
    std::unordered_map<CNode*, QPixmap> kept;
    for (int row = first; row <= last; ++row) {
        auto found = m_Thumbnails.find(NodeAt(row));
        if (found != m_Thumbnails.end()) kept.insert(*found);
    }
    for (auto& entry : m_Thumbnails) {
        // The worker is told to forget each dropped node, so it can be made again when it comes
        // back on screen.
        if (kept.count(entry.first) == 0) m_Worker.Forget(entry.first);
    }
    m_Thumbnails.swap(kept);
}
