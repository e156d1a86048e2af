#include "app/win32/WindowTarget.h"

namespace orvane {

void WindowTarget::Attach(HWND window) {
    std::lock_guard lock(m_lock);
    m_window = window;
}

bool WindowTarget::Post(uint32_t message, intptr_t wparam, intptr_t lparam) {
    // Under the lock, so that a window being detached never gets one more.
    std::lock_guard lock(m_lock);
    return m_window != nullptr &&
           PostMessageW(m_window, message, static_cast<WPARAM>(wparam), lparam) != FALSE;
}

}  // namespace orvane
