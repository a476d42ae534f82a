#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QObject>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/DiskEnumeration.h"
#include "platform/DiskCatalog.h"
#include "support/GatedDevice.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/DeviceListItemInfo.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CPagePlus.h"
#include "ui/pages/CSearchDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

// What the tests of the scanning pages share around the window they drive.

// Makes an empty folder `name`_<pid> under the temporary folder, whose "states" subfolder
// takes the saved scans.
inline std::filesystem::path MakeTestStateFolder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "states");
    SetStateFolder((folder / "states").string() + "/");
    return folder;
}

// The devices of the test are gone: nothing may point at them.
inline void ForgetTestDevices() {
    CDataBase* db = CDataBase::GetInstance();
    db->m_pCurrentDevice = nullptr;
    db->m_pSelection = nullptr;
    db->m_strCurrentDeviceName.clear();
}

// The window's clock reads 14 December 2026, `hour`:`minute`.
inline void SetLocalTime(int hour, int minute) {
    ui::Hooks().localTime = [hour, minute] {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = hour;
        t.tm_min = minute;
        return t;
    };
}

// Once the worker stands at `gate` (anything with the `waiting` and `open` of a GatedDevice),
// runs `act` and opens the gate.
template <class Gate>
void ActAtGate(QTimer& probe, Gate& gate, std::function<void()> act) {
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&probe, &gate, act] {
        if (!gate.waiting.load()) return;
        probe.stop();
        act();
        gate.open = 1;
    });
    probe.start();
}

// Shows the device list of `host` in scan mode `mode` with `row` alone on it, selected, as
// the user leaves it before pressing Scan (or Resume). A background save may still be
// reading the scan mode: it is written only when it changes.
inline void ShowDeviceRow(Cpage& host, int mode, const DeviceListItemInfo& row) {
    CDataBase* db = CDataBase::GetInstance();
    if (db->m_nScanSource != mode) db->m_nScanSource = mode;
    CPartitionListCtrl* list = host.PartitionList();
    list->DeleteAllRows();
    list->AddDevice(row);
    list->SelectRow(0);
    host.ShowPage(CPagePlus::kDeviceList);
}

// Writes a fixture image out as a file, registers it as the only physical drive and lists
// the machine's disks and volumes from it.
class RegisteredImage {
public:
    // `fixture` is a gzip image under tests/engine/ (e.g. "fat/fixtures/mbr").
    RegisteredImage(const std::string& fixture, const std::filesystem::path& folder, uint32_t sectorSize) {
        std::vector<uint8_t> bytes;
        gzFile in = gzopen((std::string(OPR_TEST_DATA_DIR) + "/engine/" + fixture + ".img.gz").c_str(), "rb");
        EXPECT_NE(in, nullptr) << fixture;
        uint8_t buffer[1 << 16];
        int n = 0;
        while (in != nullptr && (n = gzread(in, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        if (in != nullptr) gzclose(in);
        path = folder / (std::filesystem::path(fixture).filename().string() + ".img");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::RegisterImage(path.string(), sectorSize);
        ClearDeviceLists();
        EnumeratePhysicalDisks();
        EnumerateVolumes();
    }
    ~RegisteredImage() {
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
    }
    std::filesystem::path path;
};

// Once the scan stands at the gate of `device`, presses Pause on the scan panel of `page` and
// opens the gate.
inline void PauseAtGate(QTimer& probe, GatedDevice& device, CDeviceListPage& page) {
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&probe, &device, &page] {
        if (!device.waiting.load() || page.SearchPanel() == nullptr) return;
        probe.stop();
        page.SearchPanel()->PauseButton()->click();
        device.open = 1;
    });
    probe.start();
}
