/*
 * Checks the list of raw-carving analysers that GetAnalyserList returns: one shared list of 50
 * analysers in a fixed order. Each entry has a type id, a type name and a family, which tells
 * whether it is a FileFurtherAnalyser. Further analysers must reject every sector and declare no
 * first byte. For all analysers, an acceptance by CheckFileHeader must agree with the bytes that
 * MayAcceptFirstByte and MayAcceptFifthByte declare. BuildAnalyserList makes new objects of the
 * same dynamic types.
 */
#include "engine/raw/RawAnalyserList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/raw/FileBMPAnalyser.h"
#include "engine/raw/FileFurtherAnalyser.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/FileHEIFAnalyser.h"
#include "engine/raw/FileICOAnalyser.h"
#include "engine/raw/FileJPGAnalyser.h"
#include "engine/raw/FileJXLAnalyser.h"
#include "engine/raw/FilePNGAnalyser.h"
#include "engine/raw/FileRIFFAnalyser.h"
#include "engine/raw/FileBoxAnalysers.h"
#include "engine/raw/FileWMVAnalyser.h"
#include "engine/raw/FileTIFAnalyser.h"
#include "RawTestFiles.h"

namespace {

// kFurther marks entries that must be FileFurtherAnalyser objects, and kAccepts those that must
// not be.
enum Family { kAccepts, kFurther };

// One expected entry: the type id, the name that GetTypeName returns, and the family.
struct Expected {
    int typeId;
    const char* typeName;
    Family family;
};

// The list in its fixed order.
const Expected kList[50] = {
    {82, ".DAT", kFurther}, {86, "HEIF", kAccepts}, {1, "3GP", kAccepts}, {5, "ASF", kFurther},
    {6, "NULL", kFurther}, {8, "BMP", kAccepts}, {9, "CAB", kFurther}, {11, "CHM", kFurther},
    {14, "CPT", kFurther}, {15, "CRW", kFurther}, {18, "DBX", kFurther}, {20, "DWG", kFurther},
    {21, "DXF", kFurther}, {22, "EMF", kFurther}, {23, "EPS", kFurther}, {24, "FLV", kAccepts},
    {25, "GIF", kAccepts}, {26, "GZ", kFurther}, {27, "HTML", kFurther}, {28, "ICO", kAccepts},
    {29, "JPG", kAccepts}, {19, "DOC", kFurther}, {31, "LZH", kFurther}, {34, "MDB", kFurther},
    {33, "MID", kAccepts}, {35, "MNY", kFurther}, {37, "MOV", kAccepts}, {38, "MP3", kAccepts},
    {39, "MP4", kAccepts}, {42, "OLE", kFurther}, {43, "ONE", kFurther}, {40, "OGG", kAccepts},
    {44, "PDF", kFurther}, {45, "PNG", kAccepts}, {48, "PSD", kFurther}, {49, "PSP", kFurther},
    {50, "PST", kFurther}, {52, "RAR", kFurther}, {53, "RIFF", kAccepts}, {54, "RTF", kFurther},
    {56, "SWF", kFurther}, {57, "TAR", kFurther}, {58, "TIF", kAccepts}, {27, "UTML", kFurther},
    {63, "WMF", kFurther}, {74, "MKV", kAccepts}, {61, "WPD", kFurther}, {65, "ZIP", kFurther},
    {74, "MKV", kAccepts}, {89, "JXL", kAccepts},
};

// Positions are compared one by one, and the trace counts from 1 while the indices below count
// from 0. The table repeats type 74 "MKV" at positions 46 and 49, and type 27 under two names, so
// type ids do not identify an entry.
TEST(AnalyserListTest, HoldsTheAnalysersInTheirFixedOrder) {
    const auto& list = GetAnalyserList();
    ASSERT_EQ(list.size(), 50u);
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("position " + std::to_string(i + 1));
        EXPECT_EQ(list[i]->m_nTypeId, kList[i].typeId);
        EXPECT_STREQ(list[i]->GetTypeName(), kList[i].typeName);
        EXPECT_EQ(dynamic_cast<FileFurtherAnalyser*>(list[i]) != nullptr, kList[i].family == kFurther);
    }
    // These spot checks fix the concrete class at chosen indices. Index 26, "MOV", is a
    // FileMOVAnalyser, and both MKV entries, 45 and 48, are FileWMVAnalyser objects.
    EXPECT_NE(dynamic_cast<FileBMPAnalyser*>(list[5]), nullptr);
    EXPECT_NE(dynamic_cast<FileGIFAnalyser*>(list[16]), nullptr);
    EXPECT_NE(dynamic_cast<FileICOAnalyser*>(list[19]), nullptr);
    EXPECT_NE(dynamic_cast<FileJPGAnalyser*>(list[20]), nullptr);
    EXPECT_NE(dynamic_cast<FilePNGAnalyser*>(list[33]), nullptr);
    EXPECT_NE(dynamic_cast<FileRIFFAnalyser*>(list[38]), nullptr);
    EXPECT_NE(dynamic_cast<FileTIFAnalyser*>(list[42]), nullptr);
    EXPECT_NE(dynamic_cast<FileMOVAnalyser*>(list[26]), nullptr);
    EXPECT_NE(dynamic_cast<FileWMVAnalyser*>(list[45]), nullptr);
    EXPECT_NE(dynamic_cast<FileWMVAnalyser*>(list[48]), nullptr);
    EXPECT_NE(dynamic_cast<FileHEIFAnalyser*>(list[1]), nullptr);
    EXPECT_NE(dynamic_cast<FileJXLAnalyser*>(list[49]), nullptr);
}

TEST(AnalyserListTest, IsBuiltOnceAndSharedByEveryCaller) {
    // Equal addresses show that both calls return the same list, not a copy of it.
    EXPECT_EQ(&GetAnalyserList(), &GetAnalyserList());
    EXPECT_EQ(GetAnalyserList()[20], GetAnalyserList()[20]);
    // A fresh build makes new objects of the same list.
    const auto fresh = BuildAnalyserList();
    ASSERT_EQ(fresh.size(), GetAnalyserList().size());
    // typeid on the dereferenced pointers compares dynamic types, so the new objects must match
    // the shared ones class by class.
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(typeid(*fresh[i]), typeid(*GetAnalyserList()[i]));
}

// Sectors that begin with the signatures of the further types (and random sectors) are
// rejected by every analyser that cannot accept them, and leave the record untouched.
TEST(AnalyserListTest, FurtherAnalysersRejectEverySector) {
    std::vector<std::vector<uint8_t>> sectors;
    const std::vector<std::string> signatures = {"PK\x03\x04", "Rar!\x1a\x07\x00", "%PDF-1.4",
                                                 "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "II*\x00", "MM\x00*",
                                                 "MThd", "OggS", "\x1a\x45\xdf\xa3", "ID3\x03", "FLV\x01"};
    for (const auto& s : signatures) {
        // Each sector is the signature, padded to 512 bytes with 0x20.
        std::vector<uint8_t> sector(512, 0x20);
        std::copy(s.begin(), s.end(), sector.begin());
        sectors.push_back(sector);
    }
    // The fixed seed 7 makes the 200 random sectors the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> sector(512);
        for (auto& b : sector) b = uint8_t(rng());
        sectors.push_back(sector);
    }
    // Only further analysers are probed. A rejection must leave m_nSize at 77 and m_nTypeId at 0.
    // Declaring none of the 256 first bytes keeps the first-byte filter from ever handing them a
    // sector.
    for (IRawFileAnalyser* a : GetAnalyserList()) {
        if (dynamic_cast<FileFurtherAnalyser*>(a) == nullptr) continue;
        for (const auto& sector : sectors) {
            CRawFileInfo hit;
            hit.m_nSize = 77;
            EXPECT_FALSE(a->CheckFileHeader(sector.data(), hit)) << a->GetTypeName();
            EXPECT_EQ(hit.m_nSize, 77u);
            EXPECT_EQ(hit.m_nTypeId, 0u);
        }
        for (int b = 0; b < 256; ++b) EXPECT_FALSE(a->MayAcceptFirstByte(uint8_t(b)));
    }
}

// The controller asks an analyser only about sectors whose first byte it may accept, so an
// analyser must never accept a sector beginning with a byte it declared impossible.
TEST(AnalyserListTest, AHeaderTestOnlyAcceptsTheFirstBytesItDeclares) {
    // The fixed seed 11 makes the 2000 rounds repeat.
    std::mt19937 rng(11);
    const std::vector<std::vector<uint8_t>> prefixes = {
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'},
        {0xFF, 0xD8, 0xFF, 0xDB},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
        {'G', 'I', 'F', '8', '9', 'a'},
        {'B', 'M', 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0},
        {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0x68, 4, 0, 0, 22, 0, 0, 0},
        {'I', 'I', '*', 0},
        {'M', 'M', 0, '*'},
        {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'},
        {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', '3', 'g', 'p', '4', 0, 0, 2, 0, '3', 'g', 'p', '4'},
        {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'},
        {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
        {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'j', 'x', 'l', ' '},
        {'F', 'L', 'V', 1},
        {0x1A, 0x45, 0xDF, 0xA3},
        {'I', 'D', '3', 3},
        {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2},
        {'O', 'g', 'g', 'S'},
        {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
    };
    // The rounds cycle through the 19 prefixes. The first 1000 keep each prefix's first byte,
    // while the rest overwrite it with a random byte so that wrong first bytes are probed as well.
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> sector(512);
        for (auto& b : sector) b = uint8_t(rng());
        const auto& prefix = prefixes[size_t(round) % prefixes.size()];
        std::copy(prefix.begin(), prefix.end(), sector.begin());
        sector[0] = uint8_t(round < 1000 ? sector[0] : rng());
        for (IRawFileAnalyser* a : GetAnalyserList()) {
            CRawFileInfo hit;
            // Only acceptances are checked, so an analyser may declare more first bytes than it
            // ever accepts.
            if (a->CheckFileHeader(sector.data(), hit)) {
                EXPECT_TRUE(a->MayAcceptFirstByte(sector[0])) << a->GetTypeName();
            }
        }
    }
}

// The same for the byte at offset 4, where the box formats have their box type: on the first
// sector of every fixture with byte 4 set to each value, an analyser that accepts has
// declared both the first and the fifth byte.
TEST(AnalyserListTest, AHeaderTestOnlyAcceptsTheFifthBytesItDeclares) {
    const auto firstSectors = rawtest::FixtureFirstSectors();
    int accepted = 0;
    // Each pair is copied by value, so overwriting sector[4] leaves firstSectors unchanged for the
    // next fixture.
    for (auto [name, sector] : firstSectors) {
        // Byte 4 takes all 256 values on each fixture's sector, and any analyser that accepts must
        // have declared both sector[0] and that value.
        for (int value = 0; value < 256; ++value) {
            sector[4] = uint8_t(value);
            for (IRawFileAnalyser* a : GetAnalyserList()) {
                CRawFileInfo hit;
                if (!a->CheckFileHeader(sector.data(), hit)) continue;
                ++accepted;
                EXPECT_TRUE(a->MayAcceptFirstByte(sector[0])) << a->GetTypeName() << " " << name;
                EXPECT_TRUE(a->MayAcceptFifthByte(sector[4])) << a->GetTypeName() << " " << name << " " << value;
            }
        }
    }
    // Needing more acceptances than fixtures makes sure the loop did test something, instead of
    // passing with nothing accepted.
    EXPECT_GT(accepted, int(firstSectors.size()));
}

}  // namespace
