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
    enum Result { kCopied = 1, kNotCopied = 2, kDiskStopped = 3 };

    CLoadFileDlg(IDevice* device, CNode* node, std::string targetPath, QWidget* parent);
    // kCopied when the file was written, kDiskStopped when the disk stopped responding during
    // the copy (the copy holds only part of the file), kNotCopied otherwise. A disk that
    // stopped responding before is asked again. The main window is enabled again once the
    // last copy that disabled it has ended.
    int DoModal();

private:
    IDevice* m_pDevice;
    CNode* m_pNode;
    std::string m_strTargetPath;
    QWidget* m_pParent;
    bool m_bCopying = false;
};
