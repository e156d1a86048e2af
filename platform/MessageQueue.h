#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/MessageTarget.h"
#include "platform/WakeSignal.h"

namespace orvane {

// As WM_APP: Windows' own macro where its headers came first, of the same value.
#ifndef WM_QUIT
constexpr uint32_t WM_QUIT = 0x0012;
#endif

struct Message {
    uint32_t message = 0;
    intptr_t wparam = 0;
    intptr_t lparam = 0;
};

// A thread's message queue: any thread posts, the owner waits with a time-out.
class MessageQueue : public MessageTarget {
public:
    // False when the message could not be queued: the queue holds its limit already, or
    // there is no memory for it.
    bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) override;
    // At most this many messages wait from now on; later posts fail until some are taken,
    // as a Windows thread's queue refuses them past its quota. Unlimited by default.
    void SetLimit(size_t limit);
    // Waits up to timeoutMs (negative: no limit) for a message; false on time-out.
    bool Wait(Message& out, int32_t timeoutMs);
    // Takes a message if one is queued, without waiting.
    bool Peek(Message& out);
    void Clear();
    // Also signals wake on every Post from now on (null: no more), for an owner that
    // waits on the system's handles instead of on the queue. The WakeSignal must outlive
    // the attachment.
    void AttachWake(const WakeSignal* wake);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_messages;
    size_t m_limit = SIZE_MAX;
    const WakeSignal* m_wake = nullptr;
};

}  // namespace orvane
