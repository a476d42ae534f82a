#pragma once
#include <QListView>
#include <QPixmap>
#include <QTimer>
#include <functional>

class CFileNodeModel;
class CNode;

// The thumbnail view of a file pane: the pane's rows as a grid of 120 x 120 cells, each
// with a frame, a check box in its top-left corner and the file's thumbnail with a shadow,
// or its type icon while there is none, and the name below. Cells have one size, so only
// those on screen are drawn. The view names the rows on screen, and those of the next line,
// to the pane, which has their thumbnails made.
class CThumbnailsCtrl : public QListView {
    Q_OBJECT
public:
    // The cell the picture is framed in, and the whole item with its name below.
    static constexpr int kCellSide = 120;
    static constexpr int kItemWidth = 132;
    static constexpr int kItemHeight = 160;

    explicit CThumbnailsCtrl(QWidget* parent = nullptr);

    void SetModel(CFileNodeModel* model);
    // Where the view finds a row's thumbnail: null while there is none.
    void SetThumbnailSource(std::function<const QPixmap*(CNode*)> source) { source_ = std::move(source); }
    // Lays the cells out as a grid; the pane calls it once after making the view.
    void SetThumbnailMode();
    int Mode() const { return mode_; }
    CNode* NodeAt(int row) const;
    int SelectedRow() const;
    bool SelectNode(CNode* node);
    // The rectangle of a row's picture cell and of its check box, in viewport coordinates.
    QRect CellRect(int row) const;
    QRect CheckBoxRect(int row) const;
    // The rows on screen and those of the line after them: [first, last]; false when none.
    bool RowsToShow(int* first, int* last) const;
    // Sends needThumbnails for the rows to show now, when the view is shown.
    void RequestThumbnails();

    // Draws a thumbnail of its own size centred in the cell, with its shadows.
    static void DrawThumbnail(QPainter& painter, const QRect& cell, const QPixmap& thumbnail);

signals:
    // The rows first..last are on screen or about to be (the cache hint).
    void needThumbnails(int first, int last);
    void checkBoxClicked(int row);
    void openRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class CThumbnailDelegate;
    bool HitCheckBox(const QPoint& pos);

    CFileNodeModel* model_ = nullptr;
    std::function<const QPixmap*(CNode*)> source_;
    int mode_ = 3;
    QTimer hintTimer_;
};
