/*
 * Cuts the steady clock's milliseconds to 32 bits and adds a shared offset.
 */
#include "platform/Tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orvane {

namespace {
std::atomic<uint32_t> g_tickOffset{0};
}

uint32_t GetTickCount32() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Cast and sum both wrap at 2^32: 4294967290 ms with an offset of 10 gives 4.
    return static_cast<uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

void SetTickOffsetForTesting(uint32_t offset) { g_tickOffset.store(offset); }

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace orvane
