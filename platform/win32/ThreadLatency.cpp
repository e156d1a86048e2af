#include "platform/ThreadLatency.h"

namespace orvane {

// Windows already raises a thread for a moment when the event or the I/O it waits for
// completes, which is what the other systems must be asked for.
void PreferPromptWakeUps() {}

}  // namespace orvane
