/*
 * Waits for any of up to eight handles and returns the ready ones as bits, 0 on time-out, -1 on
 * failure.
 */
#include "platform/WaitHandle.h"

#include <array>

#include "platform/win32/NativeHandle.h"

namespace orvane {

int WaitReady(std::span<const WaitHandle> handles, int32_t timeoutMs) {
    constexpr size_t MAX_HANDLES = 8;
    if (handles.size() > MAX_HANDLES) return -1;
    std::array<HANDLE, MAX_HANDLES> native{};
    std::array<size_t, MAX_HANDLES> positions{};
    DWORD count = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] == NO_WAIT_HANDLE) continue;
        native[count] = NativeHandle(handles[i]);
        // For {a, none, b}, b is native[1] with position 2, so it reports as 4.
        positions[count++] = i;
    }
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // WaitForMultipleObjects rejects a count of 0; with a negative time-out this sleeps forever.
    if (count == 0) {
        Sleep(wait);
        return 0;
    }
    const DWORD result = WaitForMultipleObjects(count, native.data(), FALSE, wait);
    if (result == WAIT_TIMEOUT) return 0;
    if (result >= WAIT_OBJECT_0 + count) return -1;
    // The wait names only the first ready one; the others are asked without waiting.
    int bits = 0;
    for (DWORD k = 0; k < count; ++k) {
        // Handles must stay signalled after a wait: an auto-reset event that ended the wait above
        // would read as not ready here.
        if (WaitForSingleObject(native[k], 0) == WAIT_OBJECT_0) bits |= 1 << positions[k];
    }
    return bits;
}

}  // namespace orvane
