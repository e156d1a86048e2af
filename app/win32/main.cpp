// orvane12-updater.exe: the desktop application on the system's HID class driver.
#include "app/win32/AppStart.h"
#include "app/win32/CUpdaterApp.h"

// The one application object, alive for the whole process: its single-instance mutex is
// released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    orvane::AppStart start(orvane::UPDATER_PROGRAM);
    if (!start.Begin(argc, argv)) return start.ExitCode();
    // The trace file is opened only by the copy that runs, never by one refused.
    theApp.m_afterSingleInstance = [&start] { return start.StartTrace(); };
    return theApp.Run();
}
