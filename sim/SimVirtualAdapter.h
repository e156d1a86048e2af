#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hid/virtual/VirtualHidBus.h"
#include "sim/SimLink.h"

namespace orvane {

// Plugs a SimLink into the in-process virtual HID bus as an interface with
// 65-byte input and output reports. Output reports reach the model on the writing
// thread itself, so a request costs no thread hop per report.
class SimVirtualAdapter final : public SimTransport {
public:
    struct Options {
        uint16_t vendorId = ORVANE12_VENDOR_ID;
        uint16_t productId = ORVANE12_PRODUCT_ID_NORMAL;
        // Reports carry ID 1 instead of none (ID byte 0).
        bool reportIdOne = false;
        // The HID phys string of its port, the same in both modes; empty: a port of its
        // own on the bus.
        std::string phys;
    };

    SimVirtualAdapter(VirtualHidBus& bus, std::shared_ptr<SimLink> model);
    SimVirtualAdapter(VirtualHidBus& bus, std::shared_ptr<SimLink> model, const Options& options);
    ~SimVirtualAdapter() override;
    SimVirtualAdapter(const SimVirtualAdapter&) = delete;
    SimVirtualAdapter& operator=(const SimVirtualAdapter&) = delete;

    // Plugs the interface in (again), under the options' product ID or the one given.
    void Plug();
    void Plug(uint16_t productId);
    void Unplug();
    bool IsPlugged() const;
    // The interface on the bus while plugged, else null.
    std::shared_ptr<VirtualHidDevice> Interface() const;
    // The phys string its interface gets on every Plug.
    const std::string& Phys() const { return m_phys; }
    // Opens of the interface fail so (None: they succeed), now and after every later Plug.
    void SetOpenError(HidOpenError error);
    // After every later Plug, opens are refused (AccessDenied) for this long, as before
    // udev gives the user access to a new node.
    void SetAccessDelay(uint32_t ms);

    void SendReport(const uint8_t* payload) override;
    void Disconnect() override { Unplug(); }

private:
    class Port;

    VirtualHidBus& m_bus;
    const std::shared_ptr<SimLink> m_model;
    const Options m_options;
    const std::string m_phys;
    const std::shared_ptr<Port> m_port;
    mutable std::mutex m_mutex;
    std::shared_ptr<VirtualHidDevice> m_device;
    HidOpenError m_openError = HidOpenError::None;
    uint32_t m_accessDelayMs = 0;
};

}  // namespace orvane
