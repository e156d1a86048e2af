#pragma once
#include <array>
#include <atomic>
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

// The steps of an update, in the order the sequence enters them.
enum class UpdateStep : int32_t {
    Switching,             // command 1 with 0
    WaitingForUpdateMode,  // until update mode and a ready connection
    Settling,              // the device is given time to settle
    WaitingAgain,          // update mode and a ready connection once more
    Writing,               // command 136 for one component
    SwitchingBack,         // command 1 with 1
};

// Called on the update thread as each step begins; index is the component's in
// writing order (0 outside the writing).
using StepCallback = void (*)(UpdateStep step, uint32_t index, intptr_t user);

struct UpdateSettings {
    std::array<FirmComponent, 5> components{};
    uint32_t componentCount = 0;
    MessageTarget* notifyWindow = nullptr;
    uint32_t notifyMessage = 0;
    // Optional: told of every step, for front ends that name them.
    StepCallback step = nullptr;
    intptr_t stepUser = 0;
};

// The sequence's waits. Tests shorten them; the products keep the defaults.
struct UpdateTimings {
    uint32_t pollIntervalMs = 200;
    uint32_t firstWaitPolls = 600;  // gives up after the 601st sleep
    uint32_t settleSteps = PROGRESS_SETTLE_LAST;
    uint32_t settleStepMs = 500;
    uint32_t secondWaitPolls = 25;  // gives up after the 26th sleep
    uint32_t switchAttempts = 4;
};

// One whole firmware update on its own thread; posts exactly one result.
class CFirmUpdater : public Thread {
public:
    CFirmUpdater() = default;
    ~CFirmUpdater() override;

    // The front end to drive and what to write; set by the owner before each Start.
    void Prepare(CDeviceCommApp* commApp, const UpdateSettings& settings);
    int32_t Run() override;
    // Ends the update early, from any thread: no further step begins, not even the switch
    // back, the waits and the settling end at once, and the result is ERR_STOPPED. The
    // owner stops the front end as well (CDeviceCommApp::Stop), which ends a request
    // waiting for its answer and keeps any other from going out. A stop before Start
    // holds for that update; Release forgets it.
    void Abort();
    // Stops the thread and waits until it has ended, then closes the front end's engine
    // and forgets the settings. Nothing the thread reads changes while it runs.
    void Release();

    // Read by the progress callbacks, on the update thread.
    uint32_t CurrentIndex() const { return m_currentIndex; }
    uint32_t TotalCount() const { return m_totalCount; }

    // What the last update sent to the speakerphone, for the owner once the result has
    // come: anything at all, and the switch back to normal mode.
    bool SentAnything() const { return m_sentAnything.load(); }
    bool SentSwitchBack() const { return m_sentSwitchBack.load(); }

    UpdateTimings& Timings() { return m_timings; }

private:
    int32_t Update();
    void Settle();
    int32_t WriteComponents();
    int32_t SwitchMode(uint8_t value);
    bool WaitForUpdateMode(uint32_t polls);
    bool Aborted() const { return m_abort.load(); }
    // Sleeps ms, or less when the update is stopped meanwhile.
    void Pause(uint32_t ms);
    int32_t WriteComponent(const FirmComponent& component);
    // Runs one command under the front end's lock already held, noting whether it sent
    // anything.
    int32_t Execute(int32_t number, bool* sent = nullptr);
    void EnterStep(UpdateStep step, uint32_t index = 0) const;

    CDeviceCommApp* m_commApp = nullptr;
    UpdateSettings m_settings;
    uint32_t m_currentIndex = 0;
    uint32_t m_totalCount = 0;
    UpdateTimings m_timings;
    std::atomic<bool> m_abort{false};
    // Set with m_abort: wakes the waits and the settling.
    Event m_abortEvent;
    // Written by the update thread, read by the owner after the result.
    std::atomic<bool> m_sentAnything{false};
    std::atomic<bool> m_sentSwitchBack{false};
};

}  // namespace orvane
