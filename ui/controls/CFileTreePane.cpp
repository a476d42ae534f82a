// What a file tree tells the file pane of its container.
#include <QAbstractItemView>

#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileNodeModel.h"
#include "ui/controls/CFileTreeCtrl.h"

// The top node of the current view is null while that view has not been built.
CFileNodeList::TreeLink CFileTreeCtrl::Link() {
    CNode* top = nullptr;
    switch (m_view) {
        case ResultView::kPath: top = m_pRoot; break;
        case ResultView::kType: top = m_pAllFiles; break;
        case ResultView::kSearch: top = m_pSearchRoot; break;
    }
    return {this, top};
}

void CFileTreeCtrl::PaneSetTab() {
    // The view's enum value is passed as the pane's tab number.
    if (m_pFileList != nullptr) m_pFileList->SetResultTab(int(m_view));
}

void CFileTreeCtrl::PaneResetView() {
    // Each of these calls does nothing while no pane is attached.
    if (m_pFileList != nullptr) m_pFileList->ResetView();
}

void CFileTreeCtrl::PaneShowFolder(CNode* folder, int item) {
    if (m_pFileList != nullptr) m_pFileList->ShowFolderOf(m_pRoot, folder, item);
}

void CFileTreeCtrl::PaneShowTypeGroup(CNode* group, int item) {
    if (m_pFileList != nullptr) m_pFileList->ShowTypeGroupOf(m_pRoot, group, item);
}

void CFileTreeCtrl::PaneShowSearchPage(CNode* page, int item) {
    if (m_pFileList != nullptr) m_pFileList->ShowSearchPage(m_pRoot, page, item);
}

void CFileTreeCtrl::PaneChecksChanged() {
    if (m_pFileList == nullptr) return;
    // The pane's rows take their new states; its header box follows them.
    m_pFileList->Model()->RefreshCheckStates();
    // Only the current view's viewport repaints; a pane without a current view is skipped.
    if (QAbstractItemView* view = m_pFileList->GetCurrentView()) view->viewport()->update();
}
