#include "ui/controls/CFileSelectCtrlContainer.h"

#include <QResizeEvent>

#include "ui/controls/CExSplitterWnd.h"
#include "ui/controls/CFileTreeCtrl.h"

CFileSelectCtrlContainer::CFileSelectCtrlContainer(QWidget* parent) : QWidget(parent) {
    m_pSplitter = new CExSplitterWnd(this);
    m_pTree = new CFileTreeCtrl(m_pSplitter);
    m_pPaneWidget = new QWidget(m_pSplitter);
    m_pSplitter->addWidget(m_pTree);
    m_pSplitter->addWidget(m_pPaneWidget);
    m_pTree->SetFileList(m_pFileList);
    m_pSplitter->SetFixedPane(CExSplitterWnd::kFixedColumn, 0, kTreeWidth, kTreeMinWidth, kTreeMaxWidth);
}

void CFileSelectCtrlContainer::resizeEvent(QResizeEvent* event) {
    m_pSplitter->setGeometry(0, 0, event->size().width(), event->size().height());
}

void CFileSelectCtrlContainer::ShowThumbnailView() {}

void CFileSelectCtrlContainer::ShowListView() {}
