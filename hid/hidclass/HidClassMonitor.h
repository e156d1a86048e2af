#pragma once
#include <memory>

#include "hid/HidBackend.h"

namespace orvane {

// HID interfaces coming and going, as Windows announces them to a message-only window
// registered for the HID interface class (RegisterDeviceNotification), on a thread of the
// monitor's own. Null when the window or the registration cannot be made: the watcher then
// polls. Access changes are not announced on Windows.
std::unique_ptr<HidMonitor> CreateHidClassMonitor();

}  // namespace orvane
