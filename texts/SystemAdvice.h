#pragma once
#include <cstdint>

namespace orvane {

// The number of the text that tells the user of this system what to do about a speakerphone
// that is connected but may not be opened: on Linux the udev rule gives access, on Windows
// another program may hold it. Each system's file says which (texts/linux, texts/win32).
uint32_t NoPermissionAdviceId();

}  // namespace orvane
