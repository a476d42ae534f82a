#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/NodeTree.h"
#include "ui/pages/CPagePlus.h"

class CNode;
class CRecoveringDlg;
class CRootNode;

// The page of the found files: one result tree, owned from the moment a page hands it over
// until the page is reset, shown in the "Path", "Type" and "Search" tabs. It keeps the
// status line the host paints, gates and prepares the preview of single files, recovers the
// ticked files into a folder the user picks, and on Back discards the result.
class CFileFoundPage : public CPagePlus {
public:
    // Files larger than this are not copied for a preview (40 MiB; that size itself is).
    static constexpr uint64_t kPreviewSizeLimit = 0x2800000;
    static constexpr const char* kFailureError = "res//failure_error.bmp";
    static constexpr const char* kFailureEncrypted = "res//failure_encrypted.bmp";
    static constexpr const char* kPreviewFailure = "res//preview_failure.bmp";

    explicit CFileFoundPage(QWidget* parent = nullptr);
    ~CFileFoundPage() override;

    // A new result root whose record is a folder named `name`, or after the device being
    // worked on when none is given.
    static CRootNode* CreateRootNode(const char* name = nullptr);

    // Takes the result tree over (a tree shown before is released first).
    void SetResultRoot(CRootNode* root);
    CRootNode* GetResultRoot() const { return m_pRoot.get(); }

    void OnNext() override;
    void OnBack() override;
    void OnEnterPage() override;
    void RefreshFileList() override;
    void ResetPage() override;
    bool SavePageState(IRSData& stream, iCallback* callback) override;
    bool LoadPageState(IRSData& stream, iCallback* callback) override;
    void ShowOwnPage() override;
    int GetPageKind() const override { return kFileFound; }
    void RepositionControls() override;
    void StopWork() override;

    // The line the host draws under the page: what was found and what is ticked.
    QString StatusText() const { return m_strStatus; }
    QString SelectedText() const { return m_strSelected; }
    uint64_t SelectedBytes() const { return m_nSelectedBytes; }
    // After a check change: the status line from the root's statistics.
    void UpdateStatusText();

    // Sets the failure image when `node` cannot be previewed; true when it can.
    bool CheckPreviewable(CNode* node);
    const std::string& FailureImage() const { return m_strFailureImage; }
    const std::string& PreviewPath() const { return m_strPreviewPath; }
    const std::string& PreviewName() const { return m_strPreviewName; }

    CRecoveringDlg* RecoveryPanel() const { return m_pRecovering; }

    // Under the scan strip of a suspended scan, a line across the page.
    void DrawPage(QPainter& dc) override;

private:
    // Asks where to recover to; "" when the user cancelled or refused the scanned disk.
    std::string AskTargetFolder(bool& allowScannedDisk);
    void RunRecovery(const std::string& target, bool allowScannedDisk);
    void ShowRecoveryFailure(int jobResult);
    // Frees the result tree once nothing reads it any more.
    void ReleaseRoot();
    void PlaceRecoveryPanel();

    ResultTreePtr m_pRoot;
    QString m_strStatus;
    QString m_strSelected;
    uint64_t m_nSelectedBytes = 0;
    // Preview state.
    CNode* m_pCurrentNode = nullptr;
    int m_nCurrentIndex = -1;
    int m_bHasPrevious = 1;
    int m_bHasNext = 1;
    std::string m_strPreviewPath;
    std::string m_strPreviewName;
    std::string m_strFailureImage;
    CRecoveringDlg* m_pRecovering = nullptr;
};
