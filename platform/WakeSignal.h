#pragma once
#include "platform/WaitHandle.h"

namespace orvane {

// A WaitHandle that is ready once Signal was called, until Drain: lets a thread that waits
// on descriptors or handles be woken by another thread. An eventfd on Linux, a
// manual-reset event on Windows.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the kernel gave no descriptor; Signal and Drain then do nothing.
    bool Valid() const { return m_handle >= 0; }
    int Handle() const { return m_handle; }
    // Thread-safe and never blocks.
    void Signal() const;
    void Drain() const;

private:
    int m_handle;
};

}  // namespace orvane
