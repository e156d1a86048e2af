#pragma once
#include <array>
#include <cstdint>

#include "firmware/FirmwareTransfer.h"  // ProgressCallback
#include "platform/MessageTarget.h"
#include "workers/Thread.h"

namespace orvane {

class CDeviceCommApp;

struct FirmComponent {
    const uint8_t* data = nullptr;  // owned by the caller until the result arrives
    uint32_t size = 0;
    ProgressCallback progress = nullptr;
    intptr_t progressUser = 0;
};

struct UpdateSettings {
    std::array<FirmComponent, 5> components{};
    uint32_t componentCount = 0;
    MessageTarget* notifyWindow = nullptr;
    uint32_t notifyMessage = 0;
};

// The sequence's waits. Tests shorten them; the products keep the defaults.
struct UpdateTimings {
    uint32_t pollIntervalMs = 200;
    uint32_t firstWaitPolls = 600;  // gives up after the 601st sleep
    uint32_t settleSteps = 20;
    uint32_t settleStepMs = 500;
    uint32_t secondWaitPolls = 25;  // gives up after the 26th sleep
    uint32_t switchAttempts = 4;
};

// One whole firmware update on its own thread; posts exactly one result.
class CFirmUpdater : public Thread {
public:
    CFirmUpdater() = default;
    ~CFirmUpdater() override;

    int32_t Run() override;
    // Stops the thread (bounded), closes the front end's engine and forgets the settings.
    void Release();

    CDeviceCommApp* m_commApp = nullptr;
    UpdateSettings m_settings;
    uint32_t m_currentIndex = 0;
    uint32_t m_totalCount = 0;
    UpdateTimings m_timings;

private:
    int32_t Update();
    void Settle();
    int32_t WriteComponents();
    int32_t SwitchMode(uint8_t value);
    bool WaitForUpdateMode(uint32_t polls);
    int32_t WriteComponent(const FirmComponent& component);
};

}  // namespace orvane
