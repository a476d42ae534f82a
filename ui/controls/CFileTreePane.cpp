// What a file tree tells the file pane of its container.
#include "ui/controls/CFileTreeCtrl.h"

void CFileTreeCtrl::PaneResetView() {}
void CFileTreeCtrl::PaneShowFolder(CNode*) {}
void CFileTreeCtrl::PaneShowTypeGroup(CNode*) {}
void CFileTreeCtrl::PaneShowSearchPage(CNode*) {}
void CFileTreeCtrl::PaneChecksChanged(CNode*) {}
