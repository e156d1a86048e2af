#pragma once
#include <cstdint>

namespace orvane {

// Millisecond tick from the steady clock, wrapping at 2^32 like the tick the
// system was designed around. Always compare ticks by unsigned difference.
uint32_t GetTickCount32();

// Elapsed milliseconds from start to now, correct across the 32-bit wrap.
inline uint32_t TicksSince(uint32_t start, uint32_t now) { return now - start; }

// Test hook: adds an offset to every tick so that tests can start just before the wrap.
void SetTickOffsetForTesting(uint32_t offset);

void SleepMs(uint32_t ms);

}  // namespace orvane
