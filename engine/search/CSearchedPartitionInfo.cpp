/*
 * Saves and loads a candidate partition's base fields as a fixed 77-byte little-endian record, and
 * ranks and orders lists of candidates. RankPartitions weighs each candidate's evidence counts,
 * puts them on a logarithmic curve and divides by the log of the largest evidence in the list.
 * SortPartitionsByScore then orders the list by that rank.
 */
#include "engine/search/CSearchedPartitionInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

namespace {

// ln(v) for v > 1, else v itself: a candidate with v = 1 ranks as 1, not ln 1 = 0.
double RankCurve(uint64_t v) {
    return v > 1 ? std::log(double(v)) : double(v);
}

uint64_t Evidence(const CSearchedPartitionInfo& c) {
    // Directory hits weigh fifty times a file hit: 2 directory hits, score 1 and 7 file hits give
    // 100 + 1 + 7 = 108.
    return 50 * c.m_nDirectoryHits + c.m_nScore + c.m_nFileHits;
}

// Copies the bytes, so the double is stored as its exact 64-bit pattern rather than converted to
// an integer value.
uint64_t DoubleBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// The reverse of DoubleBits: the saved pattern comes back as the same double, NaN included.
double BitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

void CSearchedPartitionInfo::Save(IRSData& archive) {
    uint8_t raw[kSavedSize];
    le::Put32(raw + 0, m_nFileSystemType);
    raw[4] = m_nSectorsPerCluster;
    le::Put64(raw + 5, m_nFirstSector);
    le::Put64(raw + 13, m_nVolumeStart);
    le::Put64(raw + 21, m_nFileHits);
    le::Put64(raw + 29, m_nDirectoryHits);
    le::Put64(raw + 37, m_nReserved1);
    le::Put64(raw + 45, m_nReserved2);
    le::Put32(raw + 53, m_nReserved3);
    // Only the low 32 bits of the sector count fit the 4 bytes at offset 57, so a size of 2^32 + 5
    // is saved as 5.
    le::Put32(raw + 57, uint32_t(m_nSize));
    le::Put64(raw + 61, m_nScore);
    // Offset 69 plus 8 bytes ends at 77, which is kSavedSize.
    le::Put64(raw + 69, DoubleBits(m_dRank));
    archive.Write(raw, sizeof raw);
}

void CSearchedPartitionInfo::Load(IRSData& archive) {
    uint8_t raw[kSavedSize];
    archive.Read(raw, sizeof raw);
    m_nFileSystemType = le::Get32(raw + 0);
    m_nSectorsPerCluster = raw[4];
    m_nFirstSector = le::Get64(raw + 5);
    m_nVolumeStart = le::Get64(raw + 13);
    m_nFileHits = le::Get64(raw + 21);
    m_nDirectoryHits = le::Get64(raw + 29);
    m_nReserved1 = le::Get64(raw + 37);
    m_nReserved2 = le::Get64(raw + 45);
    m_nReserved3 = le::Get32(raw + 53);
    // The high 32 bits already held in m_nSize are kept, so the full size comes back only when the
    // object held the same high half before the load.
    m_nSize = (m_nSize & 0xFFFFFFFF00000000ull) | le::Get32(raw + 57);
    m_nScore = le::Get64(raw + 61);
    m_dRank = BitsToDouble(le::Get64(raw + 69));
}

void RankPartitions(PartitionList& list) {
    int64_t vmax = 0;  // compared as signed values, starting from 0
    // The largest evidence in the list sets the divisor; an empty list leaves vmax at 0, and the
    // loop below does nothing.
    for (const auto& c : list) vmax = std::max(vmax, int64_t(Evidence(*c)));
    // With vmax 1 or less the divisor is 1, so a lone candidate with evidence 1 ranks 1. With vmax
    // 1000 the divisor is about 6.91, so evidence 1000 ranks 1 and evidence 10 ranks about 0.33.
    const double d = vmax > 1 ? std::log(double(vmax)) : 1.0;
    for (auto& c : list) c->m_dRank = RankCurve(Evidence(*c)) / d;
}

void SortPartitionsByScore(PartitionList& list) {
    // A rank read back from a damaged scan-state file may be NaN; it sorts last, so the
    // comparison stays a strict weak ordering.
    auto key = [](const CSearchedPartitionInfo& c) {
        return std::isnan(c.m_dRank) ? -std::numeric_limits<double>::infinity() : c.m_dRank;
    };
    // stable_sort keeps candidates of equal rank in their list order, and the greater-than
    // comparison puts the highest rank first.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(*a) > key(*b); });
}
