#pragma once
#include "ui/pages/CPagePlus.h"

// The page of the lost partitions a whole-disk scan found. Its list and panels are not
// built yet.
class CSelectPartitionPage : public CPagePlus {
public:
    explicit CSelectPartitionPage(QWidget* parent = nullptr);

    void OnNext() override {}
    void OnBack() override;
    void OnEnterPage() override {}
    void RefreshFileList() override {}
    void ResetPage() override {}
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override;
    int GetPageKind() const override { return kSelectPartition; }
};
