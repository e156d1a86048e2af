#pragma once
#include <memory>

#include "hid/HidBackend.h"

namespace orvane {

// hidraw nodes coming and going, from the kernel's uevents, and changes of a node's
// access from inotify; null when no uevent socket can be made here.
std::unique_ptr<HidMonitor> CreateHidrawMonitor();

}  // namespace orvane
