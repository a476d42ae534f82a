#pragma once
#include <QModelIndex>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/model/CRootNode.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/FileTreeModel.h"

class CTreeCtrlPlus;

// The left-hand pane of a result tab: the folders of the result ("Path"), its files grouped
// by type ("Type") or the search hits in pages of 200 ("Search"), each item with a
// three-state check box. Selecting an item fills the file pane of the same container;
// ticking a box changes check states through the result's check-state engine, after which
// every tree of the page shows the new states and filesChecked() is emitted for the status
// line and the panes.
//
// Which of the three views a tree shows is fixed by the last build (SetRootNode,
// BuildTypeTree or BuildSearchTree), and the tree acts by that view, whichever tab is on
// show. The by-type and search views are made of view nodes (group, category and page
// nodes) that the tree owns: files link to them, so ClearTree (or a rebuild) must run
// before the result tree is disposed of.
class CFileTreeCtrl : public QWidget, public ICheckImageView {
    Q_OBJECT
public:
    // Files per "Other Files" page of the by-type view (the first page holds one less).
    static constexpr uint32_t kOtherFilesPageSize = 400;

    explicit CFileTreeCtrl(QWidget* parent = nullptr);
    ~CFileTreeCtrl() override;

    // Builds the path view of a result tree.
    void SetRootNode(CRootNode* root);
    // Builds the by-type view of a result tree.
    void BuildTypeTree(CRootNode* root);
    // Builds the search view: the files whose names hold the text (byte for byte, case
    // sensitive). False, with an empty tree, when nothing matched.
    bool BuildSearchTree(CRootNode* root, const std::string& text);
    // Drops the items and the view nodes and forgets the result.
    void ClearTree();

    // Shows every shown item's current check state.
    void RefreshCheckImages() override;
    // The same, as the panes and the list header call it after a change of their own.
    void UpdateItemCheckImage() { RefreshCheckImages(); }

    // Selection and check toggles of an item, as the inner tree reports them.
    void OnItemSelected(const QModelIndex& index);
    void ToggleItemCheck(const QModelIndex& index);

    // The file pane that shows what is selected here; it is told this tree's view.
    void SetFileList(CFileNodeList* pane) {
        m_pFileList = pane;
        PaneSetTab();
    }
    CFileNodeList* GetFileList() const { return m_pFileList; }
    // The page's three trees, so that a tick here reaches the others.
    void SetViewTrees(CFileTreeCtrl* path, CFileTreeCtrl* type, CFileTreeCtrl* search);
    // This tree and its top node as a file pane links to it (the path view's result root,
    // the by-type view's "All Files" node, the search view's "Found Files" node); the page
    // hands the panes the links of its three trees after every build.
    CFileNodeList::TreeLink Link();

    ResultView View() const { return m_view; }
    CRootNode* GetRootNode() const { return m_pRoot; }
    // The by-type view's "All Files" node, or null.
    CNode* GetAllFilesNode() const { return m_pAllFiles; }
    // The search view's "Found Files" node, or null while there is no search result.
    CNode* GetSearchRoot() const { return m_pSearchRoot; }
    uint32_t GetSearchHitCount() const { return m_nHitCount; }

    CTreeCtrlPlus* Tree() const { return m_pTree; }
    FileTreeModel* Model() const { return m_pModel; }
    // The item of a node (shown at the top or below an item already shown), or invalid.
    QModelIndex IndexOf(CNode* node) const;

signals:
    // Check states changed through this tree (the page's status line and the panes follow).
    void filesChecked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Forgets the view nodes of the last build.
    void DropViewNodes();
    CNode* MakeViewNode(const std::string& name, const std::string& key, CNode* parent);
    void AddTypeViewFile(CNode* file, std::vector<CNode*>& categories);
    CNode* OtherFilesPage(uint32_t number);
    void Show(const std::vector<CNode*>& top, ResultView view, CNode* select);

    void TogglePathItemCheck(CNode* node);
    void ToggleTypeItemCheck(CNode* node);
    void ToggleSearchItemCheck(CNode* node);
    // Every tree of the page shows the new states; the pane repaints; filesChecked().
    void AfterCheckChange();
    CNode* PageSearchRoot() const;
    // What the file pane of this tree is told.
    void PaneSetTab();
    void PaneResetView();
    void PaneShowFolder(CNode* folder, int item);
    void PaneShowTypeGroup(CNode* group, int item);
    void PaneShowSearchPage(CNode* page, int item);
    void PaneChecksChanged();

    CTreeCtrlPlus* m_pTree = nullptr;
    FileTreeModel* m_pModel = nullptr;
    CRootNode* m_pRoot = nullptr;
    CFileNodeList* m_pFileList = nullptr;
    ResultView m_view = ResultView::kPath;
    CFileTreeCtrl* m_pPathTree = nullptr;
    CFileTreeCtrl* m_pTypeTree = nullptr;
    CFileTreeCtrl* m_pSearchTree = nullptr;

    // View nodes of the last by-type or search build, owned here.
    std::vector<std::unique_ptr<CNode>> m_viewNodes;
    CNode* m_pAllFiles = nullptr;
    CNode* m_pOtherFiles = nullptr;
    std::vector<CNode*> m_otherPages;  // "Other Files" pages by number - 1
    std::unordered_map<std::string, CNode*> m_groups;  // extension groups by their key
    uint32_t m_nOtherCount = 0;
    CNode* m_pSearchRoot = nullptr;
    uint32_t m_nHitCount = 0;
};
