#include "platform/ThreadLaunch.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<int> g_failuresLeft{0};
}  // namespace

void FailThreadStartsForTesting(int count) { g_failuresLeft.store(count); }

bool ThreadStartMustFail() {
    int left = g_failuresLeft.load();
    while (left > 0) {
        if (g_failuresLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace orvane
