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

namespace {

// Later copies knocking at the same moment; more are refused until the holder has
// taken these.
constexpr int KNOCK_BACKLOG = 8;

// The socket address of an abstract name: a zero byte, then the name, not terminated.
bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

SingleInstanceLock::Status SingleInstanceLock::Acquire() {
    if (m_fd >= 0) {
        return Status::ACQUIRED;
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(m_abstractName, address, length)) {
        return Status::FAILED;
    }

    // Close-on-exec: a program started from here must not keep the lock alive.
    // Non-blocking: taking knocks must never hold up the program's own thread.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return Status::FAILED;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return error == EADDRINUSE ? Status::ALREADY_EXISTS : Status::FAILED;
    }
    // The lock holds without it; only the knocks of later copies need it.
    (void)listen(fd, KNOCK_BACKLOG);
    m_fd = fd;
    return Status::ACQUIRED;
}

int SingleInstanceLock::TakeKnocks() {
    int knocks = 0;
    if (m_fd < 0) {
        return knocks;
    }
    for (;;) {
        const int connection = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The abstract namespace is open to every user: only this user's copies count.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid == getuid()) {
            ++knocks;
        }
        close(connection);
    }
    return knocks;
}

bool SingleInstanceLock::Knock() const {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(m_abstractName, address, length)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // A local stream connection is queued at once or refused (a full backlog), never
    // left pending.
    const bool taken = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return taken;
}

void SingleInstanceLock::Release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace orvane
