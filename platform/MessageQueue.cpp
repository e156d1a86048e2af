/*
 * Hands messages from posting threads to the queue's owner, first in, first out. One mutex guards
 * the messages, the limit and the attached wake signal, so each call sees them in step.
 */
#include "platform/MessageQueue.h"

#include <chrono>
#include <new>

namespace orvane {

bool MessageQueue::Post(uint32_t message, intptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard lock(m_mutex);
        if (m_messages.size() >= m_limit) return false;
        try {
            m_messages.push_back(Message{message, wparam, lparam});
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Signalled under the lock: AttachWake takes the same mutex, so once it has returned, no
        // Post still uses the former signal and its owner may destroy it.
        if (m_wake != nullptr) m_wake->Signal();
    }
    m_cv.notify_one();
    return true;
}

void MessageQueue::SetLimit(size_t limit) {
    std::lock_guard lock(m_mutex);
    // Messages beyond a lowered limit stay queued; posts fail until the count is below it.
    m_limit = limit;
}

bool MessageQueue::Wait(Message& out, int32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return !m_messages.empty(); };
    if (timeoutMs < 0) {
        m_cv.wait(lock, ready);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    out = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool MessageQueue::Peek(Message& out) {
    std::lock_guard lock(m_mutex);
    if (m_messages.empty()) return false;
    out = m_messages.front();
    m_messages.pop_front();
    return true;
}

void MessageQueue::AttachWake(const WakeSignal* wake) {
    std::lock_guard lock(m_mutex);
    m_wake = wake;
}

void MessageQueue::Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

}  // namespace orvane
