#pragma once
#include <windows.h>

#include "platform/WaitHandle.h"

namespace orvane {

// A wait handle on Windows is the handle's own value, whole.
inline HANDLE NativeHandle(WaitHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline WaitHandle ToWaitHandle(HANDLE handle) { return reinterpret_cast<WaitHandle>(handle); }

}  // namespace orvane
