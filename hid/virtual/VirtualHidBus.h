#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/HidBackend.h"

namespace orvane {

struct VirtualHidDeviceConfig {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0x0100;
    uint16_t inputReportByteLength = 65;
    uint16_t outputReportByteLength = 65;
    uint8_t outputReportId = 0;
    HidOpenError openError = HidOpenError::None;  // every open fails so, unless None
    bool queryFails = false;                      // opens, but its IDs and lengths cannot be read
    // Its HID phys string; empty: the bus gives it a port of its own ("virtual-N/input0").
    std::string phys;
    bool noProperties = false;  // its node tells nothing without being opened
    // Opens are refused (AccessDenied) for this long after the plug, as before udev gives
    // the user access to a new node.
    uint32_t accessDelayMs = 0;
    // The first this many opens fail (Other), and nobody is told: a passing fault.
    uint32_t passingOpenFailures = 0;
};

// The device side of a virtual interface.
class VirtualHidPeer {
public:
    virtual ~VirtualHidPeer() = default;
    // A whole output report, ID byte first, on the writing thread. False fails the write.
    virtual bool OnOutputReport(const uint8_t* report, size_t length) = 0;
};

class VirtualHidHandleQueue;
class VirtualHidBusEvents;

// One plugged interface. Shared by the bus and the handles opened on it.
class VirtualHidDevice {
public:
    VirtualHidDevice(const VirtualHidDeviceConfig& config, std::shared_ptr<VirtualHidPeer> peer,
                     std::string path, std::string identity, size_t inputQueueLimit,
                     std::shared_ptr<VirtualHidBusEvents> events);

    // A whole input report, ID byte first, to every open handle. A handle whose
    // queue is full drops it, as hidraw does.
    void SendInputReport(const uint8_t* report, size_t length);
    // Gone for good: reads fail once the queued reports are read, writes and opens fail.
    void Unplug();
    bool IsPlugged() const { return m_plugged.load(); }
    // While stalled, writes wait out their time-out and fail.
    void SetWriteStall(bool stalled);
    int OpenHandles() const;
    uint64_t TotalOpens() const { return m_totalOpens.load(); }
    // Opens fail so from now on (None: they succeed), as when udev changes the node's
    // access list; monitors are told.
    void SetOpenError(HidOpenError error);

    // Its node's name on the bus ("virtual/N").
    const std::string& Path() const { return m_path; }
    // Its HID phys string.
    const std::string& Phys() const { return m_config.phys; }

private:
    friend class VirtualHidBus;
    friend class VirtualHidHandle;
    const VirtualHidDeviceConfig& Config() const { return m_config; }
    // Which plug of its bus made it: the device behind the node, in its properties.
    const std::string& Identity() const { return m_identity; }
    HidOpenError OpenError() const;
    void Register(VirtualHidHandleQueue* queue);
    void Unregister(VirtualHidHandleQueue* queue);
    bool Write(const uint8_t* report, size_t length, int32_t timeoutMs);
    // True while the passing failures last, one taken per call.
    bool TakePassingFailure();

    const VirtualHidDeviceConfig m_config;
    const std::shared_ptr<VirtualHidPeer> m_peer;
    const std::string m_path;
    const std::string m_identity;
    std::atomic<uint32_t> m_passingFailures;
    const size_t m_inputQueueLimit;
    const std::shared_ptr<VirtualHidBusEvents> m_events;
    const uint32_t m_pluggedTick;
    std::atomic<HidOpenError> m_openError;
    std::atomic<bool> m_plugged{true};
    std::atomic<uint64_t> m_totalOpens{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_stallCv;
    bool m_writeStall = false;
    std::vector<VirtualHidHandleQueue*> m_queues;
};

// An in-process HID bus with the kernel's semantics: devices plug and unplug at any
// time, several opens of one device, blocking reads that Abort wakes, reads and
// writes that fail once the device is gone, and a stable enumeration order. Its
// monitors are told of every plug, unplug and change of access, as udev tells of
// hidraw nodes, and its nodes have properties (IDs and phys string) like udev's.
class VirtualHidBus : public HidBackend {
public:
    VirtualHidBus();

    // atFront puts the device first in enumeration order.
    std::shared_ptr<VirtualHidDevice> Plug(const VirtualHidDeviceConfig& config,
                                           std::shared_ptr<VirtualHidPeer> peer,
                                           bool atFront = false);
    void SetInputQueueLimit(size_t limit) { m_inputQueueLimit = limit; }
    // A phys string no device of this bus has had: a port of its own.
    std::string NewPhys();
    // From now on a device plugged in takes the lowest node number that no plugged device
    // has, as the kernel hands out hidraw numbers, so that a restarted device may come
    // back under the name it had. By default every plug gets a number of its own.
    void SetReuseNodeNames(bool reuse);
    // A monitor keeps at most this many events that its owner has not taken; later ones
    // are lost and the monitor tells of the loss (HidInterfaceChange::Overflow), as a uevent
    // socket whose buffer ran full does. Unlimited by default.
    void SetMonitorQueueLimit(size_t limit);

    const char* Name() const override { return "virtual"; }
    std::vector<std::string> Enumerate() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override;
    bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) override;
    std::unique_ptr<HidMonitor> CreateMonitor() override;
    // This bus of this process: its devices exist nowhere else.
    std::string LockScope() const override { return m_lockScope; }

private:
    std::shared_ptr<VirtualHidDevice> Find(const std::string& path);
    // Called with m_mutex held.
    std::string NextNodeName();

    const std::shared_ptr<VirtualHidBusEvents> m_events;
    const std::string m_lockScope;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<VirtualHidDevice>> m_devices;
    uint64_t m_nextSerial = 1;
    uint64_t m_nextPort = 1;
    uint64_t m_plugs = 0;
    bool m_reuseNodeNames = false;
    size_t m_inputQueueLimit = 64;
};

}  // namespace orvane
