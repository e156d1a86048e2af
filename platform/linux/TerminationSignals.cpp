#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace orvane {

namespace {

// The signals caught, in the order their handlers go in.
constexpr int CAUGHT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes; lock-free, so that the handler may read it.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds news enough.
        (void)!write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::~TerminationSignals() { Uninstall(); }

bool TerminationSignals::Install() {
    if (m_readFd >= 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    int expected = -1;
    if (!g_writeFd.compare_exchange_strong(expected, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    static_assert(std::size(CAUGHT_SIGNALS) == SIGNAL_COUNT);
    for (const int signal : CAUGHT_SIGNALS) {
        if (sigaction(signal, &action, &m_old[m_caught]) != 0) {
            Uninstall();
            return false;
        }
        ++m_caught;
    }
    return true;
}

void TerminationSignals::Uninstall() {
    if (m_readFd < 0) return;
    // The handlers first, so that none writes to a pipe about to close.
    while (m_caught > 0) {
        --m_caught;
        sigaction(CAUGHT_SIGNALS[m_caught], &m_old[m_caught], nullptr);
    }
    g_writeFd.store(-1);
    close(m_writeFd);
    close(m_readFd);
    m_readFd = m_writeFd = -1;
}

std::vector<int> TerminationSignals::Take() {
    std::vector<int> signals;
    if (m_readFd < 0) return signals;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = read(m_readFd, bytes, sizeof bytes);
        if (n <= 0) break;
        signals.insert(signals.end(), bytes, bytes + n);
    }
    return signals;
}

}  // namespace orvane
