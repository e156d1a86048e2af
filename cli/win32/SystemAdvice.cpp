/*
 * Gives the Windows advice, which points to exclusive use by another program.
 */
#include "cli/SystemAdvice.h"

namespace orvane::cli {

const char* NoPermissionAdvice() {
    return "Another program may be using it for itself alone: close that program, or unplug "
           "and replug the device.";
}

}  // namespace orvane::cli
