#pragma once
#include <QString>
#include <memory>

#include "ui/pages/CPagePlus.h"

class CRootNode;

// The page of the found files. Its trees, lists and recovery are not built yet.
class CFileFoundPage : public CPagePlus {
public:
    explicit CFileFoundPage(QWidget* parent = nullptr);
    ~CFileFoundPage() override;

    // A new result root whose record is a folder named `name`, or after the device being
    // worked on when none is given.
    static CRootNode* CreateRootNode(const char* name = nullptr);
    // Takes the result tree over (a tree shown before is released first).
    void SetResultRoot(CRootNode* root);
    CRootNode* GetResultRoot() const { return m_pRoot.get(); }

    void OnNext() override {}
    void OnBack() override;
    void OnEnterPage() override {}
    void RefreshFileList() override {}
    void ResetPage() override;
    bool SavePageState(IRSData&, iCallback*) override { return true; }
    bool LoadPageState(IRSData&, iCallback*) override { return true; }
    void ShowOwnPage() override;
    int GetPageKind() const override { return kFileFound; }

    // The line the host draws under the page: what was found and what is ticked.
    virtual QString StatusText() const { return QString(); }

private:
    std::unique_ptr<CRootNode> m_pRoot;
};
