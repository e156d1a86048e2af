#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hid/HidBackend.h"

namespace orvane {

// The HID_ID property of a HID device, "BBBB:VVVVVVVV:PPPPPPPP" in hexadecimal
// (bus, vendor, product). False for anything else.
bool ParseHidId(std::string_view hidId, uint16_t& vendorId, uint16_t& productId);

// Device nodes in the order of their hidraw numbers (hidraw2 before hidraw10),
// so that "the first in enumeration order" is the same on every pass.
void SortHidrawNodes(std::vector<std::string>& nodes);

// The errno of a failed open of a node, in the backends' common words: refused as
// EACCES or EPERM, held for itself alone by another program as EBUSY, gone as ENOENT,
// ENODEV or ENXIO.
HidOpenError OpenErrorOf(int error);

}  // namespace orvane
