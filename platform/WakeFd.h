#pragma once
#include "platform/Waitable.h"

namespace orvane {

// A Waitable that is ready once Signal was called, until Drain: lets a thread that waits
// on descriptors or handles be woken by another thread. An eventfd on Linux, a
// manual-reset event on Windows.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    // False when the kernel gave no descriptor; Signal and Drain then do nothing.
    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Thread-safe and never blocks.
    void Signal() const;
    void Drain() const;

private:
    int m_fd;
};

}  // namespace orvane
