// Feeds report streams to the protocol engine's reader through a virtual device.
// Input: one control byte (bit 0: a transaction waits meanwhile; bit 1: a firmware
// transfer is active), then chunks of a repeat count and a 64-byte report payload,
// so that short inputs can still run a message past the reassembly limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "hid/HidBackend.h"
#include "hid/virtual/VirtualHidBus.h"
#include "protocol/ProtocolEngine.h"

namespace {

using namespace orvane;

constexpr size_t kPayload = 64;
constexpr size_t kQueueRoom = 60;  // below the bus's 64, so nothing is dropped

const uint8_t* g_streamBegin = nullptr;
const uint8_t* g_streamEnd = nullptr;
volatile uint32_t g_sink = 0;

void OnNotify(int32_t kind, int32_t value) {
    g_sink = g_sink + static_cast<uint32_t>(kind + value);
}

// Reads every byte the reader says is there, and checks they lie in its buffer.
void OnData(int32_t code, const uint8_t* data, int32_t length) {
    if (code < 0 || code > 255 || length < 0 || data < g_streamBegin ||
        data + length > g_streamEnd) {
        __builtin_trap();
    }
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum += data[i];
    g_sink = g_sink + sum;
}

VirtualHidBus& Bus() {
    static VirtualHidBus* bus = [] {
        auto* b = new VirtualHidBus;
        SelectHidBackend(b);
        return b;
    }();
    return *bus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    VirtualHidDeviceConfig config;
    config.vendorId = ORVANE12_VENDOR_ID;
    config.productId = ORVANE12_PRODUCT_ID_NORMAL;
    std::shared_ptr<VirtualHidDevice> device = Bus().Plug(config, nullptr);

    // One place for every run's engine: a fresh heap block each run would cost more
    // page faults than the run itself.
    alignas(ProtocolEngine) static unsigned char storage[sizeof(ProtocolEngine)];
    ProtocolEngine* engine = new (storage) ProtocolEngine;
    if (!engine->m_hid.OpenDevice(ORVANE12_VENDOR_ID, ORVANE12_PRODUCT_ID_NORMAL, 64, 64, 0)) {
        __builtin_trap();
    }
    g_streamBegin = engine->m_streamBuffer.data();
    g_streamEnd = g_streamBegin + engine->m_streamBuffer.size();
    engine->m_notifyCallback.store(&OnNotify);
    engine->m_dataCallback.store(&OnData);
    engine->m_transferActive.store((data[0] & 2) ? 1 : 0);
    engine->StartReader();

    std::thread waiter;
    if (data[0] & 1) {
        const uint8_t request[8] = {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(engine->m_requestBuffer.data(), request, sizeof request);
        // Ends with an answer from the stream, or when the reader ends.
        waiter = std::thread(
            [engine] { engine->Transact(engine->m_requestBuffer.data(), 8, WAIT_FOREVER); });
    }

    uint8_t report[kPayload + 1] = {};
    for (size_t at = 1; at < size;) {
        const size_t repeat = 1 + data[at] % 64;
        ++at;
        const size_t n = std::min(kPayload, size - at);
        std::memset(report + 1, 0, kPayload);
        std::memcpy(report + 1, data + at, n);
        at += n;
        for (size_t k = 0; k < repeat; ++k) {
            while (device->PendingInputReports() >= kQueueRoom) std::this_thread::yield();
            device->SendInputReport(report, sizeof report);
        }
    }

    // The reader reads what is queued, then fails and ends.
    device->Unplug();
    if (waiter.joinable()) waiter.join();
    engine->Shutdown();
    engine->~ProtocolEngine();
    return 0;
}
