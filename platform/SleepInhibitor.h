#pragma once
#include <string>

namespace orvane {

// What the lock holds off, and how logind lists it (`systemd-inhibit --list`).
inline constexpr const char* INHIBIT_WHAT = "sleep:shutdown";
inline constexpr const char* INHIBIT_WHO = "ORVANE-12 FW-Updater";
inline constexpr const char* INHIBIT_WHY =
    "Updating the speakerphone's firmware; an interrupted update leaves it in update mode";
inline constexpr const char* INHIBIT_MODE = "block";

// Keeps the computer from suspending or shutting down while firmware is written: a
// systemd-logind inhibitor lock, taken with org.freedesktop.login1.Manager.Inhibit on the
// system bus. logind hands back a file descriptor and keeps the lock until every copy of
// it is closed, so the lock also ends when the process dies. Without logind or without
// a bus the update goes on unprotected; Error() tells why. One thread uses an object.
class SleepInhibitor {
public:
    // An empty address means the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard
    // socket); tests pass the address of a private bus.
    explicit SleepInhibitor(std::string busAddress = {});
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock; true when it is held. Calling it again while holding it is harmless.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // Why the last Acquire failed, for a note to the user.
    const std::string& Error() const { return m_error; }

private:
    std::string m_busAddress;
    std::string m_error;
    int m_fd = -1;
};

}  // namespace orvane
