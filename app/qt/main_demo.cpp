// orvane12-updater-demo: the desktop application on the in-process virtual bus, with
// the simulated speakerphone plugged in a second after start (app/demo).
#include "app/demo/DemoProgram.h"
#include "app/qt/CUpdaterApp.h"

orvane::CUpdaterApp theApp;

int main(int argc, char** argv) { return orvane::DemoMain(theApp, argc, argv); }
