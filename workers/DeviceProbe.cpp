#include "workers/DeviceProbe.h"

#include <cerrno>

#include "hid/CHidDevice.h"
#include "workers/CDeviceWatcher.h"

namespace orvane {

namespace {
constexpr int32_t kPayloadLength = 64;
}  // namespace

bool DeviceProbe::NoPermission() const {
    return mode == DEVICE_MODE_ABSENT && (openError == EACCES || openError == EPERM);
}

DeviceProbe ProbeDevice() {
    DeviceProbe probe;
    for (const auto& [mode, productId] : {std::pair{DEVICE_MODE_NORMAL, PRODUCT_ID_NORMAL},
                                          std::pair{DEVICE_MODE_UPDATE, PRODUCT_ID_UPDATE}}) {
        CHidDevice device;
        const bool opened =
            device.OpenDevice(VENDOR_ID, productId, kPayloadLength, kPayloadLength, 0) != nullptr;
        if (!opened && device.LastOpenError() != 0) probe.openError = device.LastOpenError();
        device.CloseDevice();
        if (opened) {
            probe.mode = mode;
            probe.openError = 0;
            return probe;
        }
    }
    return probe;
}

}  // namespace orvane
