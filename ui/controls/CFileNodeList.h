#pragma once
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/controls/CThumbnailWorker.h"

class CFileNodeModel;
class CListCtrlPlus;
class CNode;
class CRootNode;
class CThumbnailsCtrl;
class ICheckImageView;
class IDevice;
class QAbstractItemView;

// The right-hand pane of a result tab: the files of what the tree on the left selected, as
// a report list or as thumbnails. Both views show one vector of nodes through one model.
// The pane ticks files through the result tree's check-state rules, keeps the trees, the
// list header's box and the page's status line in step, has thumbnails made by its own
// worker thread, and passes double clicks on to the page (which opens the preview).
class CFileNodeList : public QWidget {
    Q_OBJECT
public:
    enum ViewKind { kListView = 1, kThumbnailView = 2 };
    // The result tabs: by path, by type, search results.
    enum ResultTab { kPathTab = 0, kTypeTab = 1, kSearchTab = 2 };
    static constexpr size_t kReservedRows = 3000;
    static constexpr uint8_t kNoForcedState = 255;
    // Thumbnails kept as pixmaps at most; older ones off screen are dropped and made again.
    static constexpr size_t kMaxCachedThumbnails = 600;

    // A file tree beside the pane: the control whose check images are redrawn, and its top
    // node (the path tree's result root, the type tree's all-files node, the search root).
    struct TreeLink {
        ICheckImageView* view = nullptr;
        CNode* root = nullptr;
    };

    explicit CFileNodeList(QWidget* parent = nullptr);
    // Stops the thumbnail worker before the pane goes, without waiting for a read it may
    // stand in (the worker holds nothing of the pane).
    ~CFileNodeList() override;

    // Which tab this pane belongs to; a check acts by the rules of its own tab.
    void SetResultTab(int tab) { m_nResultTab = tab; }
    int ResultTab() const { return m_nResultTab; }
    void SetTrees(const TreeLink& path, const TreeLink& type, const TreeLink& search);
    void SetSearchTree(const TreeLink& search) { m_SearchTree = search; }
    // The device found files are read from when thumbnails are made; the worker keeps a
    // share of it while it reads.
    void SetSourceDevice(std::shared_ptr<IDevice> device);

    // Filling, on the UI thread.
    void ShowFolder(CNode* folder);
    void ShowFolderOf(CRootNode* root, CNode* folder, int treeItem);
    void ShowTypeGroupOf(CRootNode* root, CNode* group, int treeItem);
    void ShowTypeGroup(CRootNode* root, CNode* group);
    void ShowSearchPage(CRootNode* root, CNode* page, int treeItem);
    void FillSearchPage(CRootNode* root, CNode* page);
    // Empties both views and shows the view chosen in the application state.
    void ResetView();
    // Forgets every row, at once: the thumbnail worker never looks into a node of them again
    // (a copy it is making is thrown away). The page calls it before it frees the result tree.
    void ReleaseTree();

    // Views.
    void ShowListView();
    void ShowThumbnailView();
    QAbstractItemView* GetCurrentView() const;
    int GetViewKind() const { return m_nViewKind; }

    // Checks.
    void ToggleNodeCheck(CNode* node);
    void CheckAllShown(uint8_t state);
    // The state the list header's box stands for: the shown rows' check states combined
    // (any partly checked, or checked beside unchecked, 1; all checked 2; all unchecked 0);
    // 0 after a fill without rows. Worked out again at every change the model signals.
    int HeaderCheckState() const { return m_nHeaderState; }

    // Preview navigation over the rows, skipping folders.
    bool HasNextFile(int row) const;
    bool HasPreviousFile(int row) const;
    CNode* GetNextFile(int row) const;
    CNode* GetPreviousFile(int row) const;
    int CountShownFiles() const;
    // The row of a node, or -1.
    int RowOf(CNode* node) const;
    // The focused row of the view on show, or -1.
    int FocusedRow() const;

    // Thumbnails: the rows the thumbnail view is about to show; the pixmap of a node.
    void QueueThumbnails(int first, int last);
    const QPixmap* ThumbnailFor(CNode* node) const;
    // True once the worker made the node's thumbnail or found it cannot be made.
    bool ThumbnailDone(CNode* node) const { return m_Thumbnails.count(node) != 0; }

    int RowCount() const { return m_nRowCount; }
    CNode* NodeAt(int row) const;
    CRootNode* Root() const { return m_pRoot; }
    int TreeItem() const { return m_nTreeItem; }
    CListCtrlPlus* ListView() const { return m_pList; }
    CThumbnailsCtrl* ThumbnailView() const { return m_pThumbnails; }
    CFileNodeModel* Model() const { return m_pModel; }
    CThumbnailWorker& Worker() { return m_Worker; }

signals:
    // A double click on a row: open the focused item (the page's command 1207).
    void openItemRequested();
    // Check states changed: the page refreshes its status line.
    void filesChecked();
    // The list header's box changed.
    void headerCheckStateChanged(int state);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Fits the report list's columns whenever its viewport changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Ticks made while the pane was hidden (in another tab) reach its rows and its box.
    void showEvent(QShowEvent* event) override;
    // A pane no longer shown (another tab, another page) has no thumbnails made.
    void hideEvent(QHideEvent* event) override;

private:
    // Replaces the rows with `rows` under the worker's lock and shows them.
    void Fill(std::vector<CNode*>&& rows, bool clearKeptFlags);
    // Gives the report list's Name column the width its viewport has to spare.
    void FitColumns();
    // Works out the header box's state again from the model's counts of shown states.
    void UpdateHeaderState();
    void TogglePathCheck(CNode* node);
    void ToggleTypeCheck(CNode* node);
    void ToggleSearchCheck(CNode* node);
    void AfterCheck();
    CNode* PathRoot() const;
    std::vector<CNode*> ShownRows() const;
    static void Refresh(const TreeLink& tree);
    void OnThumbnailReady(int row, CNode* node);
    void ClearThumbnails();
    void TrimThumbnails();

    std::vector<CNode*> m_Items;
    int m_nRowCount = 0;
    CFileNodeModel* m_pModel = nullptr;
    CListCtrlPlus* m_pList = nullptr;
    CThumbnailsCtrl* m_pThumbnails = nullptr;
    int m_nViewKind = kListView;
    int m_nResultTab = kPathTab;
    CRootNode* m_pRoot = nullptr;
    int m_nTreeItem = 0;
    TreeLink m_PathTree, m_TypeTree, m_SearchTree;
    CNode* m_pLastToggled = nullptr;
    uint8_t m_nForcedState = kNoForcedState;
    bool m_bPageMode = false;
    int m_nSearchPage = 0;
    int m_nLastSelection = 0;
    // The header box's state as last worked out (see HeaderCheckState).
    int m_nHeaderState = 0;
    // Pixmaps of the thumbnails made (a null pixmap: none could be made); UI thread only.
    std::unordered_map<CNode*, QPixmap> m_Thumbnails;
    CThumbnailWorker m_Worker;
};
