#pragma once
#include <string>

class CNode;
class IDevice;
class QWidget;

// Copies one found file to a path before it is previewed, with the main window disabled
// meanwhile. One copy at a time, whichever window asks.
class CLoadFileDlg {
public:
    CLoadFileDlg(IDevice* device, CNode* node, std::string targetPath, QWidget* parent);
    // 1 when the file was written, 2 when not. The main window is enabled again either way.
    int DoModal();

private:
    IDevice* m_pDevice;
    CNode* m_pNode;
    std::string m_strTargetPath;
    QWidget* m_pParent;
};
