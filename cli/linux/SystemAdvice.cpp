/*
 * Gives the Linux advice; replugging makes udev apply the new rule.
 */
#include "cli/SystemAdvice.h"

namespace orvane::cli {

const char* NoPermissionAdvice() {
    return "Install the udev rule (70-orvane12.rules, shipped with the package) and unplug and "
           "replug the device.";
}

}  // namespace orvane::cli
