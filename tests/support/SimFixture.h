#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "hid/HidBackend.h"
#include "hid/virtual/VirtualHidBus.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/Timeouts.h"
#include "sim/SimLink.h"
#include "sim/SimVirtualAdapter.h"

namespace orvane {

// A command handler made of a function, for tests that script the device's reaction.
class SimFunctionHandler : public SimCommandHandler {
public:
    using Function = std::function<bool(SimLink&, const SimRequest&, SimAnswer&)>;
    explicit SimFunctionHandler(Function f) : m_function(std::move(f)) {}
    bool Handle(SimLink& device, const SimRequest& request, SimAnswer& answer) override {
        return m_function(device, request, answer);
    }

private:
    Function m_function;
};

// A simulated speakerphone plugged into a virtual bus that CHidDevice uses, and a
// protocol engine opened on it with its reader running. Teardown shuts it all down
// and leaves no backend selected and no time-out cap or floor behind.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SelectHidBackend(&m_bus);
        m_bus.SetInputQueueLimit(InputQueueLimit());
        m_sim = std::make_shared<SimLink>();
        m_adapter = std::make_unique<SimVirtualAdapter>(m_bus, m_sim);
        m_adapter->Plug();
        ASSERT_TRUE(OpenEngine());
    }

    void TearDown() override {
        CloseEngine();
        m_adapter.reset();
        m_sim.reset();
        SelectHidBackend(nullptr);
        SetAnswerTimeoutCapForTesting(0);
        SetAnswerTimeoutFloorForTesting(0);
    }

    // Input reports a host handle queues before it drops, as hidraw does (64).
    // Fixtures whose device sends longer bursts than a real link would raise it.
    virtual size_t InputQueueLimit() const { return 64; }

    // What the device connection will do: open the device's interface, start the reader.
    bool OpenEngine(uint16_t productId = ORVANE12_PRODUCT_ID_NORMAL) {
        CloseEngine();
        m_engine = std::make_unique<ProtocolEngine>();
        if (!m_engine->m_hid.OpenDevice(ORVANE12_VENDOR_ID, productId, 64, 64, 0)) return false;
        return m_engine->StartReader();
    }

    void CloseEngine() {
        if (!m_engine) return;
        m_engine->Shutdown();
        m_engine.reset();
    }

    // The device reacts to every request with f from now on.
    void OnRequest(SimFunctionHandler::Function f) {
        m_sim->SetCommandHandler(std::make_shared<SimFunctionHandler>(std::move(f)));
    }

    // Runs a request held in the engine's request buffer.
    int32_t Transact(uint32_t length, int32_t timeoutMs = 5000) {
        return m_engine->Transact(m_engine->m_requestBuffer.data(), length, timeoutMs);
    }

    VirtualHidBus m_bus;
    std::shared_ptr<SimLink> m_sim;
    std::unique_ptr<SimVirtualAdapter> m_adapter;
    std::unique_ptr<ProtocolEngine> m_engine;
};

}  // namespace orvane
