#include "platform/WaitHandle.h"

#include <windows.h>

#include <array>

namespace orvane {

int WaitReady(std::span<const WaitHandle> waitables, int32_t timeoutMs) {
    constexpr size_t MAX_WAITABLES = 8;
    if (waitables.size() > MAX_WAITABLES) return -1;
    std::array<HANDLE, MAX_WAITABLES> handles{};
    std::array<size_t, MAX_WAITABLES> positions{};
    DWORD count = 0;
    for (size_t i = 0; i < waitables.size(); ++i) {
        if (waitables[i] == NO_WAIT_HANDLE) continue;
        handles[count] = LongToHandle(waitables[i]);
        positions[count++] = i;
    }
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (count == 0) {
        Sleep(wait);
        return 0;
    }
    const DWORD result = WaitForMultipleObjects(count, handles.data(), FALSE, wait);
    if (result == WAIT_TIMEOUT) return 0;
    if (result >= WAIT_OBJECT_0 + count) return -1;
    // The wait names only the first ready one; the others are asked without waiting.
    int bits = 0;
    for (DWORD k = 0; k < count; ++k) {
        if (WaitForSingleObject(handles[k], 0) == WAIT_OBJECT_0) bits |= 1 << positions[k];
    }
    return bits;
}

}  // namespace orvane
