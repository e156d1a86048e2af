#include "platform/SingleInstanceLock.h"

#include <utility>

#include "platform/win32/NativeHandle.h"
#include "platform/win32/WideText.h"

namespace orvane {

std::string SingleInstanceLock::UserLockDirectory() { return "Local"; }

SingleInstanceLock::SingleInstanceLock(std::string name, std::string directory)
    : m_name(std::move(name)),
      m_directory(directory.empty() ? UserLockDirectory() : std::move(directory)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

std::string SingleInstanceLock::LockPath() const {
    return m_directory.empty() ? std::string() : m_directory + "\\" + m_name;
}

std::string SingleInstanceLock::KnockPath() const {
    return m_directory.empty() ? std::string() : m_directory + "\\" + m_name + ".knock";
}

SingleInstanceLock::Status SingleInstanceLock::Acquire() {
    if (IsHeld()) {
        return Status::ACQUIRED;
    }
    if (m_directory.empty() || m_name.empty() || m_name.find('\\') != std::string::npos) {
        return Status::FAILED;
    }
    // Default security, not owned: only its existence counts.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Widen(LockPath()).c_str());
    if (mutex == nullptr) {
        return Status::FAILED;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Status::ALREADY_EXISTS;
    }
    m_lockHandle = ToWaitHandle(mutex);
    // Manual-reset, so that waiting on it does not take the knock away; TakeKnocks does.
    HANDLE knock = CreateEventW(nullptr, TRUE, FALSE, Widen(KnockPath()).c_str());
    if (knock != nullptr) {
        m_knockHandle = ToWaitHandle(knock);
    }
    return Status::ACQUIRED;
}

int SingleInstanceLock::TakeKnocks() {
    if (m_knockHandle == NO_WAIT_HANDLE ||
        WaitForSingleObject(NativeHandle(m_knockHandle), 0) != WAIT_OBJECT_0) {
        return 0;
    }
    ResetEvent(NativeHandle(m_knockHandle));
    return 1;
}

bool SingleInstanceLock::Knock() const {
    if (m_directory.empty()) {
        return false;
    }
    HANDLE knock = OpenEventW(EVENT_MODIFY_STATE, FALSE, Widen(KnockPath()).c_str());
    if (knock == nullptr) {
        return false;
    }
    // The holder may come to the front: the system lets only the program the user works
    // with (this one, which has just shown its message) hand that on.
    AllowSetForegroundWindow(ASFW_ANY);
    const bool knocked = SetEvent(knock) != FALSE;
    CloseHandle(knock);
    return knocked;
}

void SingleInstanceLock::Release() {
    if (m_knockHandle != NO_WAIT_HANDLE) {
        CloseHandle(NativeHandle(m_knockHandle));
        m_knockHandle = NO_WAIT_HANDLE;
    }
    if (m_lockHandle != NO_WAIT_HANDLE) {
        CloseHandle(NativeHandle(m_lockHandle));
        m_lockHandle = NO_WAIT_HANDLE;
    }
}

}  // namespace orvane
