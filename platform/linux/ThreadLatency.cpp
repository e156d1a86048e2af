#include "platform/ThreadLatency.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "platform/linux/SchedAttr.h"

namespace orvane {

namespace {

// The shortest slice the kernel grants a normal thread. A woken thread whose slice is
// shorter than the running one's takes the core at once (Linux 6.12 on; earlier kernels
// ignore the request).
constexpr uint64_t SHORT_SLICE_NS = 100'000;

}  // namespace

void PreferPromptWakeUps() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
    // Only a normal thread's slice: real-time and idle policies are the user's choice.
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) return;
    // Its niceness and its children's reset go back as they were, so nothing else changes.
    attr.size = sizeof attr;
    attr.flags &= SCHED_ATTR_RESET_ON_FORK;
    attr.runtime = SHORT_SLICE_NS;
    syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace orvane
