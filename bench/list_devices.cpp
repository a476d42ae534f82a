// Lists 64 disks with 1,000 volumes (fakes, no disk is read) into the device list the way
// the scan-mode page's lost-file listing does, and the 64 disks as the lost-partition
// listing does, and prints how long each took:
//     rows=R lost_file_seconds=S lost_partition_seconds=T
// Runs headless: QT_QPA_PLATFORM=offscreen build/release/bench/list_devices
#include <QApplication>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <memory>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/Cpage.h"

namespace {

constexpr int kDisks = 64;
constexpr int kVolumes = 1000;
constexpr uint64_t kDiskSectors = uint64_t(4) << 31;  // 4 TiB of 512-byte sectors

// A drive that answers with its size and reads nothing.
class FakeHandle : public platform::DiskHandle {
public:
    int64_t ReadAt(uint64_t, void* buffer, size_t length) override {
        std::memset(buffer, 0, length);
        return int64_t(length);
    }
    bool QueryGeometry(platform::DiskGeometry& out) override {
        out = platform::SynthesiseGeometry(kDiskSectors * 512, 512);
        return true;
    }
    bool QueryLengthBytes(uint64_t& out) override {
        out = kDiskSectors * 512;
        return true;
    }
    uint64_t ReadCapacity(int) override { return 0; }
};

class FakeDisk : public CDevice {
public:
    explicit FakeDisk(int number) : CDevice(number % platform::DiskCatalog::kMaxDrives) {}

protected:
    std::unique_ptr<platform::DiskHandle> OpenHandle() override { return std::make_unique<FakeHandle>(); }
};

// A volume's window: only its size is asked for.
class FakeVolume : public IDevice {
public:
    explicit FakeVolume(uint64_t sectors) : m_sectors(sectors) {}
    bool ReadSectors(void*, uint64_t, uint64_t, int) override { return false; }
    uint64_t GetSectorCount() override { return m_sectors; }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    uint64_t m_sectors;
};

// The scan-mode page with the machine's disks replaced by the fakes.
class FakeMachinePage : public CScanModeSelectPage {
protected:
    void EnumerateDevices() override {
        CDataBase* db = CDataBase::GetInstance();
        for (int d = 0; d < kDisks; ++d) {
            auto disk = std::make_shared<FakeDisk>(d);
            disk->Open();
            db->m_DiskList.push_back(disk);
        }
        for (int v = 0; v < kVolumes; ++v) {
            const std::shared_ptr<CDevice>& disk = db->m_DiskList[size_t(v % kDisks)];
            const uint64_t slot = uint64_t(v / kDisks);
            auto window = std::make_shared<FakeVolume>(uint64_t(1) << 24);
            auto record = std::make_shared<VolumeRecord>();
            record->device = window.get();
            record->fileSystemKind = 4;
            std::snprintf(record->label, sizeof record->label, "Volume %d", v);
            std::snprintf(record->description, sizeof record->description, "Fake disk %d", v % kDisks);
            // Every other volume leaves a gap before it, so areas are listed too.
            record->extents[0] = {2048 + slot * (uint64_t(1) << 26), uint64_t(1) << 24, disk.get()};
            record->owned = {window, disk};
            db->m_VolumeList.push_back(record);
        }
    }
};

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* page = new FakeMachinePage;
    Cpage host({page, nullptr, nullptr, nullptr});
    host.resize(736, 496);
    host.show();
    QApplication::processEvents();
    // The strip's closing pause (200 ms and 500 ms) is part of every listing; it is left
    // out here, so the figures are the listing's own work.
    const double lostFile = Seconds([&] { page->OnLostFileRecovery(); }) - 0.2;
    const int rows = host.PartitionList()->GetRowCount();
    host.ShowPage(0);
    const double lostPartition = Seconds([&] { page->OnLostPartitionRecovery(); }) - 0.5;
    std::printf("rows=%d lost_file_seconds=%.3f lost_partition_seconds=%.3f\n", rows, lostFile, lostPartition);
    return 0;
}
