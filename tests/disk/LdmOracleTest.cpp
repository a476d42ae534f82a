#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/DynamicDiskScan.h"
#include "support/LdmImageBuilder.h"
#include "support/MemoryImageDevice.h"

namespace {

using Extent = LdmImageBuilder::Extent;
using Component = LdmImageBuilder::Component;
using Volume = LdmImageBuilder::Volume;

// One disk group on three disks holding each kind of volume once. The third disk's record is
// of the binary-GUID form; one volume name is long enough for its record to take two blocks.
LdmImageBuilder OracleGroup() {
    LdmImageBuilder b;
    for (int i = 0; i < 3; ++i) b.AddDisk(4096, i == 2);
    b.AddVolume({"Volume1", 3, 0x07, 200, {{2, {{0, 0, 200, 0, -1}}}}});
    // Spanned: the extent at volume offset 0 comes first in the database.
    b.AddVolume({"Volume2", 3, 0x07, 300, {{2, {{0, 200, 100, 0, -1}, {1, 0, 200, 100, -1}}}}});
    // Striped: column 1 is listed before column 0.
    b.AddVolume({"Volume3", 3, 0x07, 512, {{1, {{2, 0, 256, 0, 1}, {1, 200, 256, 0, 0}}}}});
    b.AddVolume({"Volume4", 3, 0x07, 150, {{2, {{0, 300, 150, 0, -1}}}, {2, {{2, 256, 150, 0, -1}}}}});
    b.AddVolume({"Volume5", 4, 0x07, 512, {{3, {{0, 450, 256, 0, 0}, {1, 456, 256, 0, 1}, {2, 406, 256, 0, 2}}}}});
    b.AddVolume({std::string("Volume6-") + std::string(100, 'x'), 3, 0x07, 64, {{2, {{1, 712, 64, 0, -1}}}}});
    return b;
}

const char* KindName(int kind) {
    switch (kind) {
        case kDynamicSimple: return "simple";
        case kDynamicMirror: return "mirrored";
        case kDynamicSpanned: return "spanned";
        case kDynamicStriped: return "striped";
        case kDynamicRaid5: return "RAID5";
        default: return "?";
    }
}

// One line per volume, sorted by name: kind, size and the extents as disk GUID:start:size on
// the physical disk, sorted.
std::string Summary(const std::vector<DynamicVolumeDescription>& volumes) {
    std::vector<std::string> lines;
    for (const DynamicVolumeDescription& d : volumes) {
        auto* device = static_cast<CDynamicVolumeDevice*>(d.device.get());
        std::vector<DynamicMemberRecord*> members;
        device->GetMemberExtents(members);
        std::vector<std::string> extents;
        for (const DynamicMemberRecord* m : members)
            extents.push_back(std::string(m->diskGuid) + ":" + std::to_string(m->start) + ":" + std::to_string(m->size));
        std::sort(extents.begin(), extents.end());
        std::ostringstream line;
        line << "volume name=" << device->GetInfo().volumeName << " type=" << KindName(device->GetVolumeKind())
             << " size=" << d.size << " extents=";
        for (size_t i = 0; i < extents.size(); ++i) line << (i ? "," : "") << extents[i];
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the images for the script that asks ldmtool about them (make_ldmtool_volumes.sh).
TEST(LdmOracleTest, WriteImagesForLdmtool) {
    const char* dir = std::getenv("OPR_LDM_IMAGE_DIR");
    if (dir == nullptr) GTEST_SKIP() << "only when the ldmtool fixture is made";
    const auto images = OracleGroup().Build();
    for (size_t i = 0; i < images.size(); ++i) {
        std::ofstream out(std::string(dir) + "/disk" + std::to_string(i) + ".img", std::ios::binary);
        out.write(reinterpret_cast<const char*>(images[i].data()), std::streamsize(images[i].size()));
    }
}

// Writes three dynamic disks for the benchmark notes (bench/README.md): the image file named by
// OPR_LDM_BENCH_SOURCE becomes a RAID-5 volume over all three, or a striped one over the first
// two when OPR_LDM_BENCH_LAYOUT is "striped".
TEST(LdmOracleTest, WriteBenchmarkDisks) {
    const char* dir = std::getenv("OPR_LDM_BENCH_DIR");
    const char* source = std::getenv("OPR_LDM_BENCH_SOURCE");
    if (dir == nullptr || source == nullptr) GTEST_SKIP() << "only when benchmark disks are made";
    const bool striped = std::getenv("OPR_LDM_BENCH_LAYOUT") != nullptr &&
                         std::string(std::getenv("OPR_LDM_BENCH_LAYOUT")) == "striped";
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint64_t columns = striped ? 2 : 3;
    const uint64_t unit = LdmImageBuilder::kStripe * (striped ? columns : columns - 1);
    const uint64_t size = (content.size() / 512 + unit - 1) / unit * unit;
    const uint64_t member = size / (striped ? columns : columns - 1);
    LdmImageBuilder b("BenchDg0");
    Component c{uint8_t(striped ? 1 : 3), {}};
    for (int i = 0; i < int(columns); ++i) {
        b.AddDisk(LdmImageBuilder::kDataStart + member + LdmImageBuilder::kConfigSectors);
        c.extents.push_back({i, 0, member, 0, i});
    }
    b.SetContent(b.AddVolume({"Volume1", uint8_t(striped ? 3 : 4), 0x07, size, {c}}), std::move(content));
    const auto images = b.Build();
    for (size_t i = 0; i < images.size(); ++i) {
        std::ofstream out(std::string(dir) + "/dynamic" + std::to_string(i) + ".img", std::ios::binary);
        out.write(reinterpret_cast<const char*>(images[i].data()), std::streamsize(images[i].size()));
    }
}

// What ldmtool reads from the builder's disks is what the database pass finds.
TEST(LdmOracleTest, VolumesMatchWhatLdmtoolReports) {
    std::vector<std::unique_ptr<MemoryImageDevice>> disks;
    std::vector<IDevice*> list;
    for (auto& image : OracleGroup().Build()) {
        disks.push_back(std::make_unique<MemoryImageDevice>(std::move(image), 512));
        list.push_back(disks.back().get());
    }
    std::vector<DynamicVolumeDescription> volumes;
    ScanDynamicDisks(list, DynamicVolumeProbe{}, volumes);
    EXPECT_EQ(Summary(volumes), ReadText(std::string(OPR_TEST_DATA_DIR) + "/disk/fixtures/ldm/ldmtool_volumes.txt"));
}

}  // namespace
