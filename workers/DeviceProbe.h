#pragma once
#include <cstdint>

namespace orvane {

// Whether the speakerphone is there, in which mode, and why it could not be opened.
struct DeviceProbe {
    int32_t mode = 0;   // DEVICE_MODE_ABSENT, _NORMAL or _UPDATE
    int openError = 0;  // errno of a matching interface that refused to open

    // Present, but this user may not open it.
    bool NoPermission() const;
};

// One look for the device, as the watcher takes it: the normal-mode product ID first,
// then the update-mode one, each opened and closed again at once.
DeviceProbe ProbeDevice();

}  // namespace orvane
