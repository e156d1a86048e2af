// orvane12-updater-demo: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start (app/demo/DemoSpeakerphone).
#include "app/demo/DemoSpeakerphone.h"
#include "app/qt/AppStart.h"
#include "app/qt/CUpdaterApp.h"

orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    orvane::AppStart start(orvane::DEMO_PROGRAM);
    start.Arguments().AddSimFaultOption(orvane::DemoSpeakerphone::FaultHelp(),
                                        &orvane::DemoSpeakerphone::CheckFault);
    if (!start.Begin(argc, argv)) return start.ExitCode();

    // Selected as the HID backend for as long as it lives, which is longer than the
    // application object's windows.
    orvane::DemoSpeakerphone speakerphone(start.Arguments().SimFaults());
    if (!speakerphone.Error().empty()) {
        return start.Tell(start.Arguments().Refusal("--sim-fault: " + speakerphone.Error() + "."));
    }
    // The trace file is opened only by the copy that runs, never by one refused.
    theApp.m_afterSingleInstance = [&start] { return start.StartTrace(); };
    return theApp.Run();
}
