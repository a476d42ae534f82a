#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "disk/IDevice.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/model/CNode.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/model/CRootNode.h"
#include "engine/model/root_node_info.h"

// Helpers of the file pane's tests: records with every field, a tree view that counts its
// redraws, and waiting for the worker while the window's events run.
namespace panetest {

// FILETIME of a day in 2024 plus `seconds`.
inline uint64_t Time(uint64_t seconds) { return (13350000000ull + seconds) * 10000000ull; }

inline CNode* AddFatNode(CNode* parent, const std::string& name, uint16_t attributes, uint64_t size = 0,
                         uint64_t created = 0, uint64_t written = 0) {
    auto record = std::make_unique<CFATFileAttribute>();
    record->SetName(name.c_str());
    record->SetAttributes(attributes);
    record->SetSize(size);
    record->SetTimes(created, written, written);
    CNode* node = CreateNode();
    node->SetRecord(std::move(record));
    parent->AddChild(node);
    return node;
}

inline CNode* AddFatFile(CNode* parent, const std::string& name, uint64_t size, uint64_t created = 0,
                         uint64_t written = 0) {
    return AddFatNode(parent, name, iFileInformation::kAttrArchive, size, created, written);
}

inline CNode* AddFatFolder(CNode* parent, const std::string& name) {
    return AddFatNode(parent, name, iFileInformation::kAttrFolder);
}

// A carved file: a name and a size, no times.
inline CNode* AddCarvedFile(CNode* parent, const std::string& name, uint64_t size) {
    auto record = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
    record->AssignName(name.c_str());
    CRawFileInfo hit;
    hit.m_nFirstSector = 0;
    hit.m_nSize = size;
    record->SetFoundFile(hit);
    CNode* node = CreateNode();
    node->SetRecord(std::move(record));
    parent->AddChild(node);
    return node;
}

// A share of a device the test owns, which keeps nothing alive: the test joins the stopped
// thumbnail workers (CThumbnailWorker::JoinStoppedWorkers) before the device goes.
inline std::shared_ptr<IDevice> Unowned(IDevice* device) { return std::shared_ptr<IDevice>(std::shared_ptr<IDevice>(), device); }

inline CRootNode* MakeResultRoot() {
    CRootNode* root = AllocateRootNode();
    root->SetRecord(std::make_unique<root_node_info>("Result"));
    return root;
}

// A file tree beside the pane: counts how often its check images were redrawn.
class CountingTreeView : public ICheckImageView {
public:
    void RefreshCheckImages() override { ++refreshes; }
    int refreshes = 0;
};

// Runs the window's events until `done` holds or `timeout` passes; answers `done`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace panetest
