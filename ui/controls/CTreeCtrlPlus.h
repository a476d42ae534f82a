#pragma once
#include <QPixmap>
#include <QTreeView>
#include <array>

class CFileTreeCtrl;

// The tree view inside a file tree: uniform rows, a check box drawn before every item's icon
// from the tree check images (bitmap 204: not drawn, empty, partly checked, ticked; red is
// transparent), and clicks on the box and the Space key turned into check toggles of the
// file tree.
class CTreeCtrlPlus : public QTreeView {
    Q_OBJECT
public:
    // Width of the check-box cell before each item's icon, and the row height.
    static constexpr int kStateImageWidth = 16;
    static constexpr int kStateImageHeight = 19;

    explicit CTreeCtrlPlus(CFileTreeCtrl* owner);

    // Loads the check images; until then no box is drawn.
    void InitStateImages();
    // The image drawn for a check state: 2 for partly checked, 3 for checked, 1 otherwise.
    static int StateImageOf(int checkState);
    const QPixmap& StateImage(int image) const { return m_stateImages[size_t(image)]; }
    bool HasStateImages() const { return !m_stateImages[1].isNull(); }
    // The box of an item, in viewport coordinates.
    QRect CheckBoxRect(const QModelIndex& index) const;
    // The width the column is given: its widest item's, or the tree's when that is wider.
    int ColumnWidth() const;

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The item whose box lies under the point, or an invalid index.
    QModelIndex CheckBoxAt(const QPoint& point) const;

    CFileTreeCtrl* m_pOwner;
    std::array<QPixmap, 4> m_stateImages;
};
