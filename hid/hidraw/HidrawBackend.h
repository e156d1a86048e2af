#pragma once
#include "hid/HidBackend.h"

namespace orvane {

// The products' backend: the kernel's hidraw interface, enumerated with libudev.
HidBackend& HidrawBackendInstance();

}  // namespace orvane
