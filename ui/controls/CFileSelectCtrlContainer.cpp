/*
 * Places a tab's file tree and file pane side by side in one splitter, links the tree to this pane
 * so that selecting an item fills it, and fixes the tree column's width and drag limits.
 */
#include "ui/controls/CFileSelectCtrlContainer.h"

#include <QResizeEvent>

#include "ui/controls/CExSplitterWnd.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CFileTreeCtrl.h"

CFileSelectCtrlContainer::CFileSelectCtrlContainer(QWidget* parent) : QWidget(parent) {
    m_pSplitter = new CExSplitterWnd(this);
    m_pTree = new CFileTreeCtrl(m_pSplitter);
    m_pFileList = new CFileNodeList(m_pSplitter);
    m_pSplitter->addWidget(m_pTree);
    m_pSplitter->addWidget(m_pFileList);
    // Until the page links its three trees, the pane knows the tree beside it.
    m_pTree->SetFileList(m_pFileList);
    // The pane gets only this tree's link; the other two stay empty until the page supplies all
    // three.
    m_pFileList->SetTrees(m_pTree->Link(), {}, {});
    m_pSplitter->SetFixedPane(CExSplitterWnd::kFixedColumn, 0, kTreeWidth, kTreeMinWidth, kTreeMaxWidth);
}

void CFileSelectCtrlContainer::resizeEvent(QResizeEvent* event) {
    // The splitter fills the whole widget, which has no layout.
    m_pSplitter->setGeometry(0, 0, event->size().width(), event->size().height());
}

void CFileSelectCtrlContainer::ShowThumbnailView() { m_pFileList->ShowThumbnailView(); }

void CFileSelectCtrlContainer::ShowListView() { m_pFileList->ShowListView(); }
