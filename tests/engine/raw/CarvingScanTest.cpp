// Scans of disk images that hold the real fixture files, through the search machine and the
// carving controller.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "RawTestFiles.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/IRawFileAnalyser.h"
#include "engine/raw/RawAnalyserList.h"
#include "engine/search/CSearchMachine.h"
#include "support/CarvingScan.h"
#include "support/ScanStateReset.h"

namespace {

// Hands every sector of `device` to a carving controller in one call, as one block.
void ExamineWholeDevice(MemoryImageDevice& device, CRawFileInfoList& hits) {
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, device.GetSectorCount(), nullptr);
}

using rawtest::Fixture;

struct Placed {
    Fixture fixture;
    std::vector<uint8_t> bytes;
    uint64_t sector = 0;
};

enum class Fill { kZero, kRandom };

struct Image {
    std::vector<uint8_t> bytes;
    std::vector<Placed> files;
};

// Puts the files back to back, each at the next sector start after the previous one, after
// `leadSectors` of fill; the gaps and `tailSectors` after the last file are fill too.
Image BuildImage(const std::vector<Placed>& files, int sectorSize, Fill fill, uint64_t leadSectors,
                 uint64_t tailSectors) {
    Image image;
    std::mt19937 rng(12345);
    auto fillTo = [&](size_t size) {
        while (image.bytes.size() < size) image.bytes.push_back(fill == Fill::kZero ? 0 : uint8_t(rng()));
    };
    const size_t S = size_t(sectorSize);
    fillTo(size_t(leadSectors) * S);
    for (Placed p : files) {
        p.sector = image.bytes.size() / S;
        image.bytes.insert(image.bytes.end(), p.bytes.begin(), p.bytes.end());
        fillTo((image.bytes.size() + S - 1) / S * S);
        image.files.push_back(p);
    }
    fillTo(image.bytes.size() + size_t(tailSectors) * S);
    return image;
}

std::vector<Placed> AllFixtures() {
    std::vector<Placed> files;
    for (const Fixture& f : rawtest::Manifest()) files.push_back({f, rawtest::ReadFixture(f.name), 0});
    for (const Fixture& f : rawtest::MediaManifest()) files.push_back({f, rawtest::ReadFixture(f.name), 0});
    return files;
}

// A JPEG of more than one reader window: a fixture grown by comment segments.
Placed LargeJpeg() {
    auto bytes = rawtest::ReadFixture("jpeg_baseline.jpg");
    const size_t at = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
    std::vector<uint8_t> comments;
    for (int i = 0; i < 10; ++i) {
        comments.insert(comments.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        comments.insert(comments.end(), 65533, uint8_t('a' + i));
    }
    bytes.insert(bytes.begin() + long(at), comments.begin(), comments.end());
    Fixture f;
    f.name = "large.jpg";
    f.format = "jpg";
    f.size = f.hitSize = bytes.size();
    f.type = f.analyser = 29;
    return {f, bytes, 0};
}

bool IsPicture(uint32_t type) { return CRAWSearchController::IsPictureTypeId(type); }

class CarvingScanTest : public ::testing::TestWithParam<std::tuple<int, Fill>> {
protected:
    void SetUp() override {
        ResetScanState(std::get<0>(GetParam()));
        db->m_nFoundPhotos = 0;
    }
    // Scans `image` with the carving controller alone.
    void Scan(const Image& image) {
        MemoryImageDevice device(image.bytes, db->m_nBytesPerSector);
        ASSERT_EQ(CarvingScan(device, hits).Run(), 1);
    }
    CDataBase* db = CDataBase::GetInstance();
    CRawFileInfoList hits;
};

TEST_P(CarvingScanTest, EveryFixtureIsFoundWithItsSizeAndTypeOrRejected) {
    const int S = std::get<0>(GetParam());
    auto files = AllFixtures();
    files.push_back(LargeJpeg());
    // The files start past the first block of 1000 sectors, so some straddle block ends.
    const Image image = BuildImage(files, S, std::get<1>(GetParam()), S == 512 ? 700 : 90, 40);
    Scan(image);

    size_t expected = 0, pictures = 0;
    for (const Placed& p : image.files) {
        SCOPED_TRACE(p.fixture.name);
        const CRawFileInfo* hit = hits.Find(p.sector);
        if (p.fixture.type == 0) {
            EXPECT_EQ(hit, nullptr);
            continue;
        }
        ++expected;
        pictures += IsPicture(p.fixture.type);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->m_nSize, p.fixture.hitSize);
        EXPECT_EQ(hit->m_nTypeId, p.fixture.type);
        EXPECT_EQ(hit->m_nAnalyserId, p.fixture.analyser);
        EXPECT_NE(hit->m_pAnalyser, nullptr);
        // The byte range a recovery copies is the original file.
        const size_t start = size_t(hit->m_nFirstSector) * size_t(S);
        ASSERT_LE(start + hit->m_nSize, image.bytes.size());
        EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), image.bytes.begin() + long(start)));
    }
    EXPECT_EQ(hits.GetCount(), expected);
    EXPECT_EQ(db->m_nFoundPhotos.load(), pictures);
    // The list holds the hits in the order found, which is sector order.
    IIterator<CRawFileInfo*>& it = hits.GetIterator();
    uint64_t previous = 0;
    for (it.First(); !it.IsEnd(); it.Next()) {
        EXPECT_GE(it.Current()->m_nFirstSector, previous);
        previous = it.Current()->m_nFirstSector;
    }
}

// The scan's cache holds the block being examined, and the size rules read what lies in it
// from there. The leads put the files across block ends at different places (the large JPEG
// crosses several), the last ones run into the device's last block, which the cache never
// holds, and the device ends inside a reader window: the hits are those of a controller whose
// reads all go to the device.
TEST_P(CarvingScanTest, HitsAreThoseOfReadsFromTheDeviceAlone) {
    const int S = std::get<0>(GetParam());
    auto files = AllFixtures();
    files.push_back(LargeJpeg());
    const struct {
        uint64_t lead, tail;
    } layouts[] = {{997, 1100}, {1999, 3}, {2990, 3}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.lead);
        const Image image = BuildImage(files, S, std::get<1>(GetParam()), layout.lead, layout.tail);
        MemoryImageDevice device(image.bytes, S);
        CRawFileInfoList scanned, direct;
        ASSERT_EQ(CarvingScan(device, scanned).Run(), 1);
        ExamineWholeDevice(device, direct);
        ASSERT_EQ(scanned.GetCount(), direct.GetCount());
        ASSERT_GT(scanned.GetCount(), 50u);
        IIterator<CRawFileInfo*>& it = direct.GetIterator();
        for (it.First(); !it.IsEnd(); it.Next()) {
            const CRawFileInfo* want = it.Current();
            SCOPED_TRACE(want->m_nFirstSector);
            const CRawFileInfo* hit = scanned.Find(want->m_nFirstSector);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->m_nSize, want->m_nSize);
            EXPECT_EQ(hit->m_nTypeId, want->m_nTypeId);
            EXPECT_EQ(hit->m_nAnalyserId, want->m_nAnalyserId);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizesAndFills, CarvingScanTest,
                         ::testing::Combine(::testing::Values(512, 4096),
                                            ::testing::Values(Fill::kZero, Fill::kRandom)));

class CarvingControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScanState(512);
        db->m_nFoundPhotos = 0;
    }
    CDataBase* db = CDataBase::GetInstance();
};

TEST_F(CarvingControllerTest, AHeader512BytesIntoA4096ByteSectorIsNotAFileStart) {
    ResetScanState(4096);
    const auto jpeg = rawtest::ReadFixture("jpeg_baseline.jpg");
    for (size_t offset : {size_t(3 * 4096), size_t(3 * 4096 + 512)}) {
        std::vector<uint8_t> bytes(3 * 4096 + 512, 0);
        bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
        bytes.resize(bytes.size() + 8192, 0);
        if (offset == 3 * 4096) bytes.erase(bytes.begin() + 3 * 4096, bytes.begin() + 3 * 4096 + 512);
        MemoryImageDevice device(bytes, 4096);
        CRawFileInfoList hits;
        ExamineWholeDevice(device, hits);
        EXPECT_EQ(hits.GetCount(), offset == 3 * 4096 ? 1u : 0u) << offset;
    }
}

// A controller kept from one scan to the next, whose next device stands at the same address
// with other bytes (the scan cache is made anew for every scan): what its walks learnt of the
// first device must not shape the sizes found on the second.
TEST_F(CarvingControllerTest, ANewScanForgetsWhatTheWalksLearntOfTheLastDevice) {
    const auto jpeg = rawtest::ReadFixture("jpeg_baseline.jpg");
    std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end() - 2);  // no end marker where it ends
    bytes.resize(bytes.size() + 40 * 512, 0x11);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    bytes.resize(bytes.size() + 40 * 512, 0);
    std::optional<MemoryImageDevice> device;  // each disk in the same place
    device.emplace(bytes, 512);
    auto scan = [&](CRAWSearchController& raw) {
        CRawFileInfoList hits;
        raw.SetDevice(&*device);
        raw.SetRawFileInfoList(&hits);
        raw.ResetSearch();
        raw.ExamineSectors(device->Bytes().data(), 0, device->GetSectorCount(), nullptr);
        return hits.GetCount() == 1 ? hits.GetHits()[0]->m_nSize : 0;
    };
    CRAWSearchController kept;
    EXPECT_EQ(scan(kept), jpeg.size() + 40 * 512);
    // The second disk holds the photo whole.
    std::copy(jpeg.end() - 2, jpeg.end(), bytes.begin() + long(jpeg.size()) - 2);
    device.emplace(bytes, 512);
    EXPECT_EQ(scan(kept), jpeg.size());
    CRAWSearchController fresh;
    EXPECT_EQ(scan(fresh), jpeg.size());
}

TEST_F(CarvingControllerTest, ABitmapIsAHitWithoutAnyDeviceRead) {
    std::vector<uint8_t> sector(512, 0x33);
    const uint8_t header[18] = {'B', 'M', 0x76, 0x42, 0x0F, 0x00, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), sector.begin());
    MemoryImageDevice device(std::vector<uint8_t>(512 * 2000, 0), 512);
    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    EXPECT_EQ(raw.ExamineSectors(sector.data(), 5, 1, nullptr), 1);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetHits()[0]->m_nFirstSector, 5u);
    EXPECT_EQ(hits.GetHits()[0]->m_nSize, 1000054u);
    EXPECT_EQ(hits.GetHits()[0]->m_nTypeId, 8u);
    EXPECT_EQ(device.readCalls, 0u);
    EXPECT_EQ(db->m_nFoundPhotos.load(), 1u);
}

// No hit reaches past the device's end: neither a header's own size nor a size rule that
// ran into the zeros a reader serves behind the last sector.
TEST_F(CarvingControllerTest, NoHitReachesPastTheDevicesEnd) {
    const auto bmp = rawtest::ReadFixture("bmp24_v3.bmp");    // 9078 bytes, size from the header
    const auto gif = rawtest::ReadFixture("gif89a_static.gif");  // its last image runs off the device
    struct Case {
        std::vector<uint8_t> bytes;
        size_t keep;  // bytes of the file left on the device
    };
    for (const Case& c : {Case{bmp, 4096}, Case{gif, 6144}}) {
        std::vector<uint8_t> bytes(512 * 3, 0);
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.begin() + long(c.keep));
        MemoryImageDevice device(bytes, 512);
        CRawFileInfoList hits;
        ExamineWholeDevice(device, hits);
        ASSERT_EQ(hits.GetCount(), 1u);
        EXPECT_EQ(hits.GetHits()[0]->m_nSize, c.keep);
    }
}

TEST_F(CarvingControllerTest, CountsPhotosButNotGifsOrCursors) {
    struct Case {
        const char* name;
        uint64_t photos;
    };
    for (const Case& c : {Case{"gif89a_static.gif", 0}, Case{"cur_32.cur", 0}, Case{"png_rgb.png", 1}, Case{"ico_three_sizes.ico", 1},
                          Case{"exif_canon_mm.jpg", 1}, Case{"bmp24_v3.bmp", 1}}) {
        db->m_nFoundPhotos = 0;
        auto bytes = rawtest::ReadFixture(c.name);
        bytes.resize((bytes.size() / 512 + 2) * 512, 0);
        MemoryImageDevice device(bytes, 512);
        CRawFileInfoList hits;
        ExamineWholeDevice(device, hits);
        EXPECT_EQ(hits.GetCount(), 1u) << c.name;
        EXPECT_EQ(db->m_nFoundPhotos.load(), c.photos) << c.name;
    }
}

// --- The order of the analysers, with analysers made for the test ---

// An analyser whose answers a test sets. It writes into the record even when it rejects.
class ScriptedAnalyser : public IRawFileAnalyser {
public:
    ScriptedAnalyser(int id, bool accepts, int sizeRule) : accepts_(accepts), sizeRule_(sizeRule) { m_nTypeId = id; }
    bool CheckFileHeader(const uint8_t*, CRawFileInfo& hit) override {
        ++headerCalls;
        if (throwInHeader) throw std::runtime_error("header");
        hit.m_nTypeId = uint32_t(m_nTypeId);
        if (!accepts_) hit.m_nSize = 999;  // a careless test that rejects after writing
        return accepts_;
    }
    // sizeRule: 1 sizes the file at 4096 bytes, 0 answers false, -1 throws.
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader&) override {
        ++sizeCalls;
        sizeSeen = hit.m_nSize;
        if (sizeRule_ < 0) throw std::runtime_error("size");
        hit.m_nSize = 4096;
        return sizeRule_ > 0;
    }
    const char* GetTypeName() const override { return "TEST"; }

    bool throwInHeader = false;
    int headerCalls = 0;
    int sizeCalls = 0;
    uint64_t sizeSeen = 12345;

private:
    bool accepts_;
    int sizeRule_;
};

std::vector<uint8_t> Sectors(size_t count, uint8_t value) { return std::vector<uint8_t>(count * 512, value); }

TEST_F(CarvingControllerTest, ZeroSectorsAreNeverOffered) {
    ScriptedAnalyser a(45, false, 1);
    std::vector<IRawFileAnalyser*> list = {&a};
    CRAWSearchController raw(&list);
    raw.ResetSearch();
    auto block = Sectors(1000, 0);
    raw.ExamineSectors(block.data(), 0, 1000, nullptr);
    EXPECT_EQ(a.headerCalls, 0);
    block[7 * 512 + 3] = 1;  // only the first four bytes decide
    block[9 * 512 + 4] = 1;
    raw.ExamineSectors(block.data(), 0, 1000, nullptr);
    EXPECT_EQ(a.headerCalls, 1);
}

TEST_F(CarvingControllerTest, TheFirstAcceptingAnalyserDecidesWithAFreshRecord) {
    ScriptedAnalyser careless(10, false, 1), first(29, true, 1), later(45, true, 1);
    std::vector<IRawFileAnalyser*> list = {&careless, &first, &later};
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    auto block = Sectors(2, 0x41);
    raw.ExamineSectors(block.data(), 70, 2, nullptr);
    // The record that reached `first` carried nothing of the careless rejection: its size
    // rule ran, and saw size 0.
    EXPECT_EQ(first.sizeCalls, 2);
    EXPECT_EQ(first.sizeSeen, 0u);
    EXPECT_EQ(later.headerCalls, 0);
    ASSERT_EQ(hits.GetCount(), 2u);
    EXPECT_EQ(hits.GetHits()[1]->m_nFirstSector, 71u);
    EXPECT_EQ(hits.GetHits()[1]->m_nTypeId, 29u);
    EXPECT_EQ(hits.GetHits()[1]->m_nAnalyserId, 29u);
    EXPECT_EQ(hits.GetHits()[1]->m_nSize, 4096u);
    EXPECT_EQ(hits.GetHits()[1]->m_pAnalyser, &first);
}

TEST_F(CarvingControllerTest, AFailedSizeRuleLeavesNoHitEvenIfALaterAnalyserWouldAccept) {
    ScriptedAnalyser failing(29, true, 0), later(45, true, 1);
    std::vector<IRawFileAnalyser*> list = {&failing, &later};
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    auto block = Sectors(3, 0x41);
    raw.ExamineSectors(block.data(), 0, 3, nullptr);
    EXPECT_EQ(hits.GetCount(), 0u);
    EXPECT_EQ(later.headerCalls, 0);
    EXPECT_EQ(db->m_nFoundPhotos.load(), 0u);
}

TEST_F(CarvingControllerTest, AThrowingHeaderTestIsARejectionAndAThrowingSizeRuleEndsTheBlock) {
    ScriptedAnalyser throwing(10, true, 1), sizer(45, true, -1);
    throwing.throwInHeader = true;
    std::vector<IRawFileAnalyser*> list = {&throwing, &sizer};
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    auto block = Sectors(5, 0x41);
    EXPECT_THROW(raw.ExamineSectors(block.data(), 0, 5, nullptr), std::runtime_error);
    EXPECT_EQ(throwing.headerCalls, 1);
    EXPECT_EQ(sizer.sizeCalls, 1);  // the rest of the block was not examined
}

TEST_F(CarvingControllerTest, WithoutAHitListHitsAreDropped) {
    ScriptedAnalyser a(45, true, 1);
    std::vector<IRawFileAnalyser*> list = {&a};
    CRAWSearchController raw(&list);
    raw.ResetSearch();
    auto block = Sectors(4, 0x41);
    EXPECT_EQ(raw.ExamineSectors(block.data(), 0, 4, nullptr), 1);
    EXPECT_EQ(a.sizeCalls, 4);
    EXPECT_EQ(db->m_nFoundPhotos.load(), 0u);
}

TEST_F(CarvingControllerTest, AnEmptyAnalyserListExaminesNothing) {
    std::vector<IRawFileAnalyser*> list;
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetRawFileInfoList(&hits);
    auto block = Sectors(4, 0x41);
    EXPECT_EQ(raw.ExamineSectors(block.data(), 0, 4, nullptr), 1);
    EXPECT_EQ(hits.GetCount(), 0u);
}

TEST_F(CarvingControllerTest, TheControllerIsTheCarvingKindAndOffersNoPartitions) {
    CRAWSearchController raw;
    EXPECT_EQ(raw.GetKind(), 2);
    PartitionList partitions;
    raw.GetFoundPartitions(partitions, nullptr);
    EXPECT_TRUE(partitions.empty());
    EXPECT_EQ(raw.OpenPartition(nullptr, nullptr, nullptr), nullptr);
    for (int kind = 0; kind <= 8; ++kind) EXPECT_FALSE(raw.SupportsFileSystem(kind));
}

// Stands for a real analyser: its header test and the bytes it declares are the real one's,
// its size rule takes the header's word, so no device is needed.
class HeaderSpy : public IRawFileAnalyser {
public:
    explicit HeaderSpy(IRawFileAnalyser* real) : real_(real) { m_nTypeId = real->m_nTypeId; }
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override { return real_->CheckFileHeader(sector, hit); }
    bool CalculateFileSize(CRawFileInfo& hit, CRawFileReader&) override {
        hit.m_nSize = 1;
        return true;
    }
    const char* GetTypeName() const override { return real_->GetTypeName(); }
    bool MayAcceptFirstByte(uint8_t b) const override { return real_->MayAcceptFirstByte(b); }
    bool MayAcceptFifthByte(uint8_t b) const override { return real_->MayAcceptFifthByte(b); }

private:
    IRawFileAnalyser* real_;
};

// The first analyser in list order whose header test accepts the sector, asking every one.
const IRawFileAnalyser* FirstAcceptingAnalyser(const std::vector<IRawFileAnalyser*>& list, const uint8_t* sector) {
    for (IRawFileAnalyser* a : list) {
        CRawFileInfo hit;
        if (a->CheckFileHeader(sector, hit)) return a;
    }
    return nullptr;
}

// The controller asks only the analysers that declare a sector's first and fifth bytes: on
// the first sector of every fixture, and on it with byte 0 or byte 4 set to each value, the
// analyser that decides is the one that asking every analyser in order finds.
TEST_F(CarvingControllerTest, ThePrefilterPicksTheAnalyserThatAskingAllWouldPick) {
    std::vector<std::unique_ptr<HeaderSpy>> spies;
    std::vector<IRawFileAnalyser*> list;
    for (IRawFileAnalyser* a : GetAnalyserList()) {
        spies.push_back(std::make_unique<HeaderSpy>(a));
        list.push_back(spies.back().get());
    }
    const auto firstSectors = rawtest::FixtureFirstSectors();
    CRAWSearchController raw(&list);
    raw.ResetSearch();
    int hitsSeen = 0;
    for (const auto& [name, first] : firstSectors) {
        for (size_t key : {size_t(0), size_t(4)}) {
            for (int value = 0; value < 256; ++value) {
                std::vector<uint8_t> sector = first;
                sector[key] = uint8_t(value);
                CRawFileInfoList hits;
                raw.SetRawFileInfoList(&hits);
                raw.ExamineSectors(sector.data(), 0, 1, nullptr);
                const IRawFileAnalyser* expected =
                    (sector[0] | sector[1] | sector[2] | sector[3]) == 0 ? nullptr : FirstAcceptingAnalyser(list, sector.data());
                const IRawFileAnalyser* got = hits.GetCount() == 1 ? hits.GetHits()[0]->m_pAnalyser : nullptr;
                ASSERT_EQ(got, expected) << name << " byte " << key << " = " << value;
                hitsSeen += got != nullptr ? 1 : 0;
            }
        }
    }
    EXPECT_GT(hitsSeen, int(firstSectors.size()));
}

// Analysers past the 64th are not in the tables: they are asked about every sector, after
// the others.
TEST_F(CarvingControllerTest, AnalysersPastTheSixtyFourthAreAskedAfterTheOthers) {
    std::vector<std::unique_ptr<ScriptedAnalyser>> owned;
    std::vector<IRawFileAnalyser*> list;
    for (int i = 0; i < 70; ++i) {
        owned.push_back(std::make_unique<ScriptedAnalyser>(100 + i, i == 66 || i == 68, 1));
        list.push_back(owned.back().get());
    }
    CRawFileInfoList hits;
    CRAWSearchController raw(&list);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    auto block = Sectors(1, 0x41);
    raw.ExamineSectors(block.data(), 0, 1, nullptr);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetHits()[0]->m_pAnalyser, list[66]);
    EXPECT_EQ(owned[65]->headerCalls, 1);
    EXPECT_EQ(owned[68]->headerCalls, 0);
}

TEST_F(CarvingControllerTest, AResumedScanAppendsAfterTheHitsItHad) {
    CRawFileInfoList hits;
    CRawFileInfo loaded;
    loaded.m_nFirstSector = 900;
    loaded.m_nSize = 1;
    loaded.m_nTypeId = 45;
    hits.Add(loaded);
    const auto png = rawtest::ReadFixture("png_rgb.png");
    auto bytes = std::vector<uint8_t>(512 * 40, 0);
    std::copy(png.begin(), png.end(), bytes.begin() + 512 * 3);
    MemoryImageDevice device(bytes, 512);
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, 40, nullptr);
    // A second find at a sector the set already has goes to the list only.
    raw.ExamineSectors(device.Bytes().data() + 512 * 3, 3, 1, nullptr);
    ASSERT_EQ(hits.GetCount(), 3u);
    std::vector<uint64_t> order;
    IIterator<CRawFileInfo*>& it = hits.GetIterator();
    for (it.First(); !it.IsEnd(); it.Next()) order.push_back(it.Current()->m_nFirstSector);
    EXPECT_EQ(order, (std::vector<uint64_t>{900, 3, 3}));
    EXPECT_EQ(hits.Find(3), hits.GetHits()[1]);
    EXPECT_EQ(hits.Find(4), nullptr);
}

// Sectors looked at again once the disk read them again (its return pass after a drop-out):
// a file found there before is not found twice, and one that was not is found.
TEST_F(CarvingControllerTest, LookingAgainFindsNothingTwice) {
    const auto png = rawtest::ReadFixture("png_rgb.png");
    const size_t sectors = 2 * (png.size() / 512 + 1) + 8;
    auto bytes = std::vector<uint8_t>(512 * sectors, 0);
    const size_t second = sectors / 2 + 2;
    std::copy(png.begin(), png.end(), bytes.begin() + 512 * 3);
    std::copy(png.begin(), png.end(), bytes.begin() + std::ptrdiff_t(512 * second));
    MemoryImageDevice device(bytes, 512);
    CRawFileInfoList hits;
    CRAWSearchController raw;
    raw.SetDevice(&device);
    raw.SetRawFileInfoList(&hits);
    raw.ResetSearch();
    raw.ExamineSectors(device.Bytes().data(), 0, 10, nullptr);
    ASSERT_EQ(hits.GetCount(), 1u);
    raw.SetLookingAgain(true);
    raw.ExamineSectors(device.Bytes().data(), 0, sectors, nullptr);
    raw.SetLookingAgain(false);
    ASSERT_EQ(hits.GetCount(), 2u);
    EXPECT_EQ(hits.GetHits()[0]->m_nFirstSector, 3u);
    EXPECT_EQ(hits.GetHits()[1]->m_nFirstSector, second);
}

}  // namespace
