#pragma once
#include <cstdint>
#include <string>

namespace orvane {

// The environment variable that moves the device locks' files into a directory of the
// user's own (tests, and programs that must never meet the installed ones). Honoured only
// where the program runs with its user's own rights, and only for a directory that no one
// else may write to (made when missing); otherwise it is as if it were not set.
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
// No other user may keep a program from the speakerphone with it, nor make a program go on
// without it: nothing of it lies where every user may make names.
// Linux: two flock(2)s. One on the speakerphone's node, through the descriptor the program
// opened it with: only a user who may open the speakerphone can hold that one, and it
// holds off every program of every such user. The node is new after each restart, so the
// other is on a file per key in a directory that only this user may write to (the user's
// runtime directory): it holds off this user's other programs while the speakerphone
// restarts, when there is no node to lock. Files there are opened without following
// links, never truncated and never written, and removed by their holder when it lets go.
// Windows: a file per key held open without sharing its writing, which the system drops
// when its holder ends, in the folder the installer made for every user's programs
// (%ProgramData%\ORVANE-12 FW-Updater\locks: only administrators may change it or remove
// what is in it); the holder writes who it is into it. A folder there that is not as the
// installer makes it is refused; without one (no installer) the user's own folder stands
// in, and Limit() says that only this user's programs are held off.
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
    // node: where the speakerphone has one, a descriptor of its node as the program opened
    // it (Linux: its hidraw node; the lock keeps a duplicate of it), else -1. Calling it
    // again for the key held is harmless; with the node the speakerphone came back under, it
    // moves the node's part of the lock there and keeps the key's.
    Status TryAcquire(const std::string& key, int node = -1);
    void Release();
    bool IsHeld() const { return m_fd >= 0 || m_handle != nullptr; }
    // The key of the lock held; empty when none is.
    const std::string& Key() const { return m_key; }
    // After Held: who holds it.
    const DeviceLockHolder& Holder() const { return m_holder; }
    // After Failed: why, in a sentence.
    const std::string& Error() const { return m_error; }
    // After Acquired: what the lock does not hold off, in a sentence, where it holds off only
    // this user's programs (Windows without the installer's folder); empty otherwise.
    const std::string& Limit() const { return m_limit; }

    // Where the locks' files live from now on: a directory of this user's own, made when
    // missing (empty: as the environment and the system say). Tests set it; safe from any
    // thread.
    static void SetLocation(const std::string& directory);
    // The directory of the files that the next TryAcquire uses; empty, with why in error,
    // when none can be used.
    static std::string Directory(std::string& error);

private:
    // TryAcquire's parts where the system has them: the key's file, the node.
    Status AcquireKey(const std::string& key);
    Status AcquireNode(int node);

    int m_fd = -1;             // the lock file's descriptor, where a file holds it
    int m_node = -1;           // the locked node's duplicate descriptor (Linux)
    void* m_handle = nullptr;  // the lock file held open, where a handle holds it
    std::string m_key;
    std::string m_directory;  // where the file of the lock held is
    std::string m_file;       // its name there
    DeviceLockHolder m_holder;
    std::string m_error;
    std::string m_limit;
};

}  // namespace orvane
