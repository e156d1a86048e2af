#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/DeviceLock.h"
#include "platform/MessageTarget.h"

namespace orvane {

class CDeviceCommApp;
class CDeviceWatcher;

// Command 11's selector for each component slot, in slot order.
constexpr std::array<uint32_t, 5> VERSION_SELECTORS = {0, 0x21, 0x20, 0x22, 1};

// How often a program that found the speakerphone in use by another tries again.
constexpr uint32_t DEVICE_BUSY_RETRY_MS = 500;

// The main window's link to the connected device: builds a protocol engine for
// the reported mode, attaches it to the front end and reads the five component
// versions; starts the watcher. Runs on the owner's (GUI) thread.
//
// One program at a time per speakerphone: the connection takes the speakerphone's lock
// (DeviceLock, keyed by its physical path, on the node it opened) before the first request
// and lets it go when it closes, unless told to keep it across the speakerphone's restart.
// A speakerphone whose lock another program holds is not attached: the connection is Busy.
// One whose lock cannot be had here at all is attached without it (LockError), except
// while the lock is kept for an update: an update goes on only with the lock.
class DeviceConnection {
public:
    DeviceConnection(CDeviceCommApp& commApp, CDeviceWatcher& watcher);
    // A connection for one-off work (the tool's versions and command), with no watcher:
    // StartDeviceWatcher fails, and the process's device mode is left alone.
    explicit DeviceConnection(CDeviceCommApp& commApp);

    // Builds and attaches the engine, then reads the five versions. With a path, the
    // speakerphone at that physical path, else the first with the mode's product ID.
    bool OpenDeviceConnection(int32_t mode, const std::string& path = {});
    // The first half alone: builds an engine for the mode's product ID and attaches it.
    bool AttachEngine(int32_t mode, const std::string& path = {});
    void CloseDeviceConnection();

    // True when the last attach found the speakerphone in use by another program.
    bool Busy() const { return m_busy; }
    // Who, as far as the platform tells.
    const DeviceLockHolder& BusyHolder() const { return m_busyHolder; }
    // Why the last attach could not take the lock, which could not be had here at all;
    // empty when it holds it.
    const std::string& LockError() const { return m_lockError; }
    // Whether the speakerphone's lock is held now (also while closed across a restart).
    bool HoldsLock() const { return m_lock.IsHeld(); }
    // What the lock held does not hold off (DeviceLock::Limit); empty when it holds off
    // every program.
    const std::string& LockLimit() const { return m_lock.Limit(); }
    // While set, closing keeps the lock: an update holds the speakerphone across its
    // restart in the other mode. Cleared while closed, it lets go at once.
    void KeepLockAcrossClose(bool keep);
    // The lock's key for a speakerphone: its physical path, or where it names none, its
    // node; both within the backend's scope.
    static std::string LockKey(const std::string& path, const std::string& node);
    // Reports each mode change to modeTarget as WM_APP+4, and each change of whether a
    // speakerphone is there that this user may not open as WM_APP+6.
    bool StartDeviceWatcher(MessageTarget* modeTarget);

    const std::array<std::string, 5>& DeviceVersions() const { return m_deviceVersions; }
    // The physical path of the connected speakerphone; empty when none is connected or it
    // names none.
    const std::string& ConnectedPath() const { return m_connectedPath; }
    // Its node, e.g. "/dev/hidraw3"; empty when none is connected.
    const std::string& ConnectedNode() const { return m_connectedNode; }

    // Where the engine's notifications go (WM_APP+1); null when the application has no
    // main window.
    static void SetMainWindow(MessageTarget* target);
    // Shows a busy indicator around blocking work; the GUI sets the wait cursor.
    static void SetWaitCursorHook(void (*hook)(bool busy));

    // The version-text rule: the first four characters, leading zeros dropped
    // while a digit follows.
    static std::string VersionTextFromDevice(const uint8_t* text16);

private:
    // The second half of OpenDeviceConnection: the five versions of the attached device.
    void ReadDeviceVersions();
    // The engine's notification callback: WM_APP+1 to the application's main window.
    static void PostDeviceNotification(int32_t kind, int32_t value);
    static void ModeCallback(int32_t mode, intptr_t user);
    static void AccessCallback(int32_t noPermission, intptr_t user);

    // Takes the lock for key on the opened node (or keeps the one held for it); false when
    // the speakerphone is not to be attached.
    bool TakeLock(const std::string& key, int node);

    CDeviceCommApp& m_commApp;
    CDeviceWatcher* const m_watcher;
    std::array<std::string, 5> m_deviceVersions;
    std::string m_connectedPath;
    std::string m_connectedNode;
    DeviceLock m_lock;
    bool m_keepLock = false;
    bool m_busy = false;
    DeviceLockHolder m_busyHolder;
    std::string m_lockError;
};

}  // namespace orvane
