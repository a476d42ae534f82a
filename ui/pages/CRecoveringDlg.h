#pragma once
#include <QBrush>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/IFileRecoverCallback.h"

class CButtonEx;
class CProgressBar;
class CRecoveringDlg;
class CRootNode;
class IDevice;

// The recovery job's callback: every call goes to the panel. It lives on the stack of
// StartRecovery and is called on the recovery worker.
class CFileRecoverCallback : public IFileRecoverCallback {
public:
    explicit CFileRecoverCallback(CRecoveringDlg* panel) : m_pPanel(panel) {}
    ~CFileRecoverCallback() = default;

    int Begin(int fileCount, uint64_t totalBytes) override;
    int FilesDone(int files) override;
    int BytesDone(uint64_t bytes) override;
    int SubtractBytes(int bytes) override;
    int SetCurrentFile(const char* name) override;
    int Poll() override;

private:
    CRecoveringDlg* m_pPanel;
};

// The strip the found-files page shows while ticked files are recovered: a bar that moves
// as bytes are written and a Cancel button that, once confirmed, stops the job after the
// device read in progress. What was written stays on disk.
class CRecoveringDlg : public QWidget {
public:
    static constexpr int kCancelButtonId = 1018;
    static constexpr int kProgressBarId = 1000;

    explicit CRecoveringDlg(QWidget* parent = nullptr);
    ~CRecoveringDlg() override;

    // `allowScannedDisk`: the user agreed to write onto the disk being scanned.
    void SetRecoveryJob(CRootNode* root, IDevice* device, const std::string& targetFolder,
                        bool allowScannedDisk = false);
    // Runs the whole job on a worker while this thread keeps the window alive; returns when
    // it has ended or was cancelled, with 1.
    int StartRecovery();

    // Whether a job ran (the root was ticked), and what it came to.
    bool JobRan() const { return m_bJobRan; }
    const RecoverFolderResult& Outcome() const { return m_Outcome; }
    // The "Recovered Files" folders that finished jobs made.
    const std::vector<std::string>& CreatedFolders() const { return m_CreatedFolders; }
    bool IsCancelled() const { return m_bCancel.load() != 0; }
    CProgressBar* Bar() const { return m_pBar; }
    CButtonEx* CancelButton() const { return m_pCancel; }
    std::string CurrentFile() const;
    int FilesDone() const { return m_nFilesDone.load(); }
    uint64_t BytesDone() const { return m_nBytesDone.load(); }

    // The job's reports (worker thread). Each answers -1 once the user has cancelled.
    int OnRecoveryBegin(int fileCount, uint64_t totalBytes);
    int OnFilesDone(int files);
    int OnBytesWritten(uint64_t bytes);
    int OnBytesSkipped(int bytes);
    int OnCurrentFile(const char* name);
    int CancelAnswer() const { return m_bCancel.load() ? -1 : 0; }

    // The Cancel button and closing ask before cancelling; OnCancel is the dialog's own
    // cancel command, which asks the same.
    void OnCancelButton();
    void OnCancel();
    // Cancels without asking: the program is closing.
    void RequestCancel() { m_bCancel = 1; }
    // Moves the bar to the bytes done.
    void RefreshProgress();

    // The bar's range and position for a job of `total` bytes of which `done` are written:
    // bytes below 1 GiB, whole MiB from 1 GiB on, 0..1 at 1 for an empty job.
    static int BarRange(uint64_t total);
    static int BarPosition(uint64_t total, uint64_t done);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool ConfirmCancel(const char* cancellingText);
    void ShowHostButtons(bool show);
    // When more than a second passed since the last refresh, refreshes now.
    void RefreshIfDue();
    void OnTimer();

    CRootNode* m_pRoot = nullptr;
    IDevice* m_pDevice = nullptr;
    std::string m_strTargetFolder;
    bool m_bAllowScannedDisk = false;
    std::atomic<int> m_nFileCount{0};
    std::atomic<int> m_nFilesDone{0};
    std::atomic<uint64_t> m_nTotalBytes{0};
    std::atomic<uint64_t> m_nBytesDone{0};
    std::atomic<int> m_bCancel{0};
    std::atomic<uint32_t> m_nStartTick{0};
    std::atomic<uint32_t> m_nLastRefreshTick{0};
    std::string m_strCurrentFile;  // written by the worker, read by the window
    mutable std::mutex m_fileLock;
    std::vector<std::string> m_CreatedFolders;
    bool m_bJobRan = false;
    RecoverFolderResult m_Outcome;
    CProgressBar* m_pBar;
    CButtonEx* m_pCancel;
    QBrush m_brush{Qt::white};
    QTimer m_timer;
};
