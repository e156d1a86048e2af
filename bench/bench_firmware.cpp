// Split and check of this build's embedded image, and the CRC's throughput.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchRuns.h"
#include "firmware/Crc16.h"
#include "firmware/FirmwareImageSlots.h"
#include "resources/Resources.h"

namespace {

using Clock = std::chrono::steady_clock;

// An odd number, so the median is one run's own time, the eleventh of the sorted 21, and not a
// mean of two.
constexpr int RUNS = 21;

// The milliseconds of each of RUNS runs of f.
template <typename F>
std::vector<double> RunsMs(F&& f) {
    std::vector<double> runs;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = Clock::now();
        f();
        // The clock is read before push_back runs, so the vector's growth is not part of the time.
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return runs;
}

}  // namespace

int main() {
    using namespace orvane;
    const auto resource = LoadFirmwareImageResource();
    if (resource.empty()) {
        std::fprintf(stderr, "no embedded image\n");
        return 1;
    }
    // The main dialog splits a copy of the resource.
    std::vector<uint8_t> image(resource.begin(), resource.end());

    int result = 0;
    const std::vector<double> splitMs = RunsMs([&] {
        // New slots for each run: building and destroying them is timed too.
        FirmwareImageSlots slots;
        result += slots.SplitFirmwareImage(image.data(), static_cast<uint32_t>(image.size()));
    });
    // Passes when the 21 return values add up to 21, as they do when each split returns 1.
    if (result != RUNS) {
        std::fprintf(stderr, "the embedded image does not split\n");
        return 1;
    }

    // Being volatile, it keeps the compiler from dropping CRC calls whose results nobody reads.
    volatile uint16_t sink = 0;
    const std::vector<double> crcMs =
        RunsMs([&] { sink = sink ^ Crc16(image.data(), image.size()); });
    const double megabytes = static_cast<double>(image.size()) / 1e6;
    std::vector<double> crcRates;
    crcRates.reserve(crcMs.size());
    // Each run is converted by itself, so the spread is in MB/s too: 500,000 bytes in 2 ms are 0.5
    // / 0.002 = 250 MB/s.
    for (double ms : crcMs) crcRates.push_back(megabytes / (ms / 1000.0));

    bench::PrintFigure("image_split_check_ms", splitMs, "ms", 2);
    bench::PrintFigure("crc16_mb_per_s", crcRates, "MB/s", 1);
    return 0;
}
