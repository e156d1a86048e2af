// A manual-reset event stands in for the eventfd: set by Signal, reset by Drain.
#include "platform/WakeFd.h"

#include <windows.h>

namespace orvane {

namespace {
HANDLE HandleOf(int value) { return LongToHandle(value); }
}  // namespace

WakeFd::WakeFd() : m_fd(-1) {
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) m_fd = HandleToLong(event);
}

WakeFd::~WakeFd() {
    if (m_fd >= 0) CloseHandle(HandleOf(m_fd));
}

void WakeFd::Signal() const {
    if (m_fd >= 0) SetEvent(HandleOf(m_fd));
}

void WakeFd::Drain() const {
    if (m_fd >= 0) ResetEvent(HandleOf(m_fd));
}

}  // namespace orvane
