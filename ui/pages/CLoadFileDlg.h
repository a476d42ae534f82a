#pragma once
#include <string>

class CNode;
class IDevice;
class QWidget;

// Copies one found file to a path before it is previewed, with the main window disabled
// meanwhile. Each dialog copies once at a time: asked again while its copy runs (from an
// event the copy's wait handles), it refuses at once instead of waiting for itself. Other
// dialogs are not held up; writes of the same found file or path wait for each other in
// the recovery writer.
class CLoadFileDlg {
public:
    CLoadFileDlg(IDevice* device, CNode* node, std::string targetPath, QWidget* parent);
    // 1 when the file was written, 2 when not. The main window is enabled again once the
    // last copy that disabled it has ended.
    int DoModal();

private:
    IDevice* m_pDevice;
    CNode* m_pNode;
    std::string m_strTargetPath;
    QWidget* m_pParent;
    bool m_bCopying = false;
};
