#include "platform/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace orvane {

WakeSignal::WakeSignal() : m_handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (Valid()) close(static_cast<int>(m_handle));
}

void WakeSignal::Signal() const {
    if (!Valid()) return;
    const uint64_t one = 1;
    // Only fails when the counter is about to overflow, which still leaves it readable.
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(m_handle), &one, sizeof(one));
}

void WakeSignal::Drain() const {
    if (!Valid()) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(static_cast<int>(m_handle), &count, sizeof(count));
}

}  // namespace orvane
