#pragma once

namespace orvane::cli {

// What the user of this system does about a speakerphone that is connected but may not be
// opened: on Linux give access through the udev rule, on Windows free it from the program
// that holds it.
const char* NoPermissionAdvice();

}  // namespace orvane::cli
