#include "sim/SimVirtualAdapter.h"

#include <cstring>

namespace orvane {

namespace {
constexpr size_t REPORT_BYTES = sim::REPORT_PAYLOAD + 1;
}

// The device side of the interface: hands each output report's payload to the model.
class SimVirtualAdapter::Port final : public VirtualHidPeer {
public:
    Port(std::shared_ptr<SimLink> model, uint8_t reportId)
        : m_model(std::move(model)), m_reportId(reportId) {}

    bool OnOutputReport(const uint8_t* report, size_t length) override {
        // A report of another length or ID is not ours to take: the write fails,
        // as a device that stalls an unknown report would make it fail.
        if (length != REPORT_BYTES || report[0] != m_reportId) return false;
        return m_model->ReceiveReport(report + 1, sim::REPORT_PAYLOAD);
    }

private:
    const std::shared_ptr<SimLink> m_model;
    const uint8_t m_reportId;
};

SimVirtualAdapter::SimVirtualAdapter(VirtualHidBus& bus, std::shared_ptr<SimLink> model)
    : SimVirtualAdapter(bus, std::move(model), Options{}) {}

SimVirtualAdapter::SimVirtualAdapter(VirtualHidBus& bus, std::shared_ptr<SimLink> model,
                                     const Options& options)
    : m_bus(bus),
      m_model(std::move(model)),
      m_options(options),
      m_phys(options.phys.empty() ? bus.NewPhys() : options.phys),
      m_port(std::make_shared<Port>(m_model, options.reportIdOne ? 1 : 0)) {
    m_model->AttachTransport(this);
}

SimVirtualAdapter::~SimVirtualAdapter() {
    m_model->AttachTransport(nullptr);
    Unplug();
}

void SimVirtualAdapter::Plug() { Plug(m_options.productId); }

void SimVirtualAdapter::Plug(uint16_t productId) {
    Unplug();
    VirtualHidDeviceConfig config;
    config.vendorId = m_options.vendorId;
    config.productId = productId;
    config.inputReportByteLength = REPORT_BYTES;
    config.outputReportByteLength = REPORT_BYTES;
    config.outputReportId = m_options.reportIdOne ? 1 : 0;
    config.phys = m_phys;
    // Held until the new interface is ours: the program may find it and write to it the
    // moment the bus announces it, and the answer must go out through it, not be lost.
    std::lock_guard lock(m_mutex);
    config.openError = m_openError;
    config.accessDelayMs = m_accessDelayMs;
    m_device = m_bus.Plug(config, m_port);
}

void SimVirtualAdapter::SetOpenError(HidOpenError error) {
    std::shared_ptr<VirtualHidDevice> device;
    {
        std::lock_guard lock(m_mutex);
        m_openError = error;
        device = m_device;
    }
    if (device) device->SetOpenError(error);
}

void SimVirtualAdapter::SetAccessDelay(uint32_t ms) {
    std::lock_guard lock(m_mutex);
    m_accessDelayMs = ms;
}

void SimVirtualAdapter::Unplug() {
    std::shared_ptr<VirtualHidDevice> device;
    {
        std::lock_guard lock(m_mutex);
        device.swap(m_device);
    }
    if (device) device->Unplug();
}

bool SimVirtualAdapter::IsPlugged() const {
    std::lock_guard lock(m_mutex);
    return m_device && m_device->IsPlugged();
}

std::shared_ptr<VirtualHidDevice> SimVirtualAdapter::Interface() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

void SimVirtualAdapter::SendReport(const uint8_t* payload) {
    std::shared_ptr<VirtualHidDevice> device = Interface();
    if (!device) return;
    uint8_t report[REPORT_BYTES];
    report[0] = m_options.reportIdOne ? 1 : 0;
    std::memcpy(report + 1, payload, sim::REPORT_PAYLOAD);
    device->SendInputReport(report, REPORT_BYTES);
}

}  // namespace orvane
