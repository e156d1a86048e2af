#pragma once

namespace orvane {

// A descriptor that poll() sees readable once Signal was called, until Drain: lets a
// thread that waits on descriptors be woken by another thread. An eventfd.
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
