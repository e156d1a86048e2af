#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hid/HidBackend.h"

namespace orvane {

// One non-blocking descriptor that carries whole reports, one per read() and
// write() (hidraw; a SOCK_SEQPACKET socket in tests), with time-outs, and an
// eventfd that aborts reads. One reader and one writer may use it at the same
// time; Abort may come from any thread.
class ReportChannel {
public:
    // Takes ownership of fd, which must be non-blocking. On failure closes fd,
    // returns null and sets errorCode to an errno value.
    static std::unique_ptr<ReportChannel> Create(int fd, int& errorCode);
    ~ReportChannel();
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;

    // Reads one report into buf (a longer one is cut to len bytes) and sets
    // bytesRead. timeoutMs < 0 waits without limit. After Abort every read fails.
    HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs, size_t& bytesRead);
    // Reads one report with its ID byte first. hidraw leaves the ID byte out of
    // the reports of a device without IDs: for such a device a 0 goes in front.
    HidReadStatus ReadWithReportId(uint8_t* buf, size_t len, int32_t timeoutMs, bool usesReportIds);
    // Waits at most timeoutMs (< 0: no limit) until the descriptor takes a write,
    // then writes one report.
    bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs);
    // Wakes a blocked Read at once; the eventfd stays signalled for good.
    void Abort();

    int Fd() const { return m_fd; }
    // The kernel said the device has left (hang-up, or ENODEV on a write).
    bool Gone() const { return m_gone.load(); }

private:
    ReportChannel(int fd, int abortFd) : m_fd(fd), m_abortFd(abortFd) {}

    const int m_fd;
    const int m_abortFd;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_gone{false};
};

}  // namespace orvane
