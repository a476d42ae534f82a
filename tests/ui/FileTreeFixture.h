#pragma once
#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "engine/model/CheckInvariants.h"
#include "engine/model/ResultViews.h"
#include "ui/controls/CFileTreeCtrl.h"
#include "ui/controls/CTreeCtrlPlus.h"

// The three file trees of a result page over one result tree, linked as the page links
// them, with what the check-state invariant checker needs to look at the views they built.
struct ThreeTrees {
    explicit ThreeTrees(CRootNode* root) {
        for (CFileTreeCtrl* tree : {&path, &type, &search}) {
            tree->SetViewTrees(&path, &type, &search);
            tree->Tree()->InitStateImages();
            tree->resize(320, 600);
            tree->show();
        }
        path.SetRootNode(root);
        type.BuildTypeTree(root);
    }

    CFileTreeCtrl path, type, search;
};

// The item labels below an item (the top level for an invalid index), in row order.
inline std::vector<std::string> Labels(QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out.push_back(model.index(row, 0, parent).data().toString().toStdString());
    return out;
}

// The child of `parent` labelled `label`, or an invalid index.
inline QModelIndex Child(QAbstractItemModel& model, const QModelIndex& parent, const std::string& label) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString().toStdString() == label) return index;
    }
    return QModelIndex();
}

// Tells the invariant checker about the by-type and search views the trees built.
inline void AdoptViews(ResultViews& v, ThreeTrees& trees) {
    v.allFiles = trees.type.GetAllFilesNode();
    v.typeCategories.clear();
    v.typeGroups.clear();
    v.typePages.clear();
    if (v.allFiles != nullptr) {
        for (CNode* c = v.allFiles->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            v.typeCategories.push_back(c);
            const bool other = NodeKey(c) == kOtherFilesKey;
            for (CNode* g = c->GetFirstChild(); g != nullptr; g = g->GetNextSibling())
                (other ? v.typePages : v.typeGroups).push_back(g);
        }
    }
    v.searchRoot = trees.search.GetSearchRoot();
    v.searchPages.clear();
    v.searchHits.clear();
    if (v.searchRoot != nullptr) {
        std::vector<CNode*> pages;
        for (CNode* p = v.searchRoot->GetFirstChild(); p != nullptr; p = p->GetNextSibling()) pages.insert(pages.begin(), p);
        v.searchPages = pages;
        for (CNode* f : v.files)
            if (f->GetRecord()->IsInSearchResult() != 0) v.searchHits.push_back(f);
    }
}

// A click on an item's check box.
inline void ClickBox(CFileTreeCtrl& tree, const QModelIndex& index) {
    tree.Tree()->scrollTo(index);
    QTest::mouseClick(tree.Tree()->viewport(), Qt::LeftButton, {}, tree.Tree()->CheckBoxRect(index).center());
}
