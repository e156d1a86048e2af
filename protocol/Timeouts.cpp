#include "protocol/Timeouts.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<int32_t> g_answerTimeoutCapMs{0};
}

int32_t AnswerTimeout(int32_t timeoutMs) {
    const int32_t cap = g_answerTimeoutCapMs.load(std::memory_order_relaxed);
    if (cap <= 0 || timeoutMs < 0) return timeoutMs;
    return timeoutMs < cap ? timeoutMs : cap;
}

void SetAnswerTimeoutCapForTesting(int32_t capMs) { g_answerTimeoutCapMs.store(capMs); }

}  // namespace orvane
