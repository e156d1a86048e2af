// orvane12-updater-demo.exe: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start (app/demo/DemoSpeakerphone).
#include "app/demo/DemoSpeakerphone.h"
#include "app/win32/AppStart.h"
#include "app/win32/CUpdaterApp.h"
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
        orvane::TellUser("orvane12-updater-demo: --sim-fault: " + speakerphone.Error() + ".\n",
                         true);
        return 2;
    }
    return theApp.Run();
}
