/*
 * Moves single reports through a descriptor, with poll doing the waiting so that time-outs and
 * aborts can end it. Read waits on the device and on an eventfd that Abort signals, while Write
 * waits on the device alone. Both loop until a transfer, a failure or the deadline, and both
 * record a vanished device in m_gone.
 */
#include "hid/hidraw/ReportChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// The end is fixed once, at construction, so retries after EINTR or EAGAIN share one time budget
// instead of starting it anew.
class Deadline {
public:
    explicit Deadline(int32_t timeoutMs)
        : m_unlimited(timeoutMs < 0),
          m_end(Clock::now() + std::chrono::milliseconds(m_unlimited ? 0 : timeoutMs)) {}

    bool Expired() const { return !m_unlimited && Clock::now() >= m_end; }

    // poll()'s time-out for the time left, rounded up so that we never spin on 0.
    int PollTimeout() const {
        if (m_unlimited) return -1;
        const auto left = m_end - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        // With 0.4 ms left this gives 1, not 0.
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

private:
    // Must stay declared before m_end, whose initializer reads it.
    const bool m_unlimited;
    const Clock::time_point m_end;
};

// poll reports these bits even though no caller requests them in events.
constexpr short POLL_GONE = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

// Owns fd from the call on: it is closed on failure too, so the caller must not close it.
std::unique_ptr<ReportChannel> ReportChannel::Create(int fd, int& errorCode) {
    const int abortFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (abortFd < 0) {
        // Saved first, since close may change errno.
        errorCode = errno;
        close(fd);
        return nullptr;
    }
    errorCode = 0;
    return std::unique_ptr<ReportChannel>(new ReportChannel(fd, abortFd));
}

ReportChannel::~ReportChannel() {
    close(m_fd);
    close(m_abortFd);
}

HidReadStatus ReportChannel::Read(uint8_t* buf, size_t len, int32_t timeoutMs, size_t& bytesRead) {
    bytesRead = 0;
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (m_aborted.load()) return HidReadStatus::Failed;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_abortFd, POLLIN, 0}};
        const int ready = poll(fds, 2, deadline.PollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return HidReadStatus::Failed;
        }
        // An abort wins over a report that is already waiting.
        if (fds[1].revents != 0 || m_aborted.load()) return HidReadStatus::Failed;
        if (ready == 0) {
            if (deadline.Expired()) return HidReadStatus::Timeout;
            continue;
        }
        // Reports queued before the device went away are still delivered.
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = read(m_fd, buf, len);
            if (n > 0) {
                bytesRead = static_cast<size_t>(n);
                return HidReadStatus::Ok;
            }
            if (n == 0) return HidReadStatus::Failed;  // end of stream: the other side is gone
            // Readiness is only a hint; the loop polls again with the time that is left.
            if (errno == EINTR || errno == EAGAIN) continue;
            return HidReadStatus::Failed;
        }
        if ((fds[0].revents & POLL_GONE) != 0) {
            m_gone.store(true);
            return HidReadStatus::Failed;
        }
    }
}

HidReadStatus ReportChannel::ReadWithReportId(uint8_t* buf, size_t len, int32_t timeoutMs,
                                              bool usesReportIds) {
    if (len < 2) return HidReadStatus::Failed;
    size_t bytesRead = 0;
    if (usesReportIds) return Read(buf, len, timeoutMs, bytesRead);
    // hidraw passes unnumbered reports without an ID byte, so a 0 is put in front: a 65-byte
    // buffer takes up to 64 bytes from buf[1] on.
    buf[0] = 0;
    return Read(buf + 1, len - 1, timeoutMs, bytesRead);
}

bool ReportChannel::Write(const uint8_t* buf, size_t len, int32_t timeoutMs) {
    const Deadline deadline(timeoutMs);
    for (;;) {
        pollfd fd = {m_fd, POLLOUT, 0};
        const int ready = poll(&fd, 1, deadline.PollTimeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) {
            if (deadline.Expired()) return false;
            continue;
        }
        // Tested before POLLOUT, whereas Read takes waiting data first.
        if ((fd.revents & POLL_GONE) != 0) {
            m_gone.store(true);
            return false;
        }
        if ((fd.revents & POLLOUT) == 0) continue;
        // The kernel writes a report whole or not at all; what it counts is not checked.
        if (write(m_fd, buf, len) >= 0) return true;
        if (errno == EINTR) continue;
        // The device can also vanish between poll and write.
        if (errno == ENODEV) m_gone.store(true);
        if (errno != EAGAIN) return false;
        // Writable, yet this report does not fit yet: do not spin while room is made.
        if (deadline.Expired()) return false;
        // Without descriptors this is just a 1 ms sleep.
        poll(nullptr, 0, 1);
    }
}

void ReportChannel::Abort() {
    m_aborted.store(true);
    const uint64_t one = 1;
    // The eventfd is never drained, so it stays readable and an abort that falls between Read's
    // flag check and its poll still wakes it.
    while (write(m_abortFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace orvane
