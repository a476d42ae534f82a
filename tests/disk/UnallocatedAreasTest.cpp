/*
 * Tests FindUnallocatedAreas and SortVolumesByStart on volumes that each have only one extent.
 * Each case gives volume (first, count) pairs and a disk size, and lists the (first, count) areas
 * expected. Gaps shorter than 100,001 sectors produce no area. A disk with no volumes gives one
 * area from sector 0, while the area before the first volume starts at sector 1.
 */
#include "disk/UnallocatedAreas.h"

#include <gtest/gtest.h>

#include "disk/VolumeRecord.h"

namespace {

std::shared_ptr<VolumeRecord> Volume(uint64_t first, uint64_t count) {
    auto v = std::make_shared<VolumeRecord>();
    // Only the first extent is set, with a null third field.
    v->extents[0] = {first, count, nullptr};
    return v;
}

struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint64_t>> volumes;
    uint64_t diskSectors;
    std::vector<std::pair<uint64_t, uint64_t>> areas;
};

TEST(UnallocatedAreasTest, GapsOfAtLeastOneHundredThousandAndOneSectors) {
    // The first volume ends at 3048, so a next volume at 103048 leaves 100,000 sectors, which is
    // too few, while one at 104049 leaves 101,001, which yields an area.
    const Case cases[] = {
        {"no volumes: the whole disk from sector 0", {}, 500000, {{0, 500000}}},
        {"no volumes, small disk", {}, 100000, {}},
        {"before the first volume the area starts at 1", {{200000, 1000}}, 201000, {{1, 200000}}},
        {"a small gap at the start", {{2048, 1000}}, 3048, {}},
        {"between volumes, listed out of order",
         {{400000, 100}, {2048, 1000}},
         400100,
         {{3048, 396952}}},
        {"a gap one sector too small", {{2048, 1000}, {103048, 10}}, 103058, {}},
        {"a gap exactly large enough", {{2048, 1000}, {104049, 10}}, 104059, {{3048, 101001}}},
        {"overlapping volumes add nothing", {{2048, 300000}, {100000, 10}}, 100010, {}},
        {"a volume inside another does not open a gap inside the outer one",
         {{2048, 300000}, {100000, 10}, {250000, 10}},
         302048,
         {}},
        {"the rest of the disk", {{2048, 1000}}, 1000000, {{3048, 996952}}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<VolumeRecord>> volumes;
        for (const auto& [first, count] : c.volumes) volumes.push_back(Volume(first, count));
        std::vector<std::pair<uint64_t, uint64_t>> areas;
        for (const DiskArea& a : FindUnallocatedAreas(volumes, c.diskSectors)) areas.emplace_back(a.firstSector, a.sectorCount);
        EXPECT_EQ(areas, c.areas) << c.what;
    }
}

TEST(UnallocatedAreasTest, SortKeepsTheOrderOfEqualStarts) {
    std::vector<std::shared_ptr<VolumeRecord>> volumes = {Volume(50, 1), Volume(10, 2), Volume(50, 3), Volume(10, 4)};
    // Equal starts keep their input order, so the start-10 volumes come out as counts 2 then 4 and
    // the start-50 volumes as counts 1 then 3.
    SortVolumesByStart(volumes);
    std::vector<uint64_t> counts;
    for (const auto& v : volumes) counts.push_back(v->extents[0].sectorCount);
    EXPECT_EQ(counts, (std::vector<uint64_t>{2, 4, 1, 3}));
}

}  // namespace
