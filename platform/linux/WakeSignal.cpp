#include "platform/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace orvane {

WakeSignal::WakeSignal() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (m_handle >= 0) close(m_handle);
}

void WakeSignal::Signal() const {
    if (m_handle < 0) return;
    const uint64_t one = 1;
    // Only fails when the counter is about to overflow, which still leaves it readable.
    [[maybe_unused]] const ssize_t written = write(m_handle, &one, sizeof(one));
}

void WakeSignal::Drain() const {
    if (m_handle < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(m_handle, &count, sizeof(count));
}

}  // namespace orvane
