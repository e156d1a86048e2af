#pragma once
#include <windows.h>

#include <mutex>

#include "platform/MessageTarget.h"

namespace orvane {

// The MessageTarget of a window: the workers' messages become the window's own, posted
// with PostMessage. Once Detach has returned nothing more is posted to it.
class WindowTarget : public MessageTarget {
public:
    WindowTarget() = default;
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;

    void Attach(HWND window);
    void Detach() { Attach(nullptr); }

    // Thread-safe; never blocks (PostMessage only queues).
    bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) override;

private:
    std::mutex m_lock;
    HWND m_window = nullptr;  // guarded by m_lock
};

}  // namespace orvane
