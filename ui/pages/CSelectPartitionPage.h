#pragma once
#include "ui/pages/CPagePlus.h"

class CRawFileInfoList;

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

    // Lists the partitions a lost-partition search found.
    virtual void ListFoundPartitions() {}
    // Empties the list of found partitions before a new search.
    virtual void ClearPartitionRows() {}
    // The carved hits of the device-list page's scan; not owned.
    void SetRawFileInfoList(CRawFileInfoList* hits) { m_pScanHits = hits; }
    CRawFileInfoList* GetRawFileInfoList() const { return m_pScanHits; }

private:
    CRawFileInfoList* m_pScanHits = nullptr;
};
