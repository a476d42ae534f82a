#pragma once
#include <QString>

#include "ui/pages/CPagePlus.h"

// The page of the found files. Its trees, lists and recovery are not built yet.
class CFileFoundPage : public CPagePlus {
public:
    explicit CFileFoundPage(QWidget* parent = nullptr);

    void OnNext() override {}
    void OnBack() override;
    void OnEnterPage() override {}
    void RefreshFileList() override {}
    void ResetPage() override {}
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override;
    int GetPageKind() const override { return kFileFound; }

    // The line the host draws under the page: what was found and what is ticked.
    virtual QString StatusText() const { return QString(); }
};
