// Prints where the window's device list shows a disk's rows, for the end-to-end test that
// drives the window with clicks and keys. It lists the devices with the window's own code
// (the scan-mode page on an offscreen page host), so the rows come in the window's order.
//   e2e_device_row file /dev/loopN    the first partition row of that disk (lost file mode)
//   e2e_device_row disk /dev/loopN    the disk's row (lost partition mode)
// Prints "INDEX TOP HEIGHT COUNT": the row's index, its top and height in the list body's
// coordinates and the number of rows; exits 1 when the disk has no such row.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "disk/CDevice.h"
#include "disk/DiskEntryRecord.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"
#include "ui/app/Resources.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/Cpage.h"

namespace {

std::string PathOfDisk(const IDevice* device) {
    const auto* disk = dynamic_cast<const CDevice*>(device);
    return disk != nullptr ? disk->SourcePath() : std::string();
}

// The disk a row belongs to: the first extent's disk of a partition, or the whole disk.
std::string PathOfRow(const DeviceListItemInfo& item) {
    if (item.volume) return PathOfDisk(item.volume->extents[0].disk);
    if (item.diskEntry && !item.isArea) return PathOfDisk(item.diskEntry->disk);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "file") != 0 && std::strcmp(argv[1], "disk") != 0)) {
        std::fprintf(stderr, "usage: %s file|disk /dev/DEVICE\n", argv[0]);
        return 2;
    }
    const bool fileMode = std::strcmp(argv[1], "file") == 0;
    const std::string wanted = argv[2];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::InstallMessagePump();
    Cpage host({nullptr, nullptr, nullptr, nullptr});
    host.resize(736, 496);
    if (fileMode)
        host.ScanModePage()->OnLostFileRecovery();
    else
        host.ScanModePage()->OnLostPartitionRecovery();
    const CDeviceListCtrl* list = host.PartitionList()->View();
    for (int i = 0; i < list->RowCount(); ++i) {
        const DeviceListRowRecord* row = list->Row(i);
        if (PathOfRow(row->item) != wanted) continue;
        std::printf("%d %d %d %d\n", i, row->top, row->height, list->RowCount());
        return 0;
    }
    std::fprintf(stderr, "no row of %s among %d rows\n", wanted.c_str(), list->RowCount());
    return 1;
}
