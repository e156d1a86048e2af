#pragma once
#include <string>

#include "platform/WaitHandle.h"

namespace orvane {

// Name of the lock that keeps a second copy of the updater from starting.
inline constexpr const char* SINGLE_INSTANCE_NAME = "ORVANE-12-FW-UPDATER-MUTEX";

// A per-user named lock that the kernel drops when the holding process ends, however it
// ends. Nobody ever waits on it. The holder also takes knocks, so that a later copy that
// finds the lock taken can ask it to bring its window to the front.
// Linux: an flock on NAME.lock in a directory that only its user may write (the user's
// runtime directory), so that nobody else can take the name first, and NAME.knock, a Unix
// socket beside it. Those two files are all it leaves, and only the lock file stays after
// the holder.
// Windows: the named mutex NAME in the session's namespace ("Local"), which the system
// frees with the last handle, and a manual-reset event NAME.knock beside it.
class SingleInstanceLock {
public:
    enum class Status {
        ACQUIRED,        // this object holds the lock now
        ALREADY_EXISTS,  // another process, or another object, holds it
        FAILED,          // the lock could not be created at all
    };

    // directory: where the lock lives (on Windows the kernel objects' namespace); empty:
    // UserLockDirectory(), as the environment tells it now.
    explicit SingleInstanceLock(std::string name = SINGLE_INSTANCE_NAME,
                                std::string directory = {});
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock if nobody holds it. Calling it again while holding it is harmless.
    Status Acquire();
    bool TryAcquire() { return Acquire() == Status::ACQUIRED; }
    void Release();
    bool IsHeld() const { return m_lockHandle != NO_WAIT_HANDLE; }

    // The holder's side: ready when a later copy has knocked; NO_WAIT_HANDLE when not held
    // (or when the knock socket or event could not be made: the lock holds without it).
    WaitHandle KnockHandle() const { return m_knockHandle; }
    // Takes every knock waiting, without blocking; returns how many came from this
    // user's processes (others are taken and not counted).
    int TakeKnocks();
    // A later copy's side, on an object whose Acquire found the lock taken: knocks on
    // the holder, without blocking. True when the holder's socket took the knock.
    bool Knock() const;

    // The directory, and the lock and knock files in it; empty when there is no
    // directory for the lock.
    const std::string& Directory() const { return m_directory; }
    std::string LockPath() const;
    std::string KnockPath() const;

    // Where this user's locks live. Linux: $XDG_RUNTIME_DIR, else the user's cache
    // directory ($XDG_CACHE_HOME, else ~/.cache, made if it is missing), whichever first is
    // a directory of this user that nobody else may write; empty when neither is.
    // Windows: "Local", the namespace of the user's session.
    static std::string UserLockDirectory();

private:
    std::string m_name;
    std::string m_directory;
    // Descriptors on Linux, handles on Windows.
    WaitHandle m_lockHandle = NO_WAIT_HANDLE;
    WaitHandle m_knockHandle = NO_WAIT_HANDLE;
};

}  // namespace orvane
