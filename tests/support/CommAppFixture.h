#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/CommandParams.h"
#include "protocol/CommandTable.h"
#include "sim/SimRegisterStore.h"
#include "tests/support/SimFixture.h"
#include "workers/CDeviceCommApp.h"

namespace orvane {

// Passes every request to the register store and keeps the last answer it gave.
class RecordingHandler : public SimCommandHandler {
public:
    explicit RecordingHandler(std::shared_ptr<SimRegisterStore> store)
        : m_store(std::move(store)) {}

    bool Handle(SimLink& device, const SimRequest& request, SimAnswer& answer) override {
        const bool sent = m_store->Handle(device, request, answer);
        std::lock_guard lock(m_mutex);
        m_last = answer;
        return sent;
    }
    SimAnswer LastAnswer() const {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    const std::shared_ptr<SimRegisterStore> m_store;
    mutable std::mutex m_mutex;
    SimAnswer m_last;
};

// Requests sent through TransactRequest, with the answer time-out each asked for.
struct ObservedTransact {
    uint32_t length;
    int32_t timeoutMs;
};

// The front end with an engine on the simulated speakerphone, whose settings are a
// register store; as after the device connection has opened it.
class CommAppFixture : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure()) return;
        m_store = std::make_shared<SimRegisterStore>();
        m_recorder = std::make_shared<RecordingHandler>(m_store);
        m_sim->SetCommandHandler(m_recorder);
        m_commApp = std::make_unique<CDeviceCommApp>();
        m_attachedEngine = m_engine.get();
        ASSERT_TRUE(m_commApp->AttachEngine(m_engine));
        m_commApp->SetReady(1);
        {
            std::lock_guard lock(ObserverMutex());
            Observed().clear();
        }
        SetTransactObserverForTesting(&Observe);
    }

    void TearDown() override {
        SetTransactObserverForTesting(nullptr);
        m_commApp.reset();
        SimFixture::TearDown();
    }

    CommandParams& Params() { return m_commApp->Params(); }

    // Runs a command as a caller does: under the front end's lock.
    int32_t Run(int32_t number) {
        auto lock = m_commApp->Lock();
        return m_commApp->Execute(number);
    }

    // The whole record, targetByte included.
    std::array<uint8_t, PARAM_RECORD_SIZE> Snapshot() {
        std::array<uint8_t, PARAM_RECORD_SIZE> bytes{};
        std::memcpy(bytes.data(), &m_commApp->Params(), bytes.size());
        return bytes;
    }

    // The message bytes of every report the device received since the log was
    // cleared, markers dropped.
    std::vector<uint8_t> SentMessageBytes() const {
        std::vector<uint8_t> bytes;
        for (const SimReport& report : m_sim->ReceivedReports()) {
            bytes.insert(bytes.end(), report.begin() + 1, report.end());
        }
        return bytes;
    }

    static std::vector<ObservedTransact> ObservedTransacts() {
        std::lock_guard lock(ObserverMutex());
        return Observed();
    }

    std::shared_ptr<SimRegisterStore> m_store;
    std::shared_ptr<RecordingHandler> m_recorder;
    std::unique_ptr<CDeviceCommApp> m_commApp;
    ProtocolEngine* m_attachedEngine = nullptr;  // owned by m_commApp

private:
    static std::mutex& ObserverMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<ObservedTransact>& Observed() {
        static std::vector<ObservedTransact> observed;
        return observed;
    }
    static void Observe(uint32_t length, int32_t timeoutMs) {
        std::lock_guard lock(ObserverMutex());
        Observed().push_back({length, timeoutMs});
    }
};

}  // namespace orvane
