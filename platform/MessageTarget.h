#pragma once
#include <cstdint>

namespace orvane {

// Window messages that the workers post to the main window. Windows' own headers define
// WM_APP as a macro of the same value; where they came first, theirs is used.
#ifndef WM_APP
constexpr uint32_t WM_APP = 0x8000;
#endif
constexpr uint32_t WM_APP_DEVICE_NOTIFY = WM_APP + 1;
constexpr uint32_t WM_APP_PROGRESS = WM_APP + 2;
constexpr uint32_t WM_APP_UPDATE_RESULT = WM_APP + 3;
constexpr uint32_t WM_APP_DEVICE_MODE = WM_APP + 4;
// wparam 1: a speakerphone is there but this user may not open it (the mode reads
// absent); 0: no longer so. Posted on changes only: 1 before the mode report it goes
// with, 0 after it, so that an absent report always finds the reason known.
constexpr uint32_t WM_APP_DEVICE_ACCESS = WM_APP + 6;

// Where a worker thread posts a message for another thread: thread-safe,
// never blocks, returns whether the message was queued.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) = 0;
};

}  // namespace orvane
