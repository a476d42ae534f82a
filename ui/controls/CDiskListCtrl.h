#pragma once
#include <QAbstractTableModel>
#include <QFont>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>
#include <vector>

class CListHeader;
class CSearchedPartitionInfo;

// The rows of the found-partition list as Qt's views see them: a thin table over the
// list's row vector. Row i shows element i; the model never reorders them.
class CDiskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;

    explicit CDiskListModel(const std::vector<CSearchedPartitionInfo*>* rows, QObject* parent = nullptr);

    // Shows the first `count` rows (never more than the vector holds).
    void SetItemCount(int count);
    int ItemCount() const { return count_; }
    CSearchedPartitionInfo* CandidateAt(int row) const;
    void RowChanged(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const std::vector<CSearchedPartitionInfo*>* rows_;
    int count_ = 0;
};

// The report list of found partitions: one row per candidate of the page's row vector, a
// tick box and the partition icon in the first column, then the name, the file-system type,
// the size and the first sector. It draws every cell itself (alternating stripes that go on
// below the last row) and toggles a candidate's tick when its box is clicked. The page owns
// the rows and their order; the list never sorts them.
class CDiskListCtrlPlus : public QTreeView {
    Q_OBJECT
public:
    // Height of a row, and of the stripes drawn below the last row.
    static constexpr int kBandHeight = 20;

    explicit CDiskListCtrlPlus(QWidget* parent = nullptr);

    // The candidates the rows show, filled and emptied by the page; not owned.
    std::vector<CSearchedPartitionInfo*>& Rows() { return m_Rows; }
    const std::vector<CSearchedPartitionInfo*>& Rows() const { return m_Rows; }
    // Shows the first `count` rows; set after every change of the rows.
    void SetItemCount(int count);
    int GetItemCount() const;
    CDiskListModel* Model() const { return m_pModel; }
    CListHeader* Header() const { return m_pHeader; }

    // Loads the tick images and the partition icon; once per run.
    void InitImageLists();
    bool ImagesReady() const { return m_bImagesReady; }
    // Flips the sort direction and sets up the header the first time; the rows keep their order.
    void SortRows();
    int SortDirection() const { return m_nSortDirection; }

    // The text of a cell: 1 the name, 2 the file-system type, 3 the size, 4 the first sector;
    // column 0 and others empty.
    static QString GetPartitionColumnText(const CSearchedPartitionInfo& candidate, int column);
    // Where row i's tick box is drawn, in viewport coordinates.
    QRect StateIconRect(int row) const;
    bool ListHasFocus() const;
    int SelectedRow() const;

signals:
    // Row i's tick was toggled by a click on its box.
    void checkToggled(int row);
    // A double click while a row is selected (the frame does not act on it).
    void openRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Toggles the tick of the row whose box is at `pos`; false when no box is there.
    bool ToggleAt(const QPoint& pos);
    void InitPartitionHeader();

    std::vector<CSearchedPartitionInfo*> m_Rows;
    CDiskListModel* m_pModel;
    CListHeader* m_pHeader;
    int m_bHeaderInitialised = 0;
    int m_nSortDirection = 0;
    bool m_bImagesReady = false;
};

// The frame of the found-partition list: holds the list and gives its name column
// ("Partiton") the width the other four leave of the list's viewport.
class CDiskListCtrl : public QWidget {
public:
    explicit CDiskListCtrl(QWidget* parent = nullptr);

    CDiskListCtrlPlus* List() const { return m_pList; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Fits the columns whenever the list's viewport changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitColumns();

    CDiskListCtrlPlus* m_pList;
};
