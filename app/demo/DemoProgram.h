#pragma once
#include "app/core/UpdaterAppCore.h"

namespace orvane {

// orvane12-updater-demo, for either front end: the application object's Main with the
// demo's --sim-fault, and its simulated speakerphone (DemoSpeakerphone) made once the
// arguments are read; it is the HID backend until the application object has ended.
int DemoMain(UpdaterAppCore& app, int& argc, char** argv);

}  // namespace orvane
