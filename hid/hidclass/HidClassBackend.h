#pragma once
#include <map>
#include <mutex>
#include <string>

#include "hid/HidBackend.h"
#include "hid/hidclass/HidClassDriver.h"

namespace orvane {

// The Windows backend: the HID interfaces SetupAPI lists, opened through the HID class
// driver for overlapped I/O. An interface whose path names another vendor is never opened;
// one whose path names no IDs is opened without read or write access first, only to ask
// the class driver for its IDs. A speakerphone's physical path is its USB location.
class HidClassBackend : public HidBackend {
public:
    // monitor: whether CreateMonitor makes one (the system's device notifications); tests
    // of the polling fallback turn it off.
    explicit HidClassBackend(HidClassDriver& driver, bool monitor = true);

    const char* Name() const override { return "hidclass"; }
    std::vector<std::string> Enumerate() override;
    // error: AccessDenied when access is refused, Busy when another program holds the
    // interface for itself alone (a sharing violation), Gone when it is gone, Other for
    // another vendor's interface and anything else.
    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override;
    bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) override;
    std::unique_ptr<HidMonitor> CreateMonitor() override;

private:
    std::string LocationOf(const std::string& path);

    HidClassDriver& m_driver;
    const bool m_monitor;
    std::mutex m_lock;                               // guards the map below
    std::map<std::string, std::string> m_locations;  // path -> location, as last enumerated
};

// The products' backend on Windows.
HidBackend& HidClassBackendInstance();

}  // namespace orvane
