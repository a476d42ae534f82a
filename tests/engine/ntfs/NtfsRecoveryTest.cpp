// Files of the real NTFS images written from CNTFSFileProperties records, compared with
// the SHA-256 of what the Sleuth Kit's icat returned when the images were made.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsFileData.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/RecoverTestSupport.h"
#include "engine/recover/Sha256.h"
#include "engine/ntfs/NtfsImages.h"
#include "support/MemoryDevice.h"

using namespace recover_test;

namespace {

// The runs of $MFT as the oracle lists them ("LCN:LENGTH,...").
NtfsRunList MftRuns(const std::string& oracle) {
    // Each matching row lists one run per comma-separated piece; VCNs are counted within the row,
    // so "16:4,100:2" gives LCN 16 at VCN 0 for 4 clusters, then LCN 100 at VCN 4 for 2.
    NtfsRunList runs;
    for (const auto& row : ReadTsv(oracle + "/attrs.tsv")) {
        if (row.size() < 10 || row[0] != "0" || row[1] != "$DATA") continue;
        std::stringstream ss(row[9]);
        std::string run;
        uint64_t vcn = 0;
        while (std::getline(ss, run, ',')) {
            const size_t colon = run.find(':');
            const uint64_t length = std::stoull(run.substr(colon + 1));
            runs.runs.push_back({std::stoll(run.substr(0, colon)), vcn, length});
            vcn += length;
        }
    }
    return runs;
}

struct Entry {
    uint64_t inode;
    uint64_t size;
    std::string sha;
    std::string path;
};

class NtfsRecoveryTest : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    // Clusters are 4 KiB in every image, so this gives 8 sectors per cluster at 512 bytes and 1 at
    // 4096.
    void SetUp() override {
        const std::string name = GetParam().first;
        bytesPerSector = GetParam().second;
        sectorsPerCluster = 4096 / bytesPerSector;
        // ntfs512 keeps its 1,024-byte records when its bytes are read as 4096-byte sectors.
        recordBytes = name == "ntfs4096" ? 4096 : 1024;
        // The shared database's sector size is set before the device and any record reading use
        // it.
        CDataBase::GetInstance()->m_nBytesPerSector = bytesPerSector;
        const std::vector<uint8_t> image = Gunzip(kFixtures + name + ".img.gz");
        ASSERT_FALSE(image.empty());
        device = std::make_unique<MemoryDevice>(image.size() / bytesPerSector, bytesPerSector);
        device->Bytes() = image;
        oracle = kFixtures + name + ".oracle";
        mftRuns = MftRuns(oracle);
        ASSERT_FALSE(mftRuns.Empty());
        // Only regular files are kept; paths with ':' are skipped so that named streams are not
        // tested as files.
        for (const auto& row : ReadTsv(oracle + "/files.tsv"))
            if (row.size() >= 7 && row[2] == "r" && row[6].find(':') == std::string::npos)
                entries.push_back({std::stoull(row[1]), std::stoull(row[4]), row[5], row[6]});
    }

    // What the NTFS tree builder would hang on the file's node: its record with the data
    // runs of every unnamed $DATA across its records and the extension records it names.
    CNode* AddFile(Tree& tree, const Entry& e) {
        // The record's sector comes from the oracle's $MFT runs rather than from a boot sector.
        MftSegmentList one{{MftSegment::kUnlocated, e.inode}};
        LocateSegments(one, sectorsPerCluster, 0, mftRuns, recordBytes);
        const uint64_t sector = one[0].sector;
        // With 1,024-byte records in 4096-byte sectors, four records share a sector, so the record
        // can start past the sector's first byte.
        const size_t offset = RecordOffsetInSector(e.inode, recordBytes, bytesPerSector);
        const size_t first = size_t(sector) * size_t(bytesPerSector) + offset;
        std::vector<uint8_t> record(device->Bytes().begin() + static_cast<long>(first),
                                    device->Bytes().begin() + static_cast<long>(first + recordBytes));
        // Extension records named by an attribute list are located the same way, then pruned
        // against the base record's own place before the set is built.
        auto segments = ReadAttributeListSegments(record.data(), record.size(), 0, sectorsPerCluster, device.get());
        if (segments) {
            LocateSegments(*segments, sectorsPerCluster, 0, mftRuns, recordBytes);
            DropUnusableSegments(*segments, sector, offset, recordBytes);
        }
        MftRecordSet set(record.data(), record.size(), sector, device.get(), segments.get());
        // A record set that fails validation yields null, which fails the caller's assertion for
        // that path.
        if (!set.IsValid()) return nullptr;

        uint16_t attributes = 0x20;
        std::unique_ptr<IDataRunList> runs;
        NtfsRunList decoded;
        uint64_t size = 0;
        // Walks every $DATA instance across the base and extension records; named streams are
        // skipped, and the first resident unnamed one ends the walk.
        for (size_t n = 0;; ++n) {
            const NtfsAttribute data = set.FindAttributeAnywhere(0x80, n);
            if (!data) break;
            if (data.NameLength() != 0) continue;
            if (!data.IsNonResident()) {
                auto resident = std::make_unique<CResidentNTFSDataRunList>();
                // A resident value is read from the record's own sector at the value's offset
                // within the record.
                resident->AddExtent(static_cast<int64_t>(sector), 1,
                                    static_cast<uint32_t>(data.Offset() + data.ValueOffset()));
                runs = std::move(resident);
                size = data.ValueLength();
                break;
            }
            // Any compressed piece marks the file compressed, which the test counts.
            if (data.IsCompressed()) attributes |= 0x800;
            uint64_t firstVcn = 0, dataSize = 0;
            // Runs of every piece are appended in order, but the size is taken only from the piece
            // starting at VCN 0, the one that carries the stream's real size.
            if (AppendAttributeRuns(data, decoded, &firstVcn, &dataSize) && firstVcn == 0) size = dataSize;
        }
        if (!runs && !decoded.Empty()) {
            auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
            // Sparse runs become extents at LCN -1.
            for (const NtfsRun& r : decoded.runs) list->AddExtent(r.IsSparse() ? -1 : r.lcn, r.length);
            runs = std::move(list);
        }
        // A size differing from the oracle's returns null instead of a node.
        if (size != e.size) return nullptr;
        CNode* node = tree.Add(nullptr, "f", size, attributes, runs.get(), 0, MakeRecordReference(sector, offset));
        // The node's record takes ownership of the segment list, which stays null when the record
        // has no attribute list.
        static_cast<CNTFSFileProperties*>(node->GetRecord())->SetSegments(std::move(segments));
        return node;
    }

    // Defaults replaced by SetUp for each parameter.
    int bytesPerSector = 512;
    int sectorsPerCluster = 8;
    size_t recordBytes = 1024;
    std::unique_ptr<MemoryDevice> device;
    std::string oracle;
    NtfsRunList mftRuns;
    std::vector<Entry> entries;
};

// Every regular file of the oracle is built into a node, written, and compared with icat's
// SHA-256.
TEST_P(NtfsRecoveryTest, EveryFileEqualsWhatIcatReturned) {
    ScratchFolder dir;
    Tree tree(0, sectorsPerCluster);
    size_t written = 0, compressed = 0;
    for (const Entry& e : entries) {
        CNode* node = AddFile(tree, e);
        // Every record passes: names with '?' and '*' are in the POSIX namespace, and on
        // 4096-byte records the walks reach the $DATA of links/target.txt behind its names.
        ASSERT_NE(node, nullptr) << e.path;
        const std::string out = dir / std::to_string(written++);
        CFileRecoverWriter writer(nullptr, device.get());
        // Compressed files are expanded on both sector sizes: their clusters are 4 KiB.
        if ((node->GetRecord()->GetAttributes() & 0x800) != 0) ++compressed;
        ASSERT_EQ(writer.WriteFoundFile(node, out), CFileRecoverWriter::kWritten) << e.path;
        EXPECT_EQ(testsha::HexOfFile(out), e.sha) << e.path;
    }
    // More than 170 files must be written, and exactly two of them are compressed.
    EXPECT_GT(written, 170u);
    EXPECT_EQ(compressed, 2u);
}

// Three cases: each image on its own sector size, and the 512-byte image read as a disk of
// 4096-byte sectors, named "ntfs512On4096".
INSTANTIATE_TEST_SUITE_P(Images, NtfsRecoveryTest,
                         ::testing::Values(std::make_pair("ntfs512", 512), std::make_pair("ntfs4096", 4096),
                                           std::make_pair("ntfs512", 4096)),
                         [](const auto& info) { return ImageOnSectorsName(info.param.first, info.param.second); });

}  // namespace
