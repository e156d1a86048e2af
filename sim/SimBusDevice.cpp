/*
 * Builds simulated speakerphones on one virtual bus and makes that bus the program's HID backend.
 * Each phone is a link shared by an adapter, which represents it on the bus, and a model, which
 * plugs and unplugs that adapter through callbacks. A replay can drive the first phone's link and
 * adapter in the same way.
 */
#include "sim/SimBusDevice.h"

namespace orvane {

SimBusDevice::SimBusDevice(SimSpeakerphone::Options options, bool reportIdOne) {
    Add(std::move(options), reportIdOne);
    SelectHidBackend(&m_bus);
}

SimReplay& SimBusDevice::StartReplay(SimTrace trace, SimReplay::Options options) {
    // The callbacks hold the adapter itself, not its Phone: growing m_phones moves the Phone
    // entries but leaves the adapters where they are.
    SimVirtualAdapter* adapter = m_phones.front().adapter.get();
    m_replay = std::make_unique<SimReplay>(
        m_phones.front().link, [adapter](uint16_t productId) { adapter->Plug(productId); },
        [adapter] { adapter->Unplug(); }, std::move(trace), options);
    m_replay->PowerOn();
    return *m_replay;
}

SimBusDevice::~SimBusDevice() {
    // The replay and the models go before the adapters, because their callbacks hold raw adapter
    // pointers.
    m_replay.reset();
    for (Phone& phone : m_phones) {
        phone.speakerphone.reset();
        phone.adapter.reset();
    }
    // Deselected while m_bus still exists, since members are destroyed only after this body.
    SelectHidBackend(nullptr);
}

size_t SimBusDevice::AddSpeakerphone(SimSpeakerphone::Options options) {
    Add(std::move(options), false);
    return m_phones.size() - 1;
}

void SimBusDevice::Add(SimSpeakerphone::Options options, bool reportIdOne) {
    Phone phone;
    phone.link = std::make_shared<SimLink>();
    SimVirtualAdapter::Options adapterOptions;
    // Must be read before options is moved into the speakerphone below.
    adapterOptions.productId = options.productIdNormal;
    adapterOptions.reportIdOne = reportIdOne;
    phone.adapter = std::make_unique<SimVirtualAdapter>(m_bus, phone.link, adapterOptions);
    SimVirtualAdapter* adapter = phone.adapter.get();
    phone.speakerphone = std::make_unique<SimSpeakerphone>(
        phone.link, [adapter](uint16_t productId) { adapter->Plug(productId); },
        [adapter] { adapter->Unplug(); }, std::move(options));
    m_phones.push_back(std::move(phone));
}

std::string SimBusDevice::PathOf(size_t index) const {
    return PhysicalPath(m_phones.at(index).adapter->Phys());
}

}  // namespace orvane
