// orvane12-updater: the desktop application on the kernel's hidraw devices.
#include <QApplication>

#include "app/CUpdaterApp.h"

// The one application object, alive for the whole process: its single-instance lock
// is released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName("org.orvane12.Updater");
    return theApp.Run();
}
