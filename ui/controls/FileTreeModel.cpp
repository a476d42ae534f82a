/*
 * Presents the folder nodes of a found-file tree to Qt views without copying them. Reset picks the
 * top rows. RowsOf builds a folder's child vector the first time a view asks for that node, and
 * records each child's row in m_rowOf, so parent() and IndexOf answer without walking sibling
 * lists. Each Rows entry also keeps the check state it last reported. RefreshCheckStates compares
 * that with the nodes' current state so that dataChanged goes out only where something moved.
 * Icons come from the owner's resource map or from cached desktop icons.
 */
#include "ui/controls/FileTreeModel.h"

#include <algorithm>

#include "engine/model/CNode.h"
#include "engine/model/CheckStates.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/NodeTree.h"
#include "ui/controls/CFileTypeIcons.h"

namespace {

// Icon resources of the tree items.
constexpr int kFolderIcon = 202;
constexpr int kPictureIcon = 205;
constexpr int kMultimediaIcon = 206;
constexpr int kMonitorIcon = 207;
constexpr int kDocumentIcon = 208;
constexpr int kArchiveIcon = 209;

// Maps a category key to its icon resource, or 0 for any other key, so that IconIdOf's
// if-initializer falls through to the page and extension-group cases.
int CategoryIcon(std::string_view key) {
    if (key == kPictureKey) return kPictureIcon;
    if (key == kMultimediaKey) return kMultimediaIcon;
    if (key == kOfficeKey) return kDocumentIcon;
    if (key == kArchiveKey) return kArchiveIcon;
    return 0;
}

// A node without a record reads as unticked (0), both when rows are built and when they are
// compared.
uint8_t StateOf(CNode* node) { return node->GetRecord() != nullptr ? node->GetRecord()->GetCheckState() : 0; }

}  // namespace

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Every cache of the old tree is dropped inside the reset bracket, so no view keeps an index into
// a vector that is gone. Top items without a folder record get no row, and the rows are numbered
// only over those kept.
void FileTreeModel::Reset(const std::vector<CNode*>& topItems, ResultView view) {
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    m_view = view;
    m_top = Rows();
    for (CNode* node : topItems) {
        if (!IsFolderNode(node)) continue;
        m_rowOf[node] = int(m_top.nodes.size());
        m_top.nodes.push_back(node);
        m_top.shown.push_back(StateOf(node));
    }
    endResetModel();
}

// Shows nothing while keeping the current view, so a later RowsOf still orders children the same
// way.
void FileTreeModel::Clear() { Reset({}, m_view); }

// Builds a node's rows on first request and returns the cached ones after that. It is const
// because Qt's const overrides call it, and the caches are mutable. Children without a folder
// record never get a row. The by-type view keeps list order and the others reverse it: a child
// list c, b, a becomes rows a, b, c.
FileTreeModel::Rows& FileTreeModel::RowsOf(CNode* parent) const {
    if (parent == nullptr) return const_cast<Rows&>(m_top);
    auto found = m_rows.find(parent);
    if (found != m_rows.end()) return found->second;
    Rows& rows = m_rows[parent];
    for (CNode* child = parent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (IsFolderNode(child)) rows.nodes.push_back(child);
    }
    if (m_view != ResultView::kType) std::reverse(rows.nodes.begin(), rows.nodes.end());
    rows.shown.reserve(rows.nodes.size());
    for (size_t i = 0; i < rows.nodes.size(); ++i) {
        // The row recorded here is what IndexOf and parent() pass to createIndex, so it must match
        // the node's place in this vector.
        m_rowOf[rows.nodes[i]] = int(i);
        rows.shown.push_back(StateOf(rows.nodes[i]));
    }
    return rows;
}

// Gives -1 for any node whose parent's rows were never built.
int FileTreeModel::RowOf(CNode* node) const {
    auto found = m_rowOf.find(node);
    return found != m_rowOf.end() ? found->second : -1;
}

CNode* FileTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<CNode*>(index.internalPointer()) : nullptr;
}

// A node not yet reached through RowsOf has no index, even though it exists in the tree.
QModelIndex FileTreeModel::IndexOf(CNode* node) const {
    const int row = node != nullptr ? RowOf(node) : -1;
    return row >= 0 ? createIndex(row, 0, node) : QModelIndex();
}

// Asking for an index builds the parent's rows if needed. A column other than 0, or a row past the
// end, gives an invalid index.
QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    const Rows& rows = RowsOf(NodeOf(parent));
    if (size_t(row) >= rows.nodes.size()) return QModelIndex();
    return createIndex(row, 0, rows.nodes[size_t(row)]);
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
    CNode* node = NodeOf(child);
    if (node == nullptr) return QModelIndex();
    // A top item has no parent item, whatever its node's parent is.
    const int row = RowOf(node);
    // m_rowOf alone cannot tell a top item from a deeper one at the same row, so the row is
    // checked against m_top itself.
    if (row >= 0 && size_t(row) < m_top.nodes.size() && m_top.nodes[size_t(row)] == node) return QModelIndex();
    // Otherwise the parent item is the node's tree parent, whose own row was recorded when its
    // parent's rows were built.
    return IndexOf(node->GetParent());
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children; this matches index() refusing other columns.
    if (parent.column() > 0) return 0;
    return int(RowsOf(NodeOf(parent)).nodes.size());
}

int FileTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Answering builds the rows, so each folder a view asks about has its child list walked once.
bool FileTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
    CNode* node = NodeOf(index);
    if (node == nullptr || node->GetRecord() == nullptr) return QVariant();
    switch (role) {
        case Qt::DisplayRole: {
            // The all-files node keeps its record's own spelling; its item reads "All Files".
            if (m_view == ResultView::kType && NodeKey(node) == kAllFilesKey) return QStringLiteral("All Files");
            const char* name = node->GetRecord()->GetName();
            return name != nullptr ? QString::fromUtf8(name) : QString();
        }
        case Qt::DecorationRole: {
            const QPixmap icon = IconOf(node);
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case kCheckStateRole:
            return int(StateOf(node));
        default:
            return QVariant();
    }
}

int FileTreeModel::IconIdOf(CNode* node) const {
    const std::string_view key = NodeKey(node);
    switch (m_view) {
        case ResultView::kPath:
            return kShellFolderIcon;
        case ResultView::kSearch:
            // In the search view only the parentless root shows the monitor icon; every page below
            // it shows the desktop folder.
            return node->GetParent() == nullptr ? kMonitorIcon : kShellFolderIcon;
        case ResultView::kType:
            break;
    }
    if (key == kAllFilesKey) return kMonitorIcon;
    if (key == kOtherFilesKey) return kFolderIcon;
    if (const int category = CategoryIcon(key)) return category;
    // Pages of "Other Files" show a folder, extension groups the desktop's icon of a file of
    // their type.
    if (key.size() >= kPageKeyPrefix.size() && key.compare(0, kPageKeyPrefix.size(), kPageKeyPrefix) == 0) {
        return kShellFolderIcon;
    }
    // Anything left in the by-type view is an extension group, whose key is its extension.
    return kShellFileIcon;
}

QPixmap FileTreeModel::IconOf(CNode* node) const {
    const int id = IconIdOf(node);
    if (id == kShellFolderIcon) {
        // The desktop's folder icon, fetched once.
        if (m_shellFolder.isNull()) m_shellFolder = CFileTypeIcons::IconFor(QStringLiteral("folder"), true, 16);
        return m_shellFolder;
    }
    if (id == kShellFileIcon) {
        // The desktop icon is looked up by "file" plus the group's key; key "JPG" gives "fileJPG".
        // Each distinct name is fetched once and cached.
        const QString name = QStringLiteral("file") + QString::fromUtf8(NodeKey(node).data(), int(NodeKey(node).size()));
        auto found = m_shellFiles.find(name);
        if (found == m_shellFiles.end()) found = m_shellFiles.insert(name, CFileTypeIcons::IconFor(name, false, 16));
        return found.value();
    }
    auto icon = m_icons.find(id);
    // Ids missing from the owner's map give a null pixmap, which data() turns into no decoration.
    return icon != m_icons.end() ? icon->second : QPixmap();
}

// Compares each row's current state with the one it last reported, stores the new state and
// reports each run of neighbouring changed rows once. For example, shown states 0,1,2,0 against
// current states 1,1,0,2 give the runs 0–0 and 2–3, and the method returns 3.
int FileTreeModel::RefreshRows(Rows& rows) {
    int changed = 0;
    size_t i = 0;
    while (i < rows.nodes.size()) {
        if (StateOf(rows.nodes[i]) == rows.shown[i]) {
            ++i;
            continue;
        }
        const size_t first = i;
        for (; i < rows.nodes.size() && StateOf(rows.nodes[i]) != rows.shown[i]; ++i) {
            rows.shown[i] = StateOf(rows.nodes[i]);
        }
        changed += int(i - first);
        const QModelIndex top = createIndex(int(first), 0, rows.nodes[first]);
        const QModelIndex bottom = createIndex(int(i - 1), 0, rows.nodes[i - 1]);
        emit dataChanged(top, bottom, {kCheckStateRole});
    }
    return changed;
}

int FileTreeModel::RefreshCheckStates() {
    // Top rows first, then every folder whose rows were built.
    int changed = RefreshRows(m_top);
    // A view told of a change may look into folders not looked into before, which adds to
    // the map: walk a list of the folders taken first.
    std::vector<CNode*> parents;
    parents.reserve(m_rows.size());
    for (const auto& entry : m_rows) parents.push_back(entry.first);
    // Each parent is found again by key because rows built during an earlier dataChanged may have
    // grown the map.
    for (CNode* parent : parents) changed += RefreshRows(m_rows.find(parent)->second);
    return changed;
}
