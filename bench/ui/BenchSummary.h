#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

// The closing line the window benchmarks share: best and median times of the bare engine
// and of the window doing the same work, and the engine's share of the window's time.

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the best and median times of both paths, leaving the line open for the caller's
// own fields.
inline void PrintBestAndMedian(const std::vector<double>& bare, const std::vector<double>& window) {
    const double bareBest = *std::min_element(bare.begin(), bare.end());
    const double windowBest = *std::min_element(window.begin(), window.end());
    std::printf("bare_best_s=%.3f window_best_s=%.3f share_best=%.0f%% bare_median_s=%.3f window_median_s=%.3f "
                "share_median=%.0f%%",
                bareBest, windowBest, 100 * bareBest / windowBest, Median(bare), Median(window),
                100 * Median(bare) / Median(window));
}
