// Writing this build's image with command 136 to the simulated device on the virtual bus,
// against the USB full-speed link's limit of one report per millisecond.
//
// transfer_link_ratio: the device answers at once; the link's minimum time (every report
// sent and received, 1 ms each) divided by the measured time. The median of 7 transfers
// of the whole image.
// transfer_link_ratio_traced: the same with a report trace recording every report into a
// file, as `orvane12-cli --trace` does.
// paced_transfer_overhead_pct: the device takes and sends one report per millisecond each
// way; how far above the link's minimum the transfer takes, the median of 5 transfers of
// the FWUP component (the whole image at that pace is orvane12-bench-update's).
// paced_wake_floor_pct: what this machine's wake-ups alone cost at that pace: a thread that
// does nothing but sleep from one slot's end to the next, under the paced link's rule, for
// as many slots as one paced transfer; how far above their sum it takes. The link makes the
// updater's thread sleep through every report it writes, so this much of the paced
// overhead is the machine's before the program does anything. Measured in turns with the
// paced transfers, so that both see the same machine.
// Each figure is followed by its runs' spread.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRuns.h"
#include "firmware/FirmwareImageSlots.h"
#include "firmware/FirmwareTransfer.h"
#include "hid/HidBackend.h"
#include "hid/ReportTrace.h"
#include "hid/virtual/VirtualHidBus.h"
#include "platform/ThreadLatency.h"
#include "protocol/ProtocolEngine.h"
#include "resources/Resources.h"
#include "sim/SimFirmwareReceiver.h"
#include "sim/SimLink.h"
#include "sim/SimVirtualAdapter.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr double LINK_MS_PER_REPORT = 1.0;
constexpr int TRANSFER_RUNS = 7;
constexpr int PACED_RUNS = 5;

struct Component {
    const uint8_t* data;
    uint32_t size;
};

struct Measurement {
    double ms;
    double linkMinimumMs;
};

class Rig {
public:
    Rig() {
        SelectHidBackend(&m_bus);
        m_sim = std::make_shared<SimLink>();
        m_sim->KeepLog(false);
        m_receiver = std::make_shared<SimFirmwareReceiver>();
        m_receiver->SetUpdateMode(true);
        m_sim->SetCommandHandler(m_receiver);
        m_adapter = std::make_unique<SimVirtualAdapter>(m_bus, m_sim);
        m_adapter->Plug();
        m_engine = std::make_unique<ProtocolEngine>();
        m_opened = m_engine->m_hid.OpenDevice(ORVANE12_VENDOR_ID, ORVANE12_PRODUCT_ID_NORMAL, 64,
                                              64, 0) != nullptr &&
                   m_engine->StartReader();
    }
    ~Rig() {
        m_engine->Shutdown();
        m_engine.reset();
        m_adapter.reset();
        SelectHidBackend(nullptr);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Opened() const { return m_opened; }
    void Pace(uint32_t microseconds) { m_sim->PaceReports(microseconds); }

    // Writes the components one after another; false when one fails.
    bool Write(const std::vector<Component>& components, Measurement& m) {
        m_sim->ClearLog();
        const auto start = Clock::now();
        for (const Component& c : components) {
            CommandParams params;
            params.SetPointer(PARAM_COMPONENT_DATA, c.data);
            params.SetU32(PARAM_COMPONENT_LENGTH, c.size);
            if (WriteFirmwareComponent(m_engine.get(), &params) != 0) return false;
        }
        m.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Every request was answered with a single report.
        const double reports =
            static_cast<double>(m_sim->WritesAttempted() + m_sim->RequestCount());
        m.linkMinimumMs = reports * LINK_MS_PER_REPORT;
        return true;
    }

private:
    VirtualHidBus m_bus;
    std::shared_ptr<SimLink> m_sim;
    std::shared_ptr<SimFirmwareReceiver> m_receiver;
    std::unique_ptr<SimVirtualAdapter> m_adapter;
    std::unique_ptr<ProtocolEngine> m_engine;
    bool m_opened = false;
};

// See paced_wake_floor_pct above.
double WakeFloorPercent(uint64_t slots) {
    const auto slot = std::chrono::microseconds(static_cast<int>(LINK_MS_PER_REPORT * 1000));
    const Clock::time_point start = Clock::now();
    Clock::time_point slotEnd = start;
    for (uint64_t i = 0; i < slots; ++i) {
        slotEnd = NextPacedSlotEnd(Clock::now(), slotEnd, slot);
        std::this_thread::sleep_until(slotEnd);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double minimumMs = static_cast<double>(slots) * LINK_MS_PER_REPORT;
    return (ms - minimumMs) / minimumMs * 100.0;
}

}  // namespace

int main() {
    const auto resource = LoadCustomResource("BIN", 131);
    std::vector<uint8_t> image(resource.begin(), resource.end());
    FirmwareImageSlots slots;
    if (image.empty() ||
        slots.SplitFirmwareImage(image.data(), static_cast<uint32_t>(image.size())) != 1 ||
        !slots.m_imageData[FIRM_KIND_UAMC] || !slots.m_imageData[FIRM_KIND_FWUP]) {
        std::fprintf(stderr, "the embedded image does not split into UAMC and FWUP\n");
        return 1;
    }
    const Component uamc{slots.m_imageData[FIRM_KIND_UAMC].get(),
                         slots.m_imageSizes[FIRM_KIND_UAMC]};
    const Component fwup{slots.m_imageData[FIRM_KIND_FWUP].get(),
                         slots.m_imageSizes[FIRM_KIND_FWUP]};

    // This thread writes the components, as the updater's thread does in the program.
    PreferPromptWakeUps();
    Rig rig;
    if (!rig.Opened()) {
        std::fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }

    // The ratio of each whole transfer; empty when one fails.
    auto ratios = [&] {
        std::vector<double> runs;
        for (int run = 0; run < TRANSFER_RUNS; ++run) {
            Measurement m{};
            if (!rig.Write({uamc, fwup}, m)) return std::vector<double>{};
            runs.push_back(m.linkMinimumMs / m.ms);
        }
        return runs;
    };
    const std::vector<double> plain = ratios();
    if (plain.empty()) {
        std::fprintf(stderr, "the transfer failed\n");
        return 1;
    }

    const std::string tracePath = "/tmp/orvane12-bench-trace-" + std::to_string(getpid());
    std::string traceError;
    if (!StartReportTrace(tracePath, "orvane12-bench-transfer", "0", traceError)) {
        std::fprintf(stderr, "cannot record the trace: %s\n", traceError.c_str());
        return 1;
    }
    const std::vector<double> traced = ratios();
    traceError = StopReportTrace();
    std::remove(tracePath.c_str());
    if (traced.empty() || !traceError.empty()) {
        std::fprintf(stderr, "the traced transfer failed %s\n", traceError.c_str());
        return 1;
    }

    rig.Pace(1000);
    std::vector<double> overheads;
    std::vector<double> floors;
    for (int run = 0; run < PACED_RUNS; ++run) {
        Measurement paced{};
        if (!rig.Write({fwup}, paced)) {
            std::fprintf(stderr, "the paced transfer failed\n");
            return 1;
        }
        overheads.push_back((paced.ms - paced.linkMinimumMs) / paced.linkMinimumMs * 100.0);
        floors.push_back(
            WakeFloorPercent(static_cast<uint64_t>(paced.linkMinimumMs / LINK_MS_PER_REPORT)));
    }

    bench::PrintFigure("transfer_link_ratio", plain, "x", 1);
    bench::PrintFigure("transfer_link_ratio_traced", traced, "x", 1);
    bench::PrintFigure("paced_transfer_overhead_pct", overheads, "%", 2);
    bench::PrintFigure("paced_wake_floor_pct", floors, "%", 2);
    return 0;
}
