#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/MessageTarget.h"

namespace orvane {

class CDeviceCommApp;
class CDeviceWatcher;

// Command 11's selector for each component slot, in slot order.
constexpr std::array<uint32_t, 5> VERSION_SELECTORS = {0, 0x21, 0x20, 0x22, 1};

// The main window's link to the connected device: builds a protocol engine for
// the reported mode, attaches it to the front end and reads the five component
// versions; starts the watcher. Runs on the owner's (GUI) thread.
class DeviceConnection {
public:
    DeviceConnection(CDeviceCommApp& commApp, CDeviceWatcher& watcher);

    // Builds and attaches the engine, then reads the five versions. With a path, the
    // speakerphone at that physical path, else the first with the mode's product ID.
    bool OpenDeviceConnection(int32_t mode, const std::string& path = {});
    // The first half alone: builds an engine for the mode's product ID and attaches it.
    bool AttachEngine(int32_t mode, const std::string& path = {});
    void ReadDeviceVersions();
    void CloseDeviceConnection();
    // Reports each mode change to modeTarget as WM_APP+4, and each change of whether a
    // speakerphone is there that this user may not open as WM_APP+6.
    bool StartDeviceWatcher(MessageTarget* modeTarget);

    const std::array<std::string, 5>& DeviceVersions() const { return m_deviceVersions; }
    // The physical path of the connected speakerphone; empty when none is connected or it
    // names none.
    const std::string& ConnectedPath() const { return m_connectedPath; }
    // Its node, e.g. "/dev/hidraw3"; empty when none is connected.
    const std::string& ConnectedNode() const { return m_connectedNode; }

    // The engine's notification callback: WM_APP+1 to the application's main window.
    static void PostDeviceNotification(int32_t kind, int32_t value);
    // Where PostDeviceNotification posts; null when the application has no main window.
    static void SetMainWindow(MessageTarget* target);
    // Shows a busy indicator around blocking work; the GUI sets the wait cursor.
    static void SetWaitCursorHook(void (*hook)(bool busy));

    // The version-text rule: the first four characters, leading zeros dropped
    // while a digit follows.
    static std::string VersionTextFromDevice(const uint8_t* text16);

private:
    static void ModeCallback(int32_t mode, intptr_t user);
    static void AccessCallback(int32_t noPermission, intptr_t user);

    CDeviceCommApp& m_commApp;
    CDeviceWatcher& m_watcher;
    std::array<std::string, 5> m_deviceVersions;
    std::string m_connectedPath;
    std::string m_connectedNode;
};

}  // namespace orvane
