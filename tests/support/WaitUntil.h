#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace orvane::test {

// Waits until condition holds, which another thread or process brings about; false when
// it still does not after timeout. Polls every millisecond: never a timing assertion,
// only a bound on how long a broken test hangs.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvane::test
