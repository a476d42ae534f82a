#pragma once
#include <string>

#include "ui/pages/CPagePlus.h"

// The page that lists the disks, partitions or saved scans of the scan mode. Its list
// and the scan it starts are not built yet.
class CDeviceListPage : public CPagePlus {
public:
    explicit CDeviceListPage(QWidget* parent = nullptr);

    void OnNext() override {}
    void OnBack() override;
    void OnEnterPage() override;
    // The host's device list at (0, 30), the page's width and its height less 31.
    void RepositionControls() override;
    void RefreshFileList() override {}
    void ResetPage() override {}
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override {}
    int GetPageKind() const override { return kDeviceList; }

    // Continues a suspended scan from its saved block, on this page.
    virtual void ResumeSearch();
    // The scan-state file of the selected saved-scan row; false when no row is selected.
    virtual bool GetSelectedStatePath(std::string& path) const;
    virtual void RemoveSelectedRow() {}
};
