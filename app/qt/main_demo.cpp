// orvane12-updater-demo: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start (app/demo/DemoSpeakerphone).
#include <cstdio>

#include "app/demo/DemoSpeakerphone.h"
#include "app/qt/AppStart.h"
#include "app/qt/CUpdaterApp.h"
#include "sim/SimFaults.h"

orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    orvane::AppStart start("orvane12-updater-demo", ORVANE12_VERSION_TEXT,
                           "ORVANE-12 FW-Updater against a simulated speakerphone: the desktop "
                           "application, to see and try a whole update without the device.");
    start.AddSimFaultOption(orvane::SimFaultHelp(true), [](const std::string& spec) {
        return orvane::CheckSimFault(spec, true);
    });
    if (!start.Begin(argc, argv)) return start.ExitCode();

    // Selected as the HID backend for as long as it lives, which is longer than the
    // application object's windows.
    orvane::DemoSpeakerphone speakerphone(start.SimFaults());
    if (!speakerphone.Error().empty()) {
        std::fprintf(stderr, "orvane12-updater-demo: --sim-fault: %s.\n",
                     speakerphone.Error().c_str());
        return 2;
    }
    return theApp.Run();
}
