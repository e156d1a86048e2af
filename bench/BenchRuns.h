#pragma once
// How every benchmark of a time reports its figure: taken in several runs, the median is
// the figure ("name value unit"), and how far the runs lay apart, the largest less the
// smallest, follows on a line of its own ("name_spread value unit"), so that one run
// disturbed by the rest of the machine neither decides the figure nor goes unnoticed.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvane::bench {

inline double Median(std::vector<double> runs) {
    if (runs.empty()) return 0;
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

inline double Spread(const std::vector<double>& runs) {
    if (runs.empty()) return 0;
    const auto [smallest, largest] = std::minmax_element(runs.begin(), runs.end());
    return *largest - *smallest;
}

// Prints the median of the runs and their spread, with that many decimals.
inline void PrintFigure(const char* name, const std::vector<double>& runs, const char* unit,
                        int decimals) {
    std::printf("%s %.*f %s\n", name, decimals, Median(runs), unit);
    std::printf("%s_spread %.*f %s\n", name, decimals, Spread(runs), unit);
}

}  // namespace orvane::bench
