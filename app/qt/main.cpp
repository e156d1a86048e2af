// orvane12-updater: the desktop application on the kernel's hidraw devices.
#include "app/qt/CUpdaterApp.h"

// The one application object, alive for the whole process: its single-instance lock
// is released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) { return theApp.Main(orvane::UPDATER_PROGRAM, argc, argv); }
