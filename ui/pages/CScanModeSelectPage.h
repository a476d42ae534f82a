#pragma once
#include "ui/pages/CPagePlus.h"

// The first page: where the user chooses what to do. Its mode buttons and device
// listings are not built yet; the page shows the host's logo on white.
class CScanModeSelectPage : public CPagePlus {
public:
    explicit CScanModeSelectPage(QWidget* parent = nullptr);

    void DrawPage(QPainter& dc) override;
    // Drawn last by DrawPage; nothing by default.
    virtual void DrawPageExtras(QPainter& dc);
    void OnNext() override;
    void OnBack() override {}
    void OnEnterPage() override {}
    void RefreshFileList() override {}
    void ResetPage() override {}
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override {}
    int GetPageKind() const override { return kScanMode; }

    // The device listings of the two scan modes. Each ends by moving on from the current
    // page (its OnNext).
    virtual void ListLostFileDevices();
    virtual void ListLostPartitionDevices();
};
