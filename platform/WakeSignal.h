#pragma once
#include "platform/WaitHandle.h"

namespace orvane {

// A wait handle that is ready once Signal was called, until Drain: lets a thread that
// waits on the system's handles be woken by another thread. An eventfd on Linux, a
// manual-reset event on Windows.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system gave none; Signal and Drain then do nothing.
    bool Valid() const { return m_handle != NO_WAIT_HANDLE; }
    WaitHandle Handle() const { return m_handle; }
    // Thread-safe and never blocks.
    void Signal() const;
    void Drain() const;

private:
    WaitHandle m_handle;
};

}  // namespace orvane
