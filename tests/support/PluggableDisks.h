#pragma once
// A made-up machine for the disk catalog: a sysfs block folder and a device folder in a
// temporary folder, where image files stand as USB disks that a test takes out and plugs back
// in, under the same kernel name or another, as a card in its reader or a USB disk comes back
// as a new device; a disk of the real machine may stand among them. The catalog reads this machine (and no registered image) while the object
// lives. A disk taken out leaves the handles opened on it reading what they read; a test
// makes such a handle fail for good by opening the disk behind a FaultyDisk that it pulls
// (OpenBehindFaultyDisk) and never plugs back in. A drive that stops answering is waited for
// on a test clock (TestAnswerClock), without sleeping.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/CDevice.h"
#include "platform/DiskCatalog.h"
#include "platform/FaultyDisk.h"
#include "support/TestAnswerClock.h"

class PluggableDisks {
public:
    // What a disk says about itself.
    struct Description {
        std::string vendor = "Generic";
        std::string model = "Card Reader";
        std::string serial;
    };

    PluggableDisks() {
        char name[] = "/tmp/opr-machine-XXXXXX";
        if (::mkdtemp(name) == nullptr) return;
        root_ = name;
        std::filesystem::create_directories(root_ / "block");
        std::filesystem::create_directories(root_ / "dev");
        platform::DiskCatalog::ClearImages();
        platform::DiskCatalog::SetSysfsBlockRoot((root_ / "block").string());
        platform::DiskCatalog::SetDeviceRoot((root_ / "dev").string());
    }
    ~PluggableDisks() {
        platform::DiskCatalog::SetDriveWrapper(nullptr);
        platform::DiskCatalog::SetSysfsBlockRoot("/sys/block");
        platform::DiskCatalog::SetDeviceRoot("/dev");
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    PluggableDisks(const PluggableDisks&) = delete;
    PluggableDisks& operator=(const PluggableDisks&) = delete;

    bool Ready() const { return !root_.empty(); }

    // Plugs `image` in as disk `name` (a kernel name such as "sdb") on a USB bus.
    void Plug(const std::string& name, const std::string& image, const Description& description) {
        namespace fs = std::filesystem;
        const fs::path device = root_ / "devices/usb1/1-1/host6/target6:0:0" / name;
        const fs::path block = device / "block" / name;
        fs::create_directories(block / "device");
        Write(block / "size", std::to_string(fs::file_size(image) / 512));
        Write(block / "device/vendor", description.vendor);
        Write(block / "device/model", description.model);
        Write(block / "device/serial", description.serial);
        std::error_code ignored;
        fs::remove(root_ / "block" / name, ignored);
        fs::create_directory_symlink(block, root_ / "block" / name);
        fs::remove(root_ / "dev" / name, ignored);
        std::error_code linked;
        fs::create_hard_link(image, root_ / "dev" / name, linked);
        if (linked) fs::copy_file(image, root_ / "dev" / name);
    }
    // Puts the real machine's disk `name` (a loop device the test attached) into this machine
    // as it is, its sysfs folder and its device node, among the image disks.
    void LinkMachineDisk(const std::string& name) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path sysfs = fs::canonical(fs::path("/sys/block") / name, error);
        if (error) return;
        fs::create_directory_symlink(sysfs, root_ / "block" / name, error);
        fs::create_symlink(fs::path("/dev") / name, root_ / "dev" / name, error);
    }
    // Takes disk `name` out: the card reader stays, with no medium in it (size 0), and the
    // catalog leaves it out, which moves the numbers of the disks after it.
    void TakeOut(const std::string& name) {
        Write(root_ / "block" / name / "size", "0");
        std::error_code ignored;
        std::filesystem::remove(root_ / "dev" / name, ignored);
    }

    // Disk `name`'s number in the catalog now; -1 when the catalog does not list it.
    int Number(const std::string& name) const {
        const std::vector<std::string> names = platform::DiskCatalog::ListWholeDisks((root_ / "block").string());
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int(i);
        return -1;
    }

    // Opens disk `name` into `device` as the program opens a disk, behind a FaultyDisk, which
    // is returned (null when the disk did not open).
    platform::FaultyDisk* OpenBehindFaultyDisk(const std::string& name, std::unique_ptr<CDevice>& device) {
        platform::FaultyDisk* faulty = nullptr;
        platform::DiskCatalog::SetDriveWrapper([&](std::unique_ptr<platform::DiskHandle> drive, int) {
            auto wrapped = std::make_unique<platform::FaultyDisk>(std::move(drive), 512);
            faulty = wrapped.get();
            return std::unique_ptr<platform::DiskHandle>(std::move(wrapped));
        });
        device = std::make_unique<CDevice>(Number(name));
        const bool opened = device->Open();
        platform::DiskCatalog::SetDriveWrapper(nullptr);
        return opened ? faulty : nullptr;
    }

private:
    static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text << "\n"; }

    std::filesystem::path root_;
    TestAnswerClock clock_;
};
