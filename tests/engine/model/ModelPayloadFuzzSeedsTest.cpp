// The seeds of the model-payload fuzz target (tests/fuzz/seeds/fuzz_model_payloads): made by
// the real Save methods (run the disabled Generate test to write them again), and checked to
// load back as they were made.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/model/CRootNode.h"
#include "engine/model/SectionFile.h"
#include "engine/raw/CRawFileInfo.h"

namespace {

// OPR_TEST_DATA_DIR is supplied by the build, and the seed files sit under it.
const std::string kSeedDir = std::string(OPR_TEST_DATA_DIR) + "/fuzz/seeds/fuzz_model_payloads";

// Each record in a seed is preceded by one of these one-byte tags, telling a root node from a
// carved-file record.
constexpr uint8_t kRoot = 0;
constexpr uint8_t kRawRecord = 1;

// Builds a carved-file record with the given name, whose found hit starts at sector and holds size
// bytes, marked archive.
std::unique_ptr<CRawFileInformation> Carved(const char* name, uint64_t sector, uint64_t size) {
    auto record = std::make_unique<CRawFileInformation>();
    record->AssignName(name);
    CRawFileInfo hit;
    hit.m_nFirstSector = sector;
    hit.m_nSize = size;
    record->SetFoundFile(hit);
    record->SetAttributes(iFileInformation::kAttrArchive);
    return record;
}

struct Seed {
    const char* name;
    std::function<void(IRSData&)> write;
};

std::vector<Seed> Seeds() {
    // Writes the root tag and a root node with a fixed position and fixed statistics. kind is the
    // file-system number; 8 and 3 below are what GetFileSystemName calls RAW and FAT32.
    auto root = [](IRSData& s, const char* volume, int32_t kind) {
        CRootNode r;
        r.SetVolumeName(volume);
        r.SetPosition(2048, 8);
        r.SetFileSystemType(kind);
        r.Statistics().nFileCount = 3;
        r.Statistics().nTotalBytes = 123456;
        s.Write(&kRoot, 1);
        r.Save(s);
    };
    auto raw = [](IRSData& s, const char* name, uint64_t sector, uint64_t size) {
        s.Write(&kRawRecord, 1);
        Carved(name, sector, size)->Save(s);
    };
    return {
        {"carved_tree.bin",
         [=](IRSData& s) {
             // A root with no volume name, then two records whose sector is all ones and size 0,
             // then two carved files, the second at a sector number beyond 32 bits.
             root(s, nullptr, 8);
             raw(s, "All RAW Files", ~uint64_t(0), 0);
             raw(s, "JPG (JPG picture)", ~uint64_t(0), 0);
             raw(s, "File001.JPG", 2048, 513);
             raw(s, "File002.JPG", 5000000000ull, 70000);
         }},
        {"fat_root.bin", [=](IRSData& s) { root(s, "PHOTOS", 3); }},
        {"record_unnamed.bin",
         [](IRSData& s) {
             // A default-constructed record, with no name and no hit set.
             s.Write(&kRawRecord, 1);
             CRawFileInformation().Save(s);
         }},
    };
}

class ModelPayloadFuzzSeeds : public SectionFileTest {
protected:
    void SetUp() override {
        SectionFileTest::SetUp();
        // The database singleton's device name is fixed for each test and cleared afterwards, so
        // the seeds are written under the same state on every run and the name does not reach
        // other tests.
        CDataBase::GetInstance()->m_strCurrentDeviceName = "Disk 2 (SD card)";
    }
    void TearDown() override {
        CDataBase::GetInstance()->m_strCurrentDeviceName.clear();
        SectionFileTest::TearDown();
    }

    // The section's payload as the seed's writer leaves it.
    Bytes PayloadOf(const Seed& seed) {
        WriteSection(seed.write);
        Bytes out;
        ReadSection([&](IRSData& s) {
            // Reads one byte at a time until the stream throws at the section's end, so out holds
            // the whole payload whatever its length.
            for (uint8_t b;;) {
                try {
                    s.Read(&b, 1);
                } catch (const IRSException&) {
                    break;
                }
                out.push_back(b);
            }
        });
        return out;
    }
};

// Disabled by default; run it with --gtest_also_run_disabled_tests to write the seed files again,
// with trunc replacing any older file.
TEST_F(ModelPayloadFuzzSeeds, DISABLED_Generate) {
    for (const Seed& seed : Seeds()) {
        const Bytes bytes = PayloadOf(seed);
        std::ofstream out(kSeedDir + "/" + seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

TEST_F(ModelPayloadFuzzSeeds, CommittedSeedsAreWhatTheSaveMethodsWrite) {
    for (const Seed& seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        std::ifstream in(kSeedDir + "/" + seed.name, std::ios::binary);
        // A missing file reads as no bytes, which fails the comparison.
        const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, PayloadOf(seed));
    }
}

}  // namespace
