// orvane12-updater: the desktop application on the kernel's hidraw devices.
#include <QGuiApplication>

#include "app/qt/AppStart.h"
#include "app/qt/CUpdaterApp.h"

// The one application object, alive for the whole process: its single-instance lock
// is released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    orvane::AppStart start(orvane::UPDATER_PROGRAM);
    if (!start.Begin(argc, argv)) return start.ExitCode();
    QGuiApplication::setDesktopFileName("org.orvane12.Updater");
    // The trace file is opened only by the copy that runs, never by one refused.
    theApp.m_afterSingleInstance = [&start] { return start.StartTrace(); };
    return theApp.Run();
}
