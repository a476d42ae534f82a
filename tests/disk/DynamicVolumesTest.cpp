#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/DynamicDiskScan.h"
#include "support/LdmImageBuilder.h"
#include "support/MemoryDevice.h"
#include "support/MemoryImageDevice.h"

namespace {

using Volume = LdmImageBuilder::Volume;

// The builder's disks as in-memory devices; disks in `absent` are not handed to the scan.
struct Disks {
    Disks(const LdmImageBuilder& b, std::vector<int> absent = {}) : Disks(b.Build(), absent) {}
    Disks(std::vector<std::vector<uint8_t>> images, std::vector<int> absent) {
        int i = 0;
        for (auto& image : images) {
            owned.push_back(std::make_unique<MemoryImageDevice>(std::move(image), 512));
            if (std::find(absent.begin(), absent.end(), i++) == absent.end()) list.push_back(owned.back().get());
        }
    }
    std::vector<DynamicVolumeDescription> Scan(const DynamicVolumeProbe& probe = {}) {
        std::vector<DynamicVolumeDescription> out;
        ScanDynamicDisks(list, probe, out);
        return out;
    }
    std::vector<std::unique_ptr<MemoryImageDevice>> owned;
    std::vector<IDevice*> list;
};

// Reads the whole volume in runs of `run` sectors and checks every sector's stamp.
void ExpectStamped(IDevice& device, int volume, uint64_t size, uint64_t run) {
    std::vector<uint8_t> buffer(run * 512);
    for (uint64_t s = 0; s < size; s += run) {
        const uint64_t n = std::min(run, size - s);
        ASSERT_TRUE(device.ReadSectors(buffer.data(), s, n, 512)) << "run " << run << " at " << s;
        for (uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(0, std::memcmp(buffer.data() + i * 512, LdmImageBuilder::StampedSector(volume, s + i).data(), 512))
                << "run " << run << ", sector " << s + i;
    }
}

struct KindCase {
    const char* name;
    int kind;
    Volume volume;
};

// One volume of each kind, over three disks of 4096 sectors; each list of extents is in the
// order the database gives it, and the reads cross extents, stripe units and mirror chunks.
const std::vector<KindCase>& KindCases() {
    static const std::vector<KindCase> cases = {
        {"simple", kDynamicSimple, {"Simple", 3, 7, 1500, {{2, {{1, 10, 1500, 0, -1}}}}}},
        {"spanned", kDynamicSpanned,
         {"Spanned", 3, 7, 1700, {{2, {{0, 0, 700, 0, -1}, {2, 100, 500, 700, -1}, {1, 5, 500, 1200, -1}}}}}},
        {"striped", kDynamicStriped,
         {"Striped", 3, 7, 1920, {{1, {{2, 0, 640, 0, 2}, {0, 30, 640, 0, 0}, {1, 0, 640, 0, 1}}}}}},
        {"mirror", kDynamicMirror, {"Mirror", 3, 7, 1100, {{2, {{0, 0, 1100, 0, -1}}}, {2, {{1, 50, 1100, 0, -1}}}}}},
        {"raid5", kDynamicRaid5,
         {"Raid5", 4, 7, 1792, {{3, {{0, 0, 896, 0, 0}, {1, 0, 896, 0, 1}, {2, 0, 896, 0, 2}}}}}},
    };
    return cases;
}

LdmImageBuilder GroupWith(const Volume& volume, int disks = 3) {
    LdmImageBuilder b;
    for (int i = 0; i < disks; ++i) b.AddDisk(4096);
    b.AddVolume(volume);
    return b;
}

TEST(DynamicVolumesTest, EveryKindReadsBackEachStampedSectorInRunsOfAnyLength) {
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.name);
        Disks disks(GroupWith(c.volume));
        auto volumes = disks.Scan();
        ASSERT_EQ(volumes.size(), 1u) << "listed once although three disks carry the database";
        IDynamicDevice& device = *volumes[0].device;
        EXPECT_EQ(device.GetVolumeKind(), c.kind);
        ASSERT_EQ(volumes[0].size, c.volume.size);
        for (uint64_t run : {1, 63, 127, 1000}) ExpectStamped(device, 0, c.volume.size, run);

        std::vector<uint8_t> buffer(2 * 512, 0xAA);
        EXPECT_FALSE(device.ReadSectors(buffer.data(), c.volume.size, 2, 512));
        EXPECT_EQ(buffer, std::vector<uint8_t>(2 * 512, 0)) << "a read past the end is zeroed";
        // A read that runs past the end is cut there; the rest stays zero.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        ASSERT_TRUE(device.ReadSectors(buffer.data(), c.volume.size - 1, 2, 512));
        EXPECT_EQ(0, std::memcmp(buffer.data(), LdmImageBuilder::StampedSector(0, c.volume.size - 1).data(), 512));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 512, buffer.end()), std::vector<uint8_t>(512, 0));
    }
}

TEST(DynamicVolumesTest, Raid5RebuildsOneMissingMemberAndIsNotListedWithTwo) {
    const Volume& raid = KindCases()[4].volume;
    for (int missing = 0; missing < 3; ++missing) {
        Disks disks(GroupWith(raid), {missing});
        auto volumes = disks.Scan();
        ASSERT_EQ(volumes.size(), 1u) << missing;
        // No file system starts the volume: its size is the record's, not one read from its bytes.
        EXPECT_EQ(volumes[0].size, raid.size);
        for (uint64_t run : {1, 127, 1000}) ExpectStamped(*volumes[0].device, 0, raid.size, run);
    }
    Disks two(GroupWith(raid), {0, 2});
    EXPECT_TRUE(two.Scan().empty());

    // A member whose extent ends before its last rows: the pieces past its end are rebuilt
    // from the other members, never read past the extent.
    Volume shortMember = raid;
    shortMember.components[0].extents[0].size = 640;
    Disks shortDisks(GroupWith(shortMember));
    auto shortVolumes = shortDisks.Scan();
    ASSERT_EQ(shortVolumes.size(), 1u);
    EXPECT_EQ(shortVolumes[0].size, (640u + 896 + 896) * 2 / 3) << "the members' sizes give the volume's";
    ExpectStamped(*shortVolumes[0].device, 0, shortVolumes[0].size, 1000);

    // An unreadable piece of a present member is rebuilt too; two failing members fail the read.
    Disks failing(GroupWith(raid));
    failing.owned[0]->failing = {63 + 5};
    auto volumes = failing.Scan();
    ASSERT_EQ(volumes.size(), 1u);
    ExpectStamped(*volumes[0].device, 0, raid.size, 128);
    failing.owned[1]->failing = {63 + 5};
    std::vector<uint8_t> buffer(512, 0xAA);
    EXPECT_FALSE(volumes[0].device->ReadSectors(buffer.data(), 5, 1, 512));
    EXPECT_EQ(buffer, std::vector<uint8_t>(512, 0));
}

TEST(DynamicVolumesTest, Raid5MapsRowsAndColumnsLeftSymmetric) {
    DynamicVolumeInfo info;
    info.size = 1024;
    std::vector<std::unique_ptr<MemoryDevice>> disks;
    DynamicMemberList members;
    for (int i = 0; i < 3; ++i) {
        disks.push_back(std::make_unique<MemoryDevice>(1000));
        DynamicMemberRecord m;
        m.disk = disks.back().get();
        m.start = 100;
        m.size = 512;
        m.column = i;
        members.push_back(m);
    }
    CRaid5Volume raid(info, kDynamicRaid5, members);
    std::vector<uint8_t> buffer(512);
    const struct {
        uint64_t sector;
        size_t member;
        uint64_t at;
    } cases[] = {{0, 0, 100}, {128, 1, 100}, {256, 2, 228}, {384, 0, 228}, {300, 2, 272}};
    for (const auto& c : cases) {
        for (auto& d : disks) d->reads.clear();
        ASSERT_TRUE(raid.ReadSectors(buffer.data(), c.sector, 1, 4096));
        EXPECT_EQ(disks[c.member]->reads, (std::vector<MemoryDevice::Read>{{c.at, 1, 512}})) << c.sector;
    }
}

TEST(DynamicVolumesTest, StripedPiecesOutsideTheirMemberReadAsZerosAndNeverWrap) {
    DynamicVolumeInfo info;
    info.size = 512;
    std::vector<std::unique_ptr<MemoryDevice>> disks;
    DynamicMemberList members;
    for (uint64_t offset : {uint64_t{0}, uint64_t{1000}}) {
        disks.push_back(std::make_unique<MemoryDevice>(1000));
        DynamicMemberRecord m;
        m.disk = disks.back().get();
        m.start = 10;
        m.size = 150;       // the second row of the first member ends after 22 sectors
        m.offset = offset;  // the second member's offset lies beyond every row it holds
        members.push_back(m);
    }
    CStripedVolumeDevice striped(info, kDynamicStriped, members);
    std::vector<uint8_t> buffer(512 * 512, 0xAA);
    ASSERT_TRUE(striped.ReadSectors(buffer.data(), 0, 512, 512));
    EXPECT_EQ(disks[0]->reads, (std::vector<MemoryDevice::Read>{{10, 128, 512}})) << "the second row does not fit";
    EXPECT_TRUE(disks[1]->reads.empty()) << "no read at a wrapped offset";
    for (size_t i = 128 * 512; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;

    // Sector 300 of two full members: row 1, column 0, 44 sectors into the unit.
    members[0].size = members[1].size = 512;
    members[1].offset = 0;
    CStripedVolumeDevice two(info, kDynamicStriped, members);
    disks[0]->reads.clear();
    ASSERT_TRUE(two.ReadSectors(buffer.data(), 300, 1, 512));
    EXPECT_EQ(disks[0]->reads, (std::vector<MemoryDevice::Read>{{10 + 128 + 44, 1, 512}}));
}

TEST(DynamicVolumesTest, MirrorTakesASectorTheFirstHalfCannotReadFromTheSecond) {
    const Volume& mirror = KindCases()[3].volume;
    Disks disks(GroupWith(mirror));
    disks.owned[0]->failing = {63 + 70};
    auto volumes = disks.Scan();
    ASSERT_EQ(volumes.size(), 1u);
    ExpectStamped(*volumes[0].device, 0, mirror.size, 63);
    // With the second disk gone the volume is still listed, read from the first half.
    Disks half(GroupWith(mirror), {1});
    volumes = half.Scan();
    ASSERT_EQ(volumes.size(), 1u);
    ExpectStamped(*volumes[0].device, 0, mirror.size, 1000);
    std::vector<DynamicMemberRecord*> members;
    volumes[0].device->GetMemberExtents(members);
    ASSERT_EQ(members.size(), 1u) << "the half on the missing disk is not made";
    EXPECT_EQ(members[0]->disk, half.list[0]);
}

TEST(DynamicVolumesTest, VolumeWithoutItsFirstMemberTakesItsSizeFromTheFirstPresentOne) {
    // A spanned volume whose first member (in the database's reversed order) is missing; the
    // present member starts with a boot sector that records the volume's size.
    LdmImageBuilder b;
    b.AddDisk(4096);
    b.AddDisk(4096);
    b.AddVolume({"Spanned", 3, 7, 900, {{2, {{1, 0, 400, 400, -1}, {0, 0, 400, 0, -1}}}}});
    auto images = b.Build();
    uint8_t* boot = images[1].data() + 63 * 512;
    std::memset(boot, 0, 512);
    std::memcpy(boot + 3, "NTFS    ", 8);
    boot[0x28] = 0x1F;
    boot[0x29] = 0x03;  // 799 total sectors
    Disks disks(std::move(images), {0});
    DynamicVolumeProbe probe;
    probe.kindFromBootSector = [](const uint8_t* s) { return std::memcmp(s + 3, "NTFS", 4) == 0 ? 4 : 0; };
    auto volumes = disks.Scan(probe);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].size, 800u);
    EXPECT_EQ(volumes[0].device->GetFileSystemKind(), 4);
}

TEST(DynamicVolumesTest, MirrorOnTwoDynamicDisksIsListedOnce) {
    Disks disks(GroupWith(KindCases()[3].volume, 2));
    auto volumes = disks.Scan();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].device->IsSameVolume(volumes[0].device.get()));
    // The same layout on other disks is another volume.
    Disks copy(GroupWith(KindCases()[3].volume, 2));
    auto other = copy.Scan();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FALSE(other[0].device->IsSameVolume(volumes[0].device.get()));
}

TEST(DynamicVolumesTest, WithAMemberMissingTheSizeComesFromTheBootSector) {
    struct Case {
        int kind;
        uint16_t count16;
        uint64_t size;
    };
    // Kind 0: no file system recognises the sector, so its bytes give no size.
    const Case cases[] = {{1, 1000, 1000}, {2, 1000, 1000}, {2, 0, 70000}, {3, 1000, 70000}, {4, 1000, 5000001},
                          {0, 0, 77}};
    for (const Case& c : cases) {
        std::vector<uint8_t> image(100 * 512, 0);
        uint8_t* boot = image.data() + 10 * 512;
        boot[19] = uint8_t(c.count16);
        boot[20] = uint8_t(c.count16 >> 8);
        boot[32] = 0x70;  // 70000
        boot[33] = 0x11;
        boot[34] = 0x01;
        boot[0x28] = 0x40;  // 5000000
        boot[0x29] = 0x4B;
        boot[0x2A] = 0x4C;
        MemoryImageDevice disk(image, 512);
        DynamicMemberList members(2);
        members[1].disk = &disk;
        members[1].start = 10;
        DynamicVolumeInfo info;
        info.size = 77;
        DynamicVolumeProbe probe;
        probe.kindFromBootSector = [&c](const uint8_t*) { return c.kind; };
        EXPECT_EQ(ComputeVolumeSize(kDynamicSpanned, 0, info, members, probe), c.size) << c.kind;
        EXPECT_EQ(info.fileSystemKind, c.kind);
    }
    // Nothing to read: the record's size stands.
    DynamicMemberList none(2);
    DynamicVolumeInfo info;
    info.size = 77;
    EXPECT_EQ(ComputeVolumeSize(kDynamicSpanned, 7, info, none, DynamicVolumeProbe{}), 77u);
}

TEST(DynamicVolumesTest, HostileExtentsGiveNoVolumeOrReadAsMissing) {
    const uint64_t huge = ~uint64_t{0} - 100;
    struct Case {
        const char* name;
        Volume volume;
        size_t listed;
    };
    const Case cases[] = {
        {"start wraps", {"V", 3, 7, 100, {{2, {{0, huge, 100, 0, -1}}}}}, 0},
        {"end wraps", {"V", 3, 7, 100, {{2, {{0, 10, ~uint64_t{0} - 10, 0, -1}}}}}, 0},
        {"striped offset", {"V", 3, 7, 256, {{1, {{0, 0, 128, huge, 0}, {1, 0, 128, 0, 1}}}}}, 1},
        {"raid offsets", {"V", 4, 7, 256, {{3, {{0, 0, 128, huge, 0}, {1, 0, 128, huge, 1}, {2, 0, 128, 0, 2}}}}}, 1},
        {"spanned offset", {"V", 3, 7, 300, {{2, {{0, 0, 200, huge, -1}, {1, 0, 200, 0, -1}}}}}, 1},
        {"volume size", {"V", 3, 7, huge, {{2, {{0, 0, 5000, 0, -1}}}}}, 1},
    };
    std::vector<uint8_t> buffer(1000 * 512);
    for (const Case& c : cases) {
        Disks disks(GroupWith(c.volume).Build(false), {});
        auto volumes = disks.Scan();
        ASSERT_EQ(volumes.size(), c.listed) << c.name;
        for (auto& v : volumes) {
            const uint64_t size = v.device->GetSectorCount();
            for (uint64_t at : {uint64_t{0}, size > 1000 ? size - 1000 : 0})
                v.device->ReadSectors(buffer.data(), at, std::min<uint64_t>(1000, size), 512);
        }
    }
}

TEST(DynamicVolumesTest, RepeatedIdsAreLinkedOnceTheFirstRecordWinning) {
    // A damaged database that repeats one volume id, one component id and their children many
    // times links each record at most once instead of every volume to every component.
    constexpr int kRepeats = 60;
    LdmDatabase db;
    for (int i = 0; i < kRepeats; ++i) {
        LdmVolumeRecord v;
        v.id = 1;
        v.name = "V" + std::to_string(i);
        db.volumes.push_back(v);
        LdmComponentRecord c;
        c.id = 10;
        c.parentId = 1;
        c.childCount = uint64_t(i);
        db.components.push_back(c);
        LdmPartitionRecord p;
        p.id = 100 + uint64_t(i);
        p.parentId = 10;
        db.partitions.push_back(p);
    }
    // A later component of a known id under another volume is not linked there either.
    LdmVolumeRecord other;
    other.id = 2;
    db.volumes.push_back(other);
    LdmComponentRecord moved;
    moved.id = 10;
    moved.parentId = 2;
    db.components.push_back(moved);

    const std::vector<LinkedVolume> linked = LinkLdmVolumes(db);
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0].record, &db.volumes[0]);
    ASSERT_EQ(linked[0].components.size(), 1u);
    EXPECT_EQ(linked[0].components[0].record, &db.components[0]);
    EXPECT_EQ(linked[0].components[0].partitions.size(), size_t(kRepeats));
    EXPECT_EQ(linked[1].record, &db.volumes[kRepeats]);
    EXPECT_TRUE(linked[1].components.empty());
}

TEST(DynamicVolumesTest, WithNoDriveLetterToGiveTheMemberDisksAreNotReadForOne) {
    // A device that notes the first sector of each read.
    struct NotingDevice : MemoryImageDevice {
        using MemoryImageDevice::MemoryImageDevice;
        bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
            starts.insert(s);
            return MemoryImageDevice::ReadSectors(buffer, s, n, bps);
        }
        std::set<uint64_t> starts;
    };
    std::vector<std::unique_ptr<NotingDevice>> owned;
    std::vector<IDevice*> list;
    for (auto& image : GroupWith(KindCases()[1].volume).Build()) {
        owned.push_back(std::make_unique<NotingDevice>(std::move(image), 512));
        list.push_back(owned.back().get());
    }
    std::vector<DynamicVolumeDescription> volumes;
    ScanDynamicDisks(list, {}, volumes);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].driveLetter, 0);
    EXPECT_EQ(volumes[0].mountPoint, "");
    // No mount point here, so the partition tables (sectors 0 and 2) of the members stay unread.
    for (const auto& disk : owned) {
        EXPECT_EQ(disk->starts.count(0), 0u);
        EXPECT_EQ(disk->starts.count(2), 0u);
    }
}

}  // namespace
