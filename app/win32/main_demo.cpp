// orvane12-updater-demo.exe: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start (app/demo).
#include "app/demo/DemoProgram.h"
#include "app/win32/CUpdaterApp.h"

orvane::CUpdaterApp theApp;

int main(int argc, char** argv) { return orvane::DemoMain(theApp, argc, argv); }
