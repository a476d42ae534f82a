#pragma once
#include <QWidget>

class CExSplitterWnd;
class CFileNodeList;
class CFileTreeCtrl;

// One result tab of the found-files page: a file tree on the left and a file pane on the
// right, split by a bar that keeps the tree column 220 pixels wide (draggable between 200
// and 400). The tree fills the pane of the same container.
class CFileSelectCtrlContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTreeWidth = 220;
    static constexpr int kTreeMinWidth = 200;
    static constexpr int kTreeMaxWidth = 400;

    explicit CFileSelectCtrlContainer(QWidget* parent = nullptr);

    CFileTreeCtrl* GetTree() const { return m_pTree; }
    CFileNodeList* GetFileList() const { return m_pFileList; }
    CExSplitterWnd* Splitter() const { return m_pSplitter; }

    // The pane shows thumbnails or the report list.
    void ShowThumbnailView();
    void ShowListView();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CExSplitterWnd* m_pSplitter = nullptr;
    CFileTreeCtrl* m_pTree = nullptr;
    CFileNodeList* m_pFileList = nullptr;
};
