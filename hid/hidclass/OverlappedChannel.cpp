/*
 * Gives blocking reads and writes with timeouts on a handle opened for overlapped I/O, which the
 * channel owns and closes. A read that times out stays pending in m_readBuffer, and the next Read
 * waits for that same transfer, so a report arriving between calls is kept. A write instead is
 * over, finished or cancelled, before Write returns. Abort wakes a waiting Read and makes later
 * ones fail; it is not undone.
 */
#include "hid/hidclass/OverlappedChannel.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

// Manual reset, unsignalled at first: once set, the event stays set until ResetEvent, so an abort
// also reaches a Read that starts waiting later. Null on failure, which Valid reports.
HANDLE ManualResetEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

DWORD Milliseconds(int32_t timeoutMs) {
    // A negative timeout waits without limit; 0 only polls.
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// The errors with which transfers on a device that has left fail (and those of a pipe whose
// other end has gone, which stands in for a device in tests).
bool DeviceLeft(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_GEN_FAILURE:
        case ERROR_BAD_COMMAND:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
        case ERROR_NO_DATA:
            return true;
        default:
            return false;
    }
}

}  // namespace

OverlappedChannel::OverlappedChannel(HANDLE handle)
    : m_handle(handle),
      m_readEvent(ManualResetEvent()),
      m_writeEvent(ManualResetEvent()),
      m_abortEvent(ManualResetEvent()) {}

OverlappedChannel::~OverlappedChannel() {
    if (m_readPending) {
        // The system writes into m_readBuffer until the read has ended.
        CancelIoEx(m_handle, &m_readOverlapped);
        DWORD ignored = 0;
        GetOverlappedResult(m_handle, &m_readOverlapped, &ignored, TRUE);
    }
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    for (HANDLE event : {m_readEvent, m_writeEvent, m_abortEvent}) {
        if (event != nullptr) CloseHandle(event);
    }
}

bool OverlappedChannel::Valid() const {
    return m_handle != INVALID_HANDLE_VALUE && m_readEvent != nullptr && m_writeEvent != nullptr &&
           m_abortEvent != nullptr;
}

void OverlappedChannel::NoteFailure(DWORD error) {
    // Nothing here clears m_gone again: a later error of another kind leaves it set.
    if (DeviceLeft(error)) m_gone.store(true);
}

HidReadStatus OverlappedChannel::Read(uint8_t* buf, size_t len, int32_t timeoutMs) {
    if (!Valid() || m_aborted.load()) return HidReadStatus::Failed;
    DWORD transferred = 0;
    if (!m_readPending) {
        // The system fills this buffer rather than the caller's, because the transfer may outlive
        // the call that started it.
        m_readBuffer.assign(len, 0);
        ResetEvent(m_readEvent);
        m_readOverlapped = OVERLAPPED{};
        m_readOverlapped.hEvent = m_readEvent;
        if (!ReadFile(m_handle, m_readBuffer.data(), static_cast<DWORD>(m_readBuffer.size()),
                      nullptr, &m_readOverlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                NoteFailure(error);
                return HidReadStatus::Failed;
            }
        }
        // Set even when ReadFile finished at once: its event is then signalled already, and the
        // wait below collects the result the same way.
        m_readPending = true;
    }
    const HANDLE waits[2] = {m_readEvent, m_abortEvent};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, Milliseconds(timeoutMs));
    if (woken == WAIT_TIMEOUT) return HidReadStatus::Timeout;
    // With both events set the wait reports the read, the lower index, so the flag is checked too.
    // An aborted read stays pending and is ended by the destructor.
    if (woken != WAIT_OBJECT_0 || m_aborted.load()) return HidReadStatus::Failed;
    m_readPending = false;
    if (!GetOverlappedResult(m_handle, &m_readOverlapped, &transferred, FALSE)) {
        NoteFailure(GetLastError());
        return HidReadStatus::Failed;
    }
    // A pending read keeps the size of the call that started it. If that asked for 64 bytes and
    // this call for 32, at most 32 are copied.
    std::memcpy(buf, m_readBuffer.data(),
                std::min<size_t>({transferred, len, m_readBuffer.size()}));
    return HidReadStatus::Ok;
}

bool OverlappedChannel::Write(const uint8_t* buf, size_t len, int32_t timeoutMs) {
    if (!Valid()) return false;
    ResetEvent(m_writeEvent);
    m_writeOverlapped = OVERLAPPED{};
    m_writeOverlapped.hEvent = m_writeEvent;
    DWORD transferred = 0;
    if (WriteFile(m_handle, buf, static_cast<DWORD>(len), nullptr, &m_writeOverlapped)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        NoteFailure(error);
        return false;
    }
    if (WaitForSingleObject(m_writeEvent, Milliseconds(timeoutMs)) != WAIT_OBJECT_0) {
        // Given up: cancelled, and waited for until the system has let go of buf. A write
        // that went out meanwhile still counts.
        CancelIoEx(m_handle, &m_writeOverlapped);
    }
    // Waits for the end of the transfer even after a cancel, since buf and m_writeOverlapped must
    // stay untouched until then.
    if (GetOverlappedResult(m_handle, &m_writeOverlapped, &transferred, TRUE)) return true;
    NoteFailure(GetLastError());
    return false;
}

void OverlappedChannel::Abort() {
    // The flag goes first, so that a Read woken by the event finds it set.
    m_aborted.store(true);
    if (m_abortEvent != nullptr) SetEvent(m_abortEvent);
}

}  // namespace orvane
