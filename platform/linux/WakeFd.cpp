#include "platform/WakeFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace orvane {

WakeFd::WakeFd() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
    if (m_fd >= 0) close(m_fd);
}

void WakeFd::Signal() const {
    if (m_fd < 0) return;
    const uint64_t one = 1;
    // Only fails when the counter is about to overflow, which still leaves it readable.
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof(one));
}

void WakeFd::Drain() const {
    if (m_fd < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(m_fd, &count, sizeof(count));
}

}  // namespace orvane
