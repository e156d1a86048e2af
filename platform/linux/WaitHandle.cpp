#include "platform/WaitHandle.h"

#include <poll.h>

#include <array>
#include <cerrno>

namespace orvane {

int WaitReady(std::span<const WaitHandle> handles, int32_t timeoutMs) {
    constexpr size_t MAX_HANDLES = 8;
    if (handles.size() > MAX_HANDLES) return -1;
    std::array<pollfd, MAX_HANDLES> fds{};
    for (size_t i = 0; i < handles.size(); ++i) {
        // A wait handle is a descriptor here; poll() passes over a negative one, as it does
        // NO_WAIT_HANDLE.
        fds[i] = pollfd{static_cast<int>(handles[i]), POLLIN, 0};
    }
    const int ready = poll(fds.data(), handles.size(), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    int bits = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0) bits |= 1 << i;
    }
    return bits;
}

}  // namespace orvane
