#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hid/HidBackend.h"

namespace orvane {

// Whole reports over a handle opened for overlapped I/O: one read and one write may be in
// flight at once, each with its own OVERLAPPED and event, each with a time-out. A read that
// runs out of time stays pending into a buffer of the channel's own and is taken up by the
// next Read, so that no report is lost and nothing is written into a caller's buffer later.
// Abort wakes a blocked reader at once. One reader thread and one writer thread may use it
// together; Abort may come from any thread.
class OverlappedChannel {
public:
    // Takes the handle over; it is closed with the channel.
    explicit OverlappedChannel(HANDLE handle);
    // Cancels what is still pending and waits until the system has let go of the buffers.
    ~OverlappedChannel();
    OverlappedChannel(const OverlappedChannel&) = delete;
    OverlappedChannel& operator=(const OverlappedChannel&) = delete;

    // False when the events could not be made: every transfer fails.
    bool Valid() const;
    HANDLE Handle() const { return m_handle; }

    // One report into buf (at most len bytes); timeoutMs < 0 waits without limit.
    HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs);
    // One report, waiting at most timeoutMs (< 0: no limit) for it to go out; a write still
    // pending then is cancelled.
    bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs);
    // Wakes a blocked Read, which fails; later reads fail at once.
    void Abort();
    // True once a transfer failed because the device has gone.
    bool Gone() const { return m_gone.load(); }

private:
    void NoteFailure(DWORD error);

    HANDLE m_handle;
    HANDLE m_readEvent;
    HANDLE m_writeEvent;
    HANDLE m_abortEvent;
    OVERLAPPED m_readOverlapped{};
    OVERLAPPED m_writeOverlapped{};
    // The reader's own.
    std::vector<uint8_t> m_readBuffer;
    bool m_readPending = false;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_gone{false};
};

}  // namespace orvane
