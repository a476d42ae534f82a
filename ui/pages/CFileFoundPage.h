#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/model/NodeTree.h"
#include "ui/pages/CPagePlus.h"

class CFileNodeList;
class CFileSelectCtrlContainer;
class CFileTreeCtrl;
class CNode;
class CRecoveringDlg;
class CRootNode;
class CSearchDlg;
class CTabCtrlPlus;
class IDevice;
struct PreviewFile;

// The page of the found files: one result tree, owned from the moment a page hands it over
// until the page is reset, shown in the "Path", "Type" and "Search" tabs, each a file tree
// beside a file pane. It keeps the status line the host paints, gates and prepares the
// preview of single files, recovers the ticked files into a folder the user picks, and on
// Back discards the result.
class CFileFoundPage : public CPagePlus {
public:
    // Files larger than this are not copied for a preview (40 MiB; that size itself is).
    static constexpr uint64_t kPreviewSizeLimit = 0x2800000;
    static constexpr const char* kFailureError = "res//failure_error.bmp";
    static constexpr const char* kFailureEncrypted = "res//failure_encrypted.bmp";
    static constexpr const char* kPreviewFailure = "res//preview_failure.bmp";
    enum Tab { kPathTab = 0, kTypeTab = 1, kSearchTab = 2 };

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
    // Under the scan strip of a suspended scan, a line across the page.
    void DrawPage(QPainter& dc) override;

    // The line the host draws under the page: what was found and what is ticked.
    QString StatusText() const { return m_strStatus; }
    QString SelectedText() const { return m_strSelected; }
    uint64_t SelectedBytes() const { return m_nSelectedBytes; }
    // After a check change: the status line from the root's statistics.
    void UpdateStatusText();

    // The tab strip's search: the files whose names hold the text, in the "Search" tab.
    void SearchFiles(const QString& text);
    // A change of tab: the pane of that tab becomes the current one.
    void OnSwitchView();
    // The tab strip's preview button: previews the focused file of the current pane.
    void PreviewFocusedFile();
    // A double click in a pane: previews a file, opens a folder.
    void OnOpenItem();
    // Copies the previous (0) or next (1) file of the current pane, or the current node (2),
    // for the preview; the preview path, name and neighbour flags then say what to show.
    void PrepareFilePreview(int direction);
    // Sets the failure image when `node` cannot be previewed; true when it can.
    bool CheckPreviewable(CNode* node);
    // The focused node of the current pane, or null.
    CNode* GetFocusedItem();

    const std::string& FailureImage() const { return m_strFailureImage; }
    const std::string& PreviewPath() const { return m_strPreviewPath; }
    const std::string& PreviewName() const { return m_strPreviewName; }
    // Whether the last copy for the preview ended because the disk stopped responding.
    bool PreviewDiskStopped() const { return m_bPreviewDiskStopped; }
    bool HasPreviousFile() const { return m_bHasPrevious != 0; }
    bool HasNextFile() const { return m_bHasNext != 0; }
    // Every preview dialog the page opens is shown to this hook first when it is set
    // (tests look at it and close it); the dialog then runs modally as usual.
    void SetPreviewHook(std::function<void(class CFilePreViewDlg&)> hook) { m_previewHook = std::move(hook); }

    CTabCtrlPlus* TabStrip() const { return m_pTab; }
    CFileTreeCtrl* Tree(int tab) const { return m_trees[size_t(tab)]; }
    CFileNodeList* Pane(int tab) const { return m_panes[size_t(tab)]; }
    CFileNodeList* CurrentPane() const { return m_pFileList; }
    CRecoveringDlg* RecoveryPanel() const { return m_pRecovering; }
    // The strip of a suspended scan above the tabs, or null.
    CSearchDlg* ScanStrip() const { return m_pSearchStrip; }

private:
    // True when the result shown was listed while the disk did not answer and this scan was
    // saved before: the earlier save, which holds every partition opened, is not written over.
    bool KeepsTheEarlierSave() const;
    void CreateResultViews();
    // Hands every pane the top nodes of the three trees after a build.
    void LinkPanesToTrees();
    // Asks where to recover to; "" when the user cancelled or refused the scanned disk.
    std::string AskTargetFolder(bool& allowScannedDisk);
    void RunRecovery(const std::string& target, bool allowScannedDisk);
    // Tells the user when the files could not all be written, or were written with zeros
    // where the disk could not be read.
    static void ShowRecoveryFailure(const struct RecoverFolderResult& outcome);
    // Frees the result tree once nothing reads it any more: the background save, the
    // thumbnail workers, the trees' view nodes.
    void ReleaseRoot();
    void RemovePreviewCopy();
    // The current device with a share that keeps it alive while a thumbnail worker reads it
    // (the device-list page holds what it chose); no share without that page.
    std::shared_ptr<IDevice> ShareCurrentDevice() const;
    void PlaceRecoveryPanel();
    void DestroyScanStrip();
    PreviewFile CurrentPreview() const;
    // The file the preview dialog reads: the preview path, a failure picture taken from the
    // program's res folder or, where there is none, from the program's own copy.
    std::string ShownPreviewPath() const;
    void ExpandToNode(CNode* node);

    ResultTreePtr m_pRoot;
    CTabCtrlPlus* m_pTab = nullptr;
    std::array<CFileSelectCtrlContainer*, 3> m_containers{};
    std::array<CFileTreeCtrl*, 3> m_trees{};
    std::array<CFileNodeList*, 3> m_panes{};
    CFileNodeList* m_pFileList = nullptr;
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
    bool m_bPreviewDiskStopped = false;
    std::string m_strPreviewCopy;  // the copy in the private temporary folder, "" when none
    std::function<void(class CFilePreViewDlg&)> m_previewHook;
    CRecoveringDlg* m_pRecovering = nullptr;
    CSearchDlg* m_pSearchStrip = nullptr;
};
