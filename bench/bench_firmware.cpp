// Split and check of this build's embedded image, and the CRC's throughput.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "firmware/Crc16.h"
#include "firmware/FirmwareImageSlots.h"
#include "resources/Resources.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of several runs: on a shared machine the fastest run is the one least disturbed.
template <typename F>
double BestMs(int runs, F&& f) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        const double ms = Milliseconds(Clock::now() - start);
        best = (i == 0) ? ms : std::min(best, ms);
    }
    return best;
}

}  // namespace

int main() {
    const auto resource = orvane::LoadFirmwareImageResource();
    if (resource.empty()) {
        std::fprintf(stderr, "no embedded image\n");
        return 1;
    }
    // The main dialog splits a copy of the resource.
    std::vector<uint8_t> image(resource.begin(), resource.end());

    int result = 0;
    const double splitMs = BestMs(21, [&] {
        orvane::FirmwareImageSlots slots;
        result += slots.SplitFirmwareImage(image.data(), static_cast<uint32_t>(image.size()));
    });
    if (result != 21) {
        std::fprintf(stderr, "the embedded image does not split\n");
        return 1;
    }

    volatile uint16_t sink = 0;
    const double crcMs =
        BestMs(21, [&] { sink = sink ^ orvane::Crc16(image.data(), image.size()); });
    const double megabytes = static_cast<double>(image.size()) / 1e6;

    std::printf("image_split_check_ms %.2f ms\n", splitMs);
    std::printf("crc16_mb_per_s %.1f MB/s\n", megabytes / (crcMs / 1000.0));
    return 0;
}
