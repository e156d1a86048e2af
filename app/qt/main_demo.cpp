// orvane12-updater-demo: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start. It runs firmware older
// than the image, restarts in update mode in about two seconds and takes its reports
// at a pace close to a full-speed USB link's, so that a whole update takes about a minute.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/qt/CUpdaterApp.h"
#include "hid/ReportTrace.h"
#include "sim/SimBusDevice.h"

namespace {
constexpr int PLUG_DELAY_MS = 1000;
constexpr uint32_t RESTART_MS = 2000;
constexpr uint32_t REPORT_PACE_US = 800;
}  // namespace

orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    // ORVANE12_TRACE=FILE records every report to and from the device, for a bug report.
    // Declared first, so that it closes after every device.
    // Read before any thread starts.
    const char* traceFile = std::getenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    orvane::ScopedReportTrace trace(traceFile != nullptr ? traceFile : "", "orvane12-updater-demo",
                                    ORVANE12_VERSION_TEXT);
    if (!trace.Ok()) {
        std::fprintf(stderr, "orvane12-updater-demo: cannot record the trace: %s\n",
                     trace.Error().c_str());
    }
    QApplication application(argc, argv);

    orvane::SimDevice::Options options;
    options.restartMs = RESTART_MS;
    options.versions = {"0100", "1.03", "1.03", "0100", "0100"};
    // Selected as the HID backend for as long as it lives, which is longer than the
    // application object's windows.
    orvane::SimBusDevice sim(options);
    sim.Link().PaceReports(REPORT_PACE_US);
    sim.Link().KeepLog(false);
    QTimer::singleShot(PLUG_DELAY_MS, [&sim] { sim.Device().PowerOn(1); });

    return theApp.Run();
}
