#pragma once

namespace orvane {

// Asks the scheduler to run the calling thread soon after each of its wake-ups, for a
// thread that keeps the USB link busy: on a machine whose cores are all taken, each
// report would otherwise wait for another program's time slice to end before its
// answer is read or the next one written. Best effort: where the system has no such
// request, nothing changes.
void PreferPromptWakeUps();

}  // namespace orvane
