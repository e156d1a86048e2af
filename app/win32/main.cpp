// orvane12-updater.exe: the desktop application on the system's HID class driver.
#include "app/win32/CUpdaterApp.h"

// The one application object, alive for the whole process: its single-instance mutex is
// released only when the process ends.
orvane::CUpdaterApp theApp;

int main(int argc, char** argv) { return theApp.Main(orvane::UPDATER_PROGRAM, argc, argv); }
