#include "ui/pages/CLoadFileDlg.h"

#include <QWidget>
#include <mutex>

#include "engine/recover/CRecoverFileJob.h"

namespace {
std::mutex& PreviewLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

CLoadFileDlg::CLoadFileDlg(IDevice* device, CNode* node, std::string targetPath, QWidget* parent)
    : m_pDevice(device), m_pNode(node), m_strTargetPath(std::move(targetPath)), m_pParent(parent) {}

int CLoadFileDlg::DoModal() {
    std::lock_guard<std::mutex> guard(PreviewLock());
    QWidget* main = m_pParent ? m_pParent->window() : nullptr;
    if (main) main->setEnabled(false);
    // The copy runs on a worker while this thread keeps pumping its events.
    const int written = RecoverFileToFolder(m_pDevice, m_pNode, m_strTargetPath, 1);
    if (main) main->setEnabled(true);
    return written == 1 ? 1 : 2;
}
