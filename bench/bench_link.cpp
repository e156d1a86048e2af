// How many times faster than the USB full-speed link the software completes a
// firmware block's transaction: a 4,110-byte request (66 reports) and its
// one-report answer take 67 ms on the link, at one 64-byte report per
// millisecond each way. The simulated speakerphone answers at once on the
// in-process virtual bus, so what is measured is the engine, the transport and
// the reader thread's hand-over. Each run is the median of 201 transactions; the figure is
// the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchRuns.h"
#include "hid/HidBackend.h"
#include "hid/virtual/VirtualHidBus.h"
#include "protocol/ProtocolEngine.h"
#include "sim/SimLink.h"
#include "sim/SimVirtualAdapter.h"

namespace {

constexpr uint32_t BLOCK_REQUEST_BYTES = 4110;
constexpr double LINK_NANOSECONDS = 67e6;
constexpr int WARM_UP = 20;
constexpr int SAMPLES = 201;
constexpr int RUNS = 5;

}  // namespace

int main() {
    using namespace orvane;
    using Clock = std::chrono::steady_clock;

    VirtualHidBus bus;
    SelectHidBackend(&bus);
    auto sim = std::make_shared<SimLink>();
    sim->KeepLog(false);
    SimVirtualAdapter adapter(bus, sim);
    adapter.Plug();

    auto engine = std::make_unique<ProtocolEngine>();
    if (!engine->m_hid.OpenDevice(ORVANE12_VENDOR_ID, ORVANE12_PRODUCT_ID_NORMAL, 64, 64, 0) ||
        !engine->StartReader()) {
        std::fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }

    // A block write: set, code 0x0901, 4,102 data bytes.
    uint8_t* r = engine->m_requestBuffer.data();
    const uint8_t header[8] = {0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x06, 0x10};
    std::copy(header, header + 8, r);
    for (uint32_t i = 8; i < BLOCK_REQUEST_BYTES; ++i) r[i] = static_cast<uint8_t>(i * 13);

    std::vector<double> ratios;
    std::vector<double> samples;
    samples.reserve(SAMPLES);
    for (int run = 0; run < RUNS; ++run) {
        samples.clear();
        for (int i = 0; i < WARM_UP + SAMPLES; ++i) {
            const Clock::time_point start = Clock::now();
            const int32_t result = engine->Transact(r, BLOCK_REQUEST_BYTES, 5000);
            const Clock::time_point end = Clock::now();
            if (result != 0) {
                std::fprintf(stderr, "transaction failed: %d\n", result);
                return 1;
            }
            if (i >= WARM_UP)
                samples.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
        ratios.push_back(LINK_NANOSECONDS / bench::Median(samples));
    }
    engine->Shutdown();
    engine.reset();
    SelectHidBackend(nullptr);

    bench::PrintFigure("transact_block_link_ratio", ratios, "x", 0);
    return 0;
}
