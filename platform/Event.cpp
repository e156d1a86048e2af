#include "platform/Event.h"

#include <chrono>

namespace orvane {

void Event::Set() {
    // Notify under the lock: a waiter may free the event as soon as it wakes.
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    m_cv.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

bool Event::Wait(int32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_cv.wait(lock, [this] { return m_signalled; });
        return true;
    }
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_signalled; });
}

}  // namespace orvane
