#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvane {

// Manual-reset event: stays signalled until Reset, wakes every waiter.
class Event {
public:
    explicit Event(bool signalled = false) : m_signalled(signalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to timeoutMs (negative: no limit); true when the event is signalled.
    bool Wait(int32_t timeoutMs);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

}  // namespace orvane
