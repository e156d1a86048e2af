#pragma once
#include <cstdint>
#include <span>

namespace orvane {

// What a thread sleeps on until another thread or the system makes it ready: the system's
// own waitable object, in an integer wide enough for any of them (on Linux a descriptor
// that poll() finds readable, on Windows a handle that a wait finds signalled). It stays
// ready until its owner takes what made it so (WakeSignal::Drain, HidMonitor::TakeEvents).
using WaitHandle = std::intptr_t;
constexpr WaitHandle NO_WAIT_HANDLE = -1;

// Sleeps until one of the handles is ready or timeoutMs has passed (< 0: no limit).
// Returns a bit per ready one (bit i for handles[i]); 0 when the time ran out or a signal
// cut the wait short; -1 when the system refused to wait. NO_WAIT_HANDLE entries are passed
// over; with none left it only sleeps.
int WaitReady(std::span<const WaitHandle> handles, int32_t timeoutMs);

}  // namespace orvane
