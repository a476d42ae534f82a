#pragma once
#include <QPixmap>
#include <QTreeView>
#include <functional>
#include <vector>

class CFileNodeModel;
class CListHeader;
class CNode;

// True when node a goes before node b in the report list sorted by `key` (0 name, 1 size,
// 2 type, 3 created, 4 modified), ascending or descending. A node whose record lacks the
// key's field goes first in either direction; equal values give false. That makes it a
// strict weak ordering, as a sort needs.
bool CompareFileNodes(int key, bool descending, CNode* a, CNode* b);
// Sorts the first `count` nodes in the order of CompareFileNodes, reading each record's field
// once (an unstable sort: nodes that compare equal keep no particular order).
void SortFileNodes(std::vector<CNode*>& nodes, size_t count, int key, bool descending);

// The report view of a file pane: one row per node of the pane's vector, six columns
// ("", "Name", "Size", "Type", "Date Created", "Date Modified"), drawn by the list itself
// (alternating rows, a framed selection, the check box and the file's icon in the first
// column). Rows have one height, so only the rows on screen cost anything.
class CListCtrlPlus : public QTreeView {
    Q_OBJECT
public:
    // Height of a row, and of the bands drawn below the last row.
    static constexpr int kBandHeight = 20;
    // The page kind of the found-files page, which the header paints for.
    static constexpr int kFoundFilesPage = 3;
    // Sort keys.
    enum SortKey { kSortName = 0, kSortSize, kSortType, kSortCreated, kSortModified, kSortKeyCount };

    explicit CListCtrlPlus(QWidget* parent = nullptr);

    // The pane's vector that the rows show, and the model over it.
    void SetItems(std::vector<CNode*>* items, CFileNodeModel* model);
    // Runs a change of the vector's order inside the pane's guard (the pane's lock).
    void SetReorderGuard(std::function<void(const std::function<void()>&)> guard) { guard_ = std::move(guard); }

    // Sorts the rows by a key; consecutive sorts by one key alternate between ascending and
    // descending. Called after every fill with the name key and by header clicks.
    void SortByColumn(int key);
    // The direction the next sort by `key` takes (0 ascending, 1 descending).
    int NextSortDirection(int key) const { return key >= 0 && key < kSortKeyCount ? sortOrder_[key] : 0; }
    void SetSortMark(int key);
    // Selects, focuses and shows the node's row; false when it is not a row.
    bool SelectNode(CNode* node);
    // The row of the selected node, or -1.
    int SelectedRow() const;
    CNode* NodeAt(int row) const;
    // The rectangle of a row's check box, in viewport coordinates.
    QRect CheckBoxRect(int row) const;

    // One cell of bitmap 142: 0 not drawn, 1 empty box, 2 partly checked, 3 ticked.
    static QPixmap CheckImage(int cell);
    bool ListHasFocus() const;
    CListHeader* Header() const { return m_pHeader; }
    // Keeps the style from drawing its focus rectangle over the rows the lists draw
    // themselves (the selection frame shows the focus).
    static void DropFocusFrames(QWidget* view);
    // The width a cell needs to show `text` whole, in the font and margins the cells are drawn with.
    static int CellTextWidth(const QString& text);

signals:
    // A row's check box was clicked (the selection stays where it was).
    void checkBoxClicked(int row);
    // A double click with a selected row: open the focused item.
    void openRequested();
    // The header's box was clicked: every shown row takes `state` (0 or 2).
    void headerCheckClicked(int state);
    // Any click on the header (the folder tree refreshes its check images).
    void headerClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool HitCheckBox(const QPoint& pos);

    std::vector<CNode*>* items_ = nullptr;
    CFileNodeModel* model_ = nullptr;
    CListHeader* m_pHeader = nullptr;
    int sortOrder_[kSortKeyCount] = {};
    bool headerAttached_ = false;
    std::function<void(const std::function<void()>&)> guard_;
};
