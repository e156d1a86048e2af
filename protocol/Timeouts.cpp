/*
 * Adjusts answer time-outs by two process-wide limits, both off at 0.
 */
#include "protocol/Timeouts.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<int32_t> g_answerTimeoutCapMs{0};
std::atomic<int32_t> g_answerTimeoutFloorMs{0};
}  // namespace

int32_t AnswerTimeout(int32_t timeoutMs) {
    // A negative time-out passes unchanged, so neither limit can turn it into a finite wait.
    if (timeoutMs < 0) return timeoutMs;
    const int32_t floor = g_answerTimeoutFloorMs.load(std::memory_order_relaxed);
    const int32_t cap = g_answerTimeoutCapMs.load(std::memory_order_relaxed);
    if (floor > 0 && timeoutMs < floor) timeoutMs = floor;
    // Applied after the floor: 2000 with floor 5000 and cap 100 becomes 5000, then 100.
    if (cap > 0 && timeoutMs > cap) timeoutMs = cap;
    return timeoutMs;
}

void SetAnswerTimeoutCapForTesting(int32_t capMs) { g_answerTimeoutCapMs.store(capMs); }

void SetAnswerTimeoutFloorForTesting(int32_t floorMs) { g_answerTimeoutFloorMs.store(floorMs); }

}  // namespace orvane
