#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QPixmap>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CNode;

// The three views of a result, each shown by its own file tree: the folders of the result
// tree, the files grouped by type, and the search hits in pages.
enum class ResultView { kPath = 0, kType = 1, kSearch = 2 };

// A thin item model over the folders (or view nodes) of a found-file tree. An item is a node
// with a folder record; its children are the node's folder children. The data stays in the
// nodes: the model only keeps, for each node whose children were asked for, a vector of them
// built once from the node's linked child list, so every row lookup is constant time however
// many entries a folder holds. Nodes nobody has looked into cost nothing.
class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The check state (0, 1 or 2) of an item's node.
    static constexpr int kCheckStateRole = Qt::UserRole + 1;

    explicit FileTreeModel(QObject* parent = nullptr);

    // Shows the given top items (each a node with a folder record) and their folders as the
    // view shows them: the path view's folders and the search pages in the order in which
    // they were added (the reverse of their child list), the by-type view's nodes in
    // child-list order (newest first).
    void Reset(const std::vector<CNode*>& topItems, ResultView view);
    // Shows nothing.
    void Clear();

    CNode* NodeOf(const QModelIndex& index) const;
    // The index of a node shown at the top or below an item already looked into; invalid
    // when the node is not there.
    QModelIndex IndexOf(CNode* node) const;

    // Reports dataChanged over the rows whose node's check state differs from what the rows
    // last reported, in runs of neighbouring rows; answers how many rows changed. Only rows
    // already looked into are compared: the others are read fresh when they are shown.
    int RefreshCheckStates();

    // The icon of each kind of item, set by the tree that owns the model.
    void SetIcons(std::unordered_map<int, QPixmap> icons) { m_icons = std::move(icons); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The icon an item shows: a resource id, or the desktop's icon of a folder or of a file
    // with the extension of an extension group.
    static constexpr int kShellFolderIcon = -1;
    static constexpr int kShellFileIcon = -2;
    int IconIdOf(CNode* node) const;
    QPixmap IconOf(CNode* node) const;

private:
    // The rows below a node: its folder children and the check state each row last reported.
    struct Rows {
        std::vector<CNode*> nodes;
        std::vector<uint8_t> shown;
    };
    Rows& RowsOf(CNode* parent) const;
    int RowOf(CNode* node) const;
    int RefreshRows(Rows& rows);

    std::vector<CNode*> m_topNodes;
    Rows m_top;
    ResultView m_view = ResultView::kPath;
    mutable std::unordered_map<CNode*, Rows> m_rows;
    mutable std::unordered_map<CNode*, int> m_rowOf;
    std::unordered_map<int, QPixmap> m_icons;
    mutable QPixmap m_shellFolder;
    mutable QHash<QString, QPixmap> m_shellFiles;
};
