#include "ui/pages/CLoadFileDlg.h"

#include <QPointer>
#include <QWidget>

#include "disk/IDevice.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CRecoverFileJob.h"
#include "platform/MessagePump.h"

CLoadFileDlg::CLoadFileDlg(IDevice* device, CNode* node, std::string targetPath, QWidget* parent)
    : m_pDevice(device), m_pNode(node), m_strTargetPath(std::move(targetPath)), m_pParent(parent) {}

int CLoadFileDlg::DoModal() {
    // The copy below keeps this thread's events flowing, so this dialog can be asked again
    // before it has ended; a lock held across that wait would be taken twice by one thread.
    if (m_bCopying) return kNotCopied;
    m_bCopying = true;
    QPointer<QWidget> main = m_pParent ? m_pParent->window() : nullptr;
    // A copy started while another one runs leaves the window as that one found it.
    const bool wasEnabled = main && main->isEnabled();
    if (main) main->setEnabled(false);
    // The user asked for this file: a disk that stopped responding may answer again. Finding
    // it again may wait for the system, so it runs on a worker while this thread pumps.
    if (m_pDevice != nullptr) platform::RunWhilePumping([device = m_pDevice] { device->Reconnect(); });
    // The copy runs on a worker while this thread keeps pumping its events.
    int writerResult = CFileRecoverWriter::kFailed;
    const int written = RecoverFileToFolder(m_pDevice, m_pNode, m_strTargetPath, 1, &writerResult);
    if (main && wasEnabled) main->setEnabled(true);
    m_bCopying = false;
    if (written == 1) return kCopied;
    return writerResult == CFileRecoverWriter::kDeviceStopped ? kDiskStopped : kNotCopied;
}
