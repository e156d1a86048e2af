/*
 * Lists HID interfaces and opens this vendor's own through an injected HidClassDriver. Enumerate
 * returns the paths and keeps their locations in a map under m_lock; LocationOf answers from that
 * map and enumerates again on a miss. Open settles the vendor first, from the path or through a
 * probe handle, and only then asks for read and write access. The resulting HidClassHandle passes
 * its transfers to an OverlappedChannel and its queries to the driver.
 */
#include "hid/hidclass/HidClassBackend.h"

#include "hid/hidclass/HidClassMonitor.h"
#include "hid/hidclass/InterfacePath.h"
#include "hid/hidclass/OverlappedChannel.h"

namespace orvane {

namespace {

constexpr uint16_t OUR_VENDOR_ID = ORVANE12_VENDOR_ID;

HidOpenError OpenErrorOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return HidOpenError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
            return HidOpenError::Busy;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
            return HidOpenError::Gone;
        default:
            return HidOpenError::Other;
    }
}

// An interface opened for reading and writing.
class HidClassHandle : public HidHandle {
public:
    // Takes over handle: the channel closes it when this object is destroyed. The driver is held
    // by reference and must outlive the object.
    HidClassHandle(HidClassDriver& driver, HANDLE handle, std::string location)
        : m_driver(driver), m_channel(handle), m_location(std::move(location)) {}

    bool Valid() const { return m_channel.Valid(); }

    bool Query(HidInterfaceInfo& info) override {
        if (!m_driver.Describe(m_channel.Handle(), info)) return false;
        // Describe leaves location alone, so it is filled in here from the value looked up at
        // opening.
        info.location = m_location;
        return true;
    }
    HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs) override {
        return m_channel.Read(buf, len, timeoutMs);
    }
    bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs) override {
        return m_channel.Write(buf, len, timeoutMs);
    }
    void Abort() override { m_channel.Abort(); }
    bool Gone() const override { return m_channel.Gone(); }

private:
    HidClassDriver& m_driver;
    OverlappedChannel m_channel;
    const std::string m_location;
};

}  // namespace

HidClassBackend::HidClassBackend(HidClassDriver& driver, bool monitor)
    : m_driver(driver), m_monitor(monitor) {}

// The driver is asked before m_lock is taken, so lookups don't wait for a scan. The map is
// replaced whole, which drops the locations of interfaces that have left.
std::vector<std::string> HidClassBackend::Enumerate() {
    std::vector<std::string> paths;
    std::map<std::string, std::string> locations;
    for (HidInterfaceEntry& entry : m_driver.Interfaces()) {
        paths.push_back(entry.path);
        locations[entry.path] = std::move(entry.location);
    }
    std::lock_guard lock(m_lock);
    m_locations = std::move(locations);
    return paths;
}

// The first lookup has a scope of its own because Enumerate locks m_lock too, and std::mutex must
// not be locked twice by one thread. An entry with an empty location counts as found and causes no
// new scan; a path still missing after the scan gives an empty string.
std::string HidClassBackend::LocationOf(const std::string& path) {
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_locations.find(path); it != m_locations.end()) return it->second;
    }
    // Not enumerated yet (a monitor's news): enumerate again.
    Enumerate();
    std::lock_guard lock(m_lock);
    auto it = m_locations.find(path);
    return it != m_locations.end() ? it->second : std::string();
}

bool HidClassBackend::InterfaceProperties(const std::string& path,
                                          HidInterfaceProperties& properties) {
    if (!IdsFromInterfacePath(path, properties.vendorId, properties.productId)) return false;
    properties.location = LocationOf(path);
    return true;
}

std::unique_ptr<HidHandle> HidClassBackend::Open(const std::string& path, HidOpenError& error) {
    error = HidOpenError::None;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool ours = false;
    if (IdsFromInterfacePath(path, vendorId, productId)) {
        ours = vendorId == OUR_VENDOR_ID;
    } else {
        // The path names no IDs: the class driver tells them through a handle without read
        // or write access, which no other program's exclusive use refuses.
        DWORD systemError = 0;
        const HANDLE probe = m_driver.Open(path, 0, systemError);
        if (probe == INVALID_HANDLE_VALUE) {
            error = OpenErrorOf(systemError);
            return nullptr;
        }
        HidInterfaceInfo info;
        // A failed Describe counts as another vendor's interface, so Open ends with Other.
        ours = m_driver.Describe(probe, info) && info.vendorId == OUR_VENDOR_ID;
        CloseHandle(probe);
    }
    if (!ours) {
        error = HidOpenError::Other;
        return nullptr;
    }
    DWORD systemError = 0;
    const HANDLE handle = m_driver.Open(path, GENERIC_READ | GENERIC_WRITE, systemError);
    if (handle == INVALID_HANDLE_VALUE) {
        error = OpenErrorOf(systemError);
        return nullptr;
    }
    auto opened = std::make_unique<HidClassHandle>(m_driver, handle, LocationOf(path));
    // Not valid here means that one of the channel's events could not be created; returning
    // destroys opened, which closes the handle.
    if (!opened->Valid()) {
        error = HidOpenError::Other;
        return nullptr;
    }
    return opened;
}

// Null either because monitoring was turned off or because the monitor could not start.
std::unique_ptr<HidMonitor> HidClassBackend::CreateMonitor() {
    return m_monitor ? CreateHidClassMonitor() : nullptr;
}

HidBackend& HidClassBackendInstance() {
    // Built on the first call, with monitoring on by default; later calls return the same object
    // and so share its location map.
    static HidClassBackend backend(SystemHidClassDriver());
    return backend;
}

HidBackend& SystemHidBackend() { return HidClassBackendInstance(); }

}  // namespace orvane
