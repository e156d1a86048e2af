#pragma once
#include <string>

namespace orvane {

// Name of the lock that keeps a second copy of the updater from starting.
inline constexpr const char* SINGLE_INSTANCE_NAME = "ORVANE-12-FW-UPDATER-MUTEX";

// A per-user named lock that the kernel drops when the holding process ends, however it
// ends, and that leaves nothing on disk: an abstract Unix socket bound to the name and the
// user's id. Nobody ever waits on it. The holder also listens on it, so that a later copy
// that finds the lock taken can knock: the holder brings its window to the front.
class SingleInstanceLock {
public:
    enum class Status {
        ACQUIRED,        // this object holds the lock now
        ALREADY_EXISTS,  // another process, or another object, holds it
        FAILED,          // the lock could not be created at all
    };

    explicit SingleInstanceLock(std::string name = SINGLE_INSTANCE_NAME);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock if nobody holds it. Calling it again while holding it is harmless.
    Status Acquire();
    bool TryAcquire() { return Acquire() == Status::ACQUIRED; }
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    // The holder's side: readable when a later copy has knocked; -1 when not held.
    int Fd() const { return m_fd; }
    // Takes every knock waiting, without blocking; returns how many came from this
    // user's processes (others are taken and not counted).
    int TakeKnocks();
    // A later copy's side, on an object whose Acquire found the lock taken: knocks on
    // the holder, without blocking. True when the holder's socket took the knock.
    bool Knock() const;

    // The socket address without its leading zero byte, as the kernel lists it.
    const std::string& AbstractName() const { return m_abstractName; }

private:
    std::string m_abstractName;
    int m_fd = -1;
};

}  // namespace orvane
