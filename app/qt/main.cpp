// orvane12-updater: the desktop application on the kernel's hidraw devices.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/qt/CUpdaterApp.h"
#include "hid/ReportTrace.h"

// The one application object, alive for the whole process: its single-instance lock
// is released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    // ORVANE12_TRACE=FILE records every report to and from the device, for a bug report.
    // Declared first, so that it closes after every device.
    // Read before any thread starts.
    const char* traceFile = std::getenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    orvane::ScopedReportTrace trace(traceFile != nullptr ? traceFile : "", "orvane12-updater",
                                    ORVANE12_VERSION_TEXT);
    if (!trace.Ok()) {
        std::fprintf(stderr, "orvane12-updater: cannot record the trace: %s\n",
                     trace.Error().c_str());
    }
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName("org.orvane12.Updater");
    return theApp.Run();
}
