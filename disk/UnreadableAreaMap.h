#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

// The areas of a disk found unreadable, as runs [first, end) in the unit its owner counts in
// (the disk counts bytes, as its readers name sectors of different sizes), merged where
// they meet. Not locked: its owner guards it.
class UnreadableAreaMap {
public:
    // Adds the run [first, end).
    void Add(uint64_t first, uint64_t end);
    // Takes [first, end) out of every run: it was read after all.
    void Remove(uint64_t first, uint64_t end);
    // The first known run that overlaps [first, end), cut to it: false when none does.
    bool FirstOverlap(uint64_t first, uint64_t end, uint64_t& runFirst, uint64_t& runEnd) const;
    // The first known run that overlaps [first, end), whole: false when none does.
    bool FirstRunOverlapping(uint64_t first, uint64_t end, uint64_t& runFirst, uint64_t& runEnd) const;
    // The length of all runs together.
    uint64_t Total() const { return total_; }
    bool Empty() const { return runs_.empty(); }
    size_t Runs() const { return runs_.size(); }

private:
    std::map<uint64_t, uint64_t> runs_;  // first -> end, disjoint and not touching
    uint64_t total_ = 0;
};
