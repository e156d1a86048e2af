#pragma once
#include <cstdint>

namespace orvane {

// The kernel's sched_attr as of its first version, for sched_getattr and sched_setattr;
// the C library of this system declares neither.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// Of the flags sched_getattr reports, the one that needs no fields beyond these.
constexpr uint64_t SCHED_ATTR_RESET_ON_FORK = 0x01;

}  // namespace orvane
