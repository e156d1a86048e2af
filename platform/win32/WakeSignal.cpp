// A manual-reset event stands in for the eventfd: set by Signal, reset by Drain.
#include "platform/WakeSignal.h"

#include <windows.h>

namespace orvane {

namespace {
HANDLE HandleOf(int value) { return LongToHandle(value); }
}  // namespace

WakeSignal::WakeSignal() : m_handle(-1) {
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) m_handle = HandleToLong(event);
}

WakeSignal::~WakeSignal() {
    if (m_handle >= 0) CloseHandle(HandleOf(m_handle));
}

void WakeSignal::Signal() const {
    if (m_handle >= 0) SetEvent(HandleOf(m_handle));
}

void WakeSignal::Drain() const {
    if (m_handle >= 0) ResetEvent(HandleOf(m_handle));
}

}  // namespace orvane
