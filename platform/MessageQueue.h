#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/MessageTarget.h"

namespace orvane {

constexpr uint32_t WM_QUIT = 0x0012;

struct Message {
    uint32_t message = 0;
    intptr_t wparam = 0;
    intptr_t lparam = 0;
};

// A thread's message queue: any thread posts, the owner waits with a time-out.
class MessageQueue : public MessageTarget {
public:
    bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) override;
    // Waits up to timeoutMs (negative: no limit) for a message; false on time-out.
    bool Wait(Message& out, int32_t timeoutMs);
    // Takes a message if one is queued, without waiting.
    bool Peek(Message& out);
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_messages;
};

}  // namespace orvane
