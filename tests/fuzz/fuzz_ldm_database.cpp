// Fuzzes the dynamic-disk database pass: each input is the configuration area (VBLK blocks)
// of two dynamic disks that carry it, with PRIVHEADs naming the disks the records may refer to.
// Whatever the records say, the pass and reads through every volume device it makes must stay
// inside their buffers, and every device is freed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk/DynamicDiskScan.h"
#include "support/MemoryImageDevice.h"

namespace {

constexpr size_t kSector = 512;
constexpr uint64_t kConfigStart = 8;

std::vector<uint8_t> DiskImage(const uint8_t* data, size_t size, int index) {
    const size_t configSectors = (size + kSector - 1) / kSector;
    std::vector<uint8_t> image((kConfigStart + configSectors + 2) * kSector, 0);
    image[446 + 4] = 0x42;
    uint8_t* head = image.data() + 6 * kSector;
    std::memcpy(head, "PRIVHEAD", 8);
    const std::string guid = "1d2b3c4e-5f60-4172-8394-a5b6c7d8e90" + std::to_string(index);
    std::memcpy(head + 0x30, guid.data(), guid.size());
    std::memcpy(head + 0xF0, "FuzzDg0", 7);
    head[0x12B + 7] = uint8_t(kConfigStart);
    if (size > 0) std::memcpy(image.data() + kConfigStart * kSector, data, size);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::vector<std::unique_ptr<MemoryImageDevice>> disks;
    std::vector<IDevice*> list;
    for (int i = 0; i < 2; ++i) {
        disks.push_back(std::make_unique<MemoryImageDevice>(DiskImage(data, size, i), int(kSector)));
        list.push_back(disks.back().get());
    }
    DynamicVolumeProbe probe;
    probe.kindFromPartitionType = [](uint8_t type) { return type == 7 ? 4 : 0; };
    probe.kindFromBootSector = [](const uint8_t* sector) { return sector[3] == 'N' ? 4 : 0; };
    std::vector<DynamicVolumeDescription> volumes;
    ScanDynamicDisks(list, probe, volumes);

    std::vector<uint8_t> buffer(300 * kSector);
    for (const DynamicVolumeDescription& v : volumes) {
        const uint64_t sectors = v.device->GetSectorCount();
        for (uint64_t at : {uint64_t{0}, sectors / 2, sectors > 300 ? sectors - 300 : 0})
            v.device->ReadSectors(buffer.data(), at, 300, int(kSector));
        std::vector<DynamicMemberRecord*> members;
        v.device->GetMemberExtents(members);
    }
    return 0;
}
