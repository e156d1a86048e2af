// Windows keeps the computer awake while a thread asks for it (SetThreadExecutionState): the
// request belongs to the calling thread and ends with it, so a crashed program holds
// nothing. Unlike logind's lock it holds off sleep only, not a shut-down the user asks for.
#include "platform/SleepInhibitor.h"

#include <windows.h>

namespace orvane {

namespace {
// m_fd holds no descriptor here: it marks the request as made.
constexpr int HELD = 0;
}  // namespace

SleepInhibitor::SleepInhibitor(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Acquire() {
    if (IsHeld()) return true;
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        m_error = "Windows refused to keep the computer awake (error " +
                  std::to_string(GetLastError()) + ")";
        return false;
    }
    m_error.clear();
    m_fd = HELD;
    return true;
}

void SleepInhibitor::Release() {
    if (!IsHeld()) return;
    SetThreadExecutionState(ES_CONTINUOUS);
    m_fd = -1;
}

}  // namespace orvane
