#pragma once
#include <cstdint>
#include <string>

namespace orvane {

// The environment variable that moves the device locks into a directory of the user's own
// (tests, and programs that must never meet the installed ones). Honoured only where the
// program runs with its user's own rights, and only for a directory that no one else may
// write to (made when missing); otherwise it is as if it were not set.
inline constexpr const char* DEVICE_LOCK_DIR_VARIABLE = "ORVANE12_LOCK_DIR";

// Who holds a device lock, as far as the platform can tell.
struct DeviceLockHolder {
    int64_t pid = 0;      // 0: not known
    std::string program;  // its name; empty when not known

    // "orvane12-cli, PID 1234", "PID 1234", or "?" when nothing is known.
    std::string Describe() const;
    bool operator==(const DeviceLockHolder&) const = default;
};

// The name of the file that holds the lock of key: letters, digits and "._-" stay, the
// rest is %XX, and a long key is cut and given a hash of the whole.
std::string DeviceLockFileName(const std::string& key);

// One program at a time per speakerphone. Every program of this project takes this lock,
// keyed by the speakerphone's physical path, before its first request to it and keeps it
// until it is done with it, also across the speakerphone's restart under its other
// product ID. The kernel drops it when its holder ends, however it ends, so a crash leaves
// no stale lock. Nobody ever waits on it: TryAcquire tells at once who holds it.
//
// Here an flock(2) on a file per key in the lock directory: /run/lock, shared by every
// user, so that a second user's program is refused too. Files there are opened without
// following links, never truncated and never written, and removed by their holder when it
// lets go. Where /run/lock cannot be used, a directory that only this user may write to
// stands in (and then only this user's programs are held off). On Windows the file is
// held open without sharing its writing, which the system drops when its holder ends; the
// holder writes who it is into it.
//
// Used by one thread at a time; two objects of one process exclude each other as two
// processes do.
class DeviceLock {
public:
    enum class Status {
        Acquired,  // this object holds the lock now
        Held,      // another program (or another object) holds it: see Holder()
        Failed,    // the lock cannot be had here at all: see Error()
    };

    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock for key, never waiting; a lock held for another key is let go first.
    // Calling it again for the key held is harmless.
    Status TryAcquire(const std::string& key);
    void Release();
    bool IsHeld() const { return m_fd >= 0 || m_handle != nullptr; }
    // The key of the lock held; empty when none is.
    const std::string& Key() const { return m_key; }
    // After Held: who holds it.
    const DeviceLockHolder& Holder() const { return m_holder; }
    // After Failed: why, in a sentence.
    const std::string& Error() const { return m_error; }

    // Where the locks live from now on: a directory of this user's own, made when missing
    // (empty: as the environment and the system say). Tests set it; safe from any thread.
    static void SetLocation(const std::string& directory);
    // The directory that the next TryAcquire uses; empty, with why in error, when none can
    // be used.
    static std::string Directory(std::string& error);

private:
    int m_fd = -1;             // the lock file's descriptor, where a file holds it
    void* m_handle = nullptr;  // the lock file held open, where a handle holds it
    std::string m_key;
    std::string m_directory;  // where the file of the lock held is
    std::string m_file;       // its name there
    DeviceLockHolder m_holder;
    std::string m_error;
};

}  // namespace orvane
