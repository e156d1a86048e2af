#include "platform/SingleInstanceLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Later copies knocking at the same moment; more are refused until the holder has
// taken these.
constexpr int KNOCK_BACKLOG = 8;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr ? value : "";
}

// A directory of this user that nobody else may write: nobody else can have put a lock
// or a socket there before us.
bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string HomeDirectory() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

// The socket address of a path; false when it is too long for one.
bool PathAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() + 1 > sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

}  // namespace

std::string SingleInstanceLock::UserLockDirectory() {
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (IsPrivateDirectory(runtime)) return runtime;
    // Where no session gives a runtime directory (su, cron): the user's own cache, as
    // other desktop programs do.
    std::string cache = Environment("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string home = HomeDirectory();
        if (home.empty() || home[0] != '/') return {};
        cache = home + "/.cache";
    }
    (void)::mkdir(cache.c_str(), 0700);
    return IsPrivateDirectory(cache) ? cache : std::string();
}

SingleInstanceLock::SingleInstanceLock(std::string name, std::string directory)
    : m_name(std::move(name)),
      m_directory(directory.empty() ? UserLockDirectory() : std::move(directory)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

std::string SingleInstanceLock::LockPath() const {
    return m_directory.empty() ? std::string() : m_directory + "/" + m_name + ".lock";
}

std::string SingleInstanceLock::KnockPath() const {
    return m_directory.empty() ? std::string() : m_directory + "/" + m_name + ".knock";
}

SingleInstanceLock::Status SingleInstanceLock::Acquire() {
    if (m_lockHandle >= 0) {
        return Status::ACQUIRED;
    }
    if (m_directory.empty() || m_name.empty() || m_name.find('/') != std::string::npos) {
        return Status::FAILED;
    }
    // Close-on-exec: a program started from here must not keep the lock alive.
    const int fd =
        ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return Status::FAILED;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Status::FAILED;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Status::ALREADY_EXISTS : Status::FAILED;
    }
    m_lockHandle = fd;

    // The lock holds without the knock socket; only the knocks of later copies need it.
    // Holding the lock, this copy owns the socket's name: one a crashed holder left goes.
    sockaddr_un address{};
    socklen_t length = 0;
    if (!PathAddress(KnockPath(), address, length)) {
        return Status::ACQUIRED;
    }
    // Non-blocking: taking knocks must never hold up the program's own thread.
    const int knock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (knock < 0) {
        return Status::ACQUIRED;
    }
    ::unlink(KnockPath().c_str());
    if (::bind(knock, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(knock, KNOCK_BACKLOG) != 0) {
        ::close(knock);
        return Status::ACQUIRED;
    }
    m_knockHandle = knock;
    return Status::ACQUIRED;
}

int SingleInstanceLock::TakeKnocks() {
    int knocks = 0;
    if (m_knockHandle < 0) {
        return knocks;
    }
    for (;;) {
        const int connection =
            ::accept4(static_cast<int>(m_knockHandle), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Only this user's copies count (root could knock too).
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid == ::geteuid()) {
            ++knocks;
        }
        ::close(connection);
    }
    return knocks;
}

bool SingleInstanceLock::Knock() const {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!PathAddress(KnockPath(), address, length)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // A local stream connection is queued at once or refused (a full backlog), never
    // left pending.
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return taken;
}

void SingleInstanceLock::Release() {
    if (m_knockHandle >= 0) {
        // Still holding the lock: the name is ours to remove.
        ::unlink(KnockPath().c_str());
        ::close(static_cast<int>(m_knockHandle));
        m_knockHandle = NO_WAIT_HANDLE;
    }
    if (m_lockHandle >= 0) {
        ::close(static_cast<int>(m_lockHandle));
        m_lockHandle = NO_WAIT_HANDLE;
    }
}

}  // namespace orvane
