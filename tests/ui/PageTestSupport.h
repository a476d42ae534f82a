#pragma once
#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <string>

#include "disk/CDataBase.h"
#include "support/GatedDevice.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CSearchDlg.h"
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
