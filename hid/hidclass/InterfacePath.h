#pragma once
#include <cstdint>
#include <string_view>

namespace orvane {

// The vendor and product IDs a HID interface path names ("...#vid_4f52&pid_0c12&mi_00#..."),
// in either case; false when it names none, as a Bluetooth device's path may.
bool IdsFromInterfacePath(std::string_view path, uint16_t& vendorId, uint16_t& productId);

// A USB device's location path without the trailing "#USBMI(n)" of one of its interfaces:
// every interface of the device, in either mode, gives the same.
std::string_view DeviceLocation(std::string_view locationPath);

}  // namespace orvane
