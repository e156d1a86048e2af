// orvane12-bench-update: the time a person waits for a whole update of this build's image,
// against the simulated speakerphone on the virtual bus taking and sending one report a
// millisecond each way, as the USB full-speed link does, with every timing of the products
// (the watcher, the ten seconds of settling, the device's restart). Each update takes about
// a minute, so ./scripts/bench runs this only when asked (--update).
//
//   paced_update_seconds: from the start of the update to its result, as the tool and the
//       window run it (the update session): the median of the runs (3, or the number
//       given as the argument), with their spread.
//   paced_update_link_minimum_seconds: what the same update would take if the host added
//       nothing: each of its reports on the link for 1 ms, the settling's fixed wait and
//       the device's absence while it restarts in update mode.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchRuns.h"
#include "protocol/ResultCodes.h"
#include "resources/Resources.h"
#include "sim/SimBusDevice.h"
#include "workers/UpdateSession.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_RUNS = 3;
constexpr uint32_t LINK_MICROSECONDS_PER_REPORT = 1000;

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    const int runs = argc > 1 ? std::atoi(argv[1]) : DEFAULT_RUNS;
    if (runs < 1) {
        std::fprintf(stderr, "usage: orvane12-bench-update [RUNS]\n");
        return 2;
    }

    SimBusDevice sim;
    SimLink& link = sim.Link();
    link.KeepLog(false);
    link.PaceReports(LINK_MICROSECONDS_PER_REPORT);
    sim.Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    const uint32_t restartMs = SimSpeakerphone::Options{}.restartMs;

    std::vector<double> seconds;
    std::vector<double> minimum;
    for (int run = 0; run < runs; ++run) {
        UpdateSession session;
        if (!session.LoadImage(LoadFirmwareImageResource()).Ok() || !session.WaitForFirstReport() ||
            session.LastMode() != DEVICE_MODE_NORMAL) {
            std::fprintf(stderr, "the simulated speakerphone is not there in normal mode\n");
            return 1;
        }
        const UpdateTimings& timings = session.Timings().sequence;
        link.ClearLog();
        const Clock::time_point start = Clock::now();
        if (session.StartUpdate() != UpdateStart::Started) {
            std::fprintf(stderr, "the update did not start\n");
            return 1;
        }
        const int32_t result = session.AwaitResult();
        const Clock::time_point end = Clock::now();
        if (result != ERR_OK) {
            std::fprintf(stderr, "the update failed: %s\n", ResultCodeName(result));
            return 1;
        }
        // Every request here is answered with a single report.
        const double reports = static_cast<double>(link.WritesAttempted() + link.RequestCount());
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        minimum.push_back(reports * LINK_MICROSECONDS_PER_REPORT / 1e6 +
                          timings.settleSteps * timings.settleStepMs / 1e3 + restartMs / 1e3);
        // Back in normal mode, and the versions read, before the next run.
        if (!session.WaitForReturn().back) {
            std::fprintf(stderr, "the simulated speakerphone did not come back\n");
            return 1;
        }
    }

    bench::PrintFigure("paced_update_seconds", seconds, "s", 2);
    std::printf("paced_update_link_minimum_seconds %.2f s\n", bench::Median(minimum));
    return 0;
}
