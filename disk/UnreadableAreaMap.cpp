#include "disk/UnreadableAreaMap.h"

#include <algorithm>
#include <iterator>

void UnreadableAreaMap::Add(uint64_t first, uint64_t end) {
    if (first >= end) return;
    // Every run that overlaps or touches [first, end) is taken into it.
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin() && std::prev(it)->second >= first) --it;
    while (it != runs_.end() && it->first <= end) {
        first = std::min(first, it->first);
        end = std::max(end, it->second);
        total_ -= it->second - it->first;
        it = runs_.erase(it);
    }
    runs_.emplace(first, end);
    total_ += end - first;
}

void UnreadableAreaMap::Remove(uint64_t first, uint64_t end) {
    if (first >= end) return;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin() && std::prev(it)->second > first) --it;
    while (it != runs_.end() && it->first < end) {
        const uint64_t runFirst = it->first, runEnd = it->second;
        total_ -= runEnd - runFirst;
        it = runs_.erase(it);
        // What lies outside [first, end) stays.
        if (runFirst < first) {
            runs_.emplace(runFirst, first);
            total_ += first - runFirst;
        }
        if (runEnd > end) {
            it = runs_.emplace(end, runEnd).first;
            total_ += runEnd - end;
            break;
        }
    }
}

bool UnreadableAreaMap::FirstOverlap(uint64_t first, uint64_t end, uint64_t& runFirst, uint64_t& runEnd) const {
    if (!FirstRunOverlapping(first, end, runFirst, runEnd)) return false;
    runFirst = std::max(first, runFirst);
    runEnd = std::min(end, runEnd);
    return true;
}

bool UnreadableAreaMap::FirstRunOverlapping(uint64_t first, uint64_t end, uint64_t& runFirst,
                                            uint64_t& runEnd) const {
    if (first >= end) return false;
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin() && std::prev(it)->second > first) --it;
    if (it == runs_.end() || it->first >= end) return false;
    runFirst = it->first;
    runEnd = it->second;
    return true;
}
