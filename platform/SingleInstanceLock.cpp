/*
 * Holds a per-user lock by binding a Unix socket to a name in Linux's abstract namespace. The open
 * descriptor is the lock: Acquire keeps it, and closing it in Release or the destructor frees the
 * name.
 */
#include "platform/SingleInstanceLock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace orvane {

SingleInstanceLock::SingleInstanceLock(std::string name)
    : m_abstractName(std::move(name) + "." + std::to_string(getuid())) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Status SingleInstanceLock::Acquire() {
    if (m_fd >= 0) {
        return Status::ACQUIRED;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: the path starts with a zero byte and is not terminated.
    if (m_abstractName.size() + 1 > sizeof(address.sun_path)) {
        return Status::FAILED;
    }
    std::memcpy(address.sun_path + 1, m_abstractName.data(), m_abstractName.size());
    // Only the bytes in use are counted: an abstract name is every byte up to this length, so the
    // whole structure's size would make its trailing zeros part of the name.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + m_abstractName.size());

    // Close-on-exec: a program started from here must not keep the lock alive.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Status::FAILED;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        close(fd);
        return error == EADDRINUSE ? Status::ALREADY_EXISTS : Status::FAILED;
    }
    m_fd = fd;
    return Status::ACQUIRED;
}

void SingleInstanceLock::Release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace orvane
