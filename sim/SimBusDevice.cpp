#include "sim/SimBusDevice.h"

namespace orvane {

SimBusDevice::SimBusDevice(SimDevice::Options options, bool reportIdOne) {
    m_link = std::make_shared<SimSpeakerphone>();
    SimVirtualAdapter::Options adapterOptions;
    adapterOptions.productId = options.productIdNormal;
    adapterOptions.reportIdOne = reportIdOne;
    m_adapter = std::make_unique<SimVirtualAdapter>(m_bus, m_link, adapterOptions);
    SimVirtualAdapter* adapter = m_adapter.get();
    m_device = std::make_unique<SimDevice>(
        m_link, [adapter](uint16_t productId) { adapter->Plug(productId); },
        [adapter] { adapter->Unplug(); }, std::move(options));
    SelectHidBackend(&m_bus);
}

SimReplay& SimBusDevice::StartReplay(SimTrace trace, SimReplay::Options options) {
    SimVirtualAdapter* adapter = m_adapter.get();
    m_replay = std::make_unique<SimReplay>(
        m_link, [adapter](uint16_t productId) { adapter->Plug(productId); },
        [adapter] { adapter->Unplug(); }, std::move(trace), options);
    m_replay->PowerOn();
    return *m_replay;
}

SimBusDevice::~SimBusDevice() {
    m_replay.reset();
    m_device.reset();
    m_adapter.reset();
    SelectHidBackend(nullptr);
}

}  // namespace orvane
