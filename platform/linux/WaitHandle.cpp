#include "platform/WaitHandle.h"

#include <poll.h>

#include <array>
#include <cerrno>

namespace orvane {

int WaitReady(std::span<const WaitHandle> waitables, int32_t timeoutMs) {
    constexpr size_t MAX_WAITABLES = 8;
    if (waitables.size() > MAX_WAITABLES) return -1;
    std::array<pollfd, MAX_WAITABLES> fds{};
    for (size_t i = 0; i < waitables.size(); ++i) {
        // poll() passes over a negative descriptor, as it does NO_WAIT_HANDLE.
        fds[i] = pollfd{waitables[i], POLLIN, 0};
    }
    const int ready = poll(fds.data(), waitables.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    int bits = 0;
    for (size_t i = 0; i < waitables.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0) bits |= 1 << i;
    }
    return bits;
}

}  // namespace orvane
