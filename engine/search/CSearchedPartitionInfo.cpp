#include "engine/search/CSearchedPartitionInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// ln(v) for v > 1, else v itself: a candidate with v = 1 ranks as 1, not ln 1 = 0.
double RankCurve(uint64_t v) {
    return v > 1 ? std::log(double(v)) : double(v);
}

uint64_t Evidence(const CSearchedPartitionInfo& c) {
    return 50 * c.m_nDirectoryHits + c.m_nScore + c.m_nFileHits;
}

}  // namespace

void RankPartitions(PartitionList& list) {
    int64_t vmax = 0;  // compared as signed values, starting from 0
    for (const auto& c : list) vmax = std::max(vmax, int64_t(Evidence(*c)));
    const double d = vmax > 1 ? std::log(double(vmax)) : 1.0;
    for (auto& c : list) c->m_dRank = RankCurve(Evidence(*c)) / d;
}

void SortPartitionsByScore(PartitionList& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->m_dRank > b->m_dRank; });
}
