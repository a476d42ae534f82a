#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

class CNode;

// The rows of a file pane as Qt's views see them: a thin table over the pane's vector of
// nodes, answering only for the rows on screen. Row i is element i of the vector, so every
// lookup is O(1) however many files a folder holds. The report list and the thumbnail view
// share one model and so one order; a check change reaches both as dataChanged.
class CFileNodeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column 0 holds the check box and the icon; then "Name", "Size", "Type", "Date
    // Created", "Date Modified".
    static constexpr int kColumnCount = 6;
    // The file name: data of any length, shown whole on hover where it is cut.
    static constexpr int kColumnName = 1;
    // The node of a row, as a quintptr.
    static constexpr int kNodeRole = Qt::UserRole + 1;
    // The check state of a row's record (0, 1 or 2).
    static constexpr int kCheckStateRole = Qt::UserRole + 2;

    explicit CFileNodeModel(QObject* parent = nullptr);

    // Shows the first `count` entries of the vector (null entries are never rows). The
    // vector stays the caller's and must live as long as it is shown.
    void SetItems(const std::vector<CNode*>* items, int count);
    // The rows' order changed in place (a sort).
    void ItemsReordered();
    const std::vector<CNode*>* Items() const { return items_; }
    CNode* NodeAt(int row) const;

    // Compares every row's check state with what was shown last and signals the rows that
    // changed, in runs of neighbouring rows, once every row has been looked at. Cost: one
    // look at each shown row.
    void RefreshCheckStates();
    // How many rows with a record were last shown unchecked, partly checked and checked
    // (a state above 2 counts as unchecked, as it is drawn). Kept with the shown states, so
    // asking costs nothing however many rows there are.
    struct CheckCounts {
        int unchecked = 0;
        int partly = 0;
        int checked = 0;
        int Total() const { return unchecked + partly + checked; }
    };
    const CheckCounts& ShownCheckCounts() const { return counts_; }
    // One row's cells changed (a thumbnail arrived, a check box was clicked).
    void RowChanged(int row);

    // The text of a cell, as the report list shows it: empty when the record lacks the field.
    static QString CellText(CNode* node, int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static uint8_t StateOf(CNode* node);
    void SnapshotStates();
    // Adds `delta` rows in `state` to the counts.
    void Count(uint8_t state, int delta);

    const std::vector<CNode*>* items_ = nullptr;
    int count_ = 0;
    // The check state each row was last shown with.
    std::vector<uint8_t> shownStates_;
    CheckCounts counts_;
};
