// A manual-reset event stands in for the eventfd: set by Signal, reset by Drain.
#include "platform/WakeSignal.h"

#include "platform/win32/NativeHandle.h"

namespace orvane {

WakeSignal::WakeSignal() : m_handle(NO_WAIT_HANDLE) {
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) m_handle = ToWaitHandle(event);
}

WakeSignal::~WakeSignal() {
    if (Valid()) CloseHandle(NativeHandle(m_handle));
}

void WakeSignal::Signal() const {
    if (Valid()) SetEvent(NativeHandle(m_handle));
}

void WakeSignal::Drain() const {
    if (Valid()) ResetEvent(NativeHandle(m_handle));
}

}  // namespace orvane
