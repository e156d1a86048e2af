#include "workers/CFirmUpdater.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/ThreadLatency.h"
#include "protocol/CommandParams.h"
#include "protocol/ResultCodes.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"

namespace orvane {

namespace {
constexpr int32_t COMMAND_MODE_SWITCH = 1;
constexpr int32_t COMMAND_WRITE_COMPONENT = 136;
constexpr uint8_t SWITCH_TO_UPDATE_MODE = 0;
constexpr uint8_t SWITCH_TO_NORMAL_MODE = 1;
}  // namespace

CFirmUpdater::~CFirmUpdater() {
    Release();
    // Run does not watch stop requests; never free the object under it.
    WaitUntilEnded();
}

void CFirmUpdater::Prepare(CDeviceCommApp* commApp, const UpdateSettings& settings) {
    m_commApp = commApp;
    m_settings = settings;
}

void CFirmUpdater::EnterStep(UpdateStep step, uint32_t index) const {
    if (m_settings.step != nullptr) m_settings.step(step, index, m_settings.stepUser);
}

void CFirmUpdater::Abort() {
    // Only atomics and the event: any thread may stop the update, while the owner's may be
    // preparing or releasing it.
    m_abort.store(true);
    m_abortEvent.Set();
}

void CFirmUpdater::Pause(uint32_t ms) {
    m_abortEvent.Wait(static_cast<int32_t>(std::min<uint32_t>(ms, INT32_MAX)));
}

void CFirmUpdater::Release() {
    Stop(THREAD_STOP_TIMEOUT_MS);
    // A stop that timed out is waited out: the thread reads the front end and the
    // settings to its end. Abort makes that wait short.
    WaitUntilEnded();
    m_abort.store(false);
    m_abortEvent.Reset();
    if (m_commApp) {
        m_commApp->Close();
        m_commApp = nullptr;
    }
    m_settings = UpdateSettings{};
}

int32_t CFirmUpdater::Execute(int32_t number, bool* sent) {
    const uint64_t before = m_commApp->RequestsSent();
    const int32_t result = m_commApp->Execute(number);
    if (m_commApp->RequestsSent() != before) {
        m_sentAnything.store(true);
        if (sent != nullptr) *sent = true;
    }
    return result;
}

int32_t CFirmUpdater::SwitchMode(uint8_t value) {
    auto lock = m_commApp->Lock();
    // Under the lock, so that no engine attached after a stop can take the request.
    if (Aborted()) return ERR_STOPPED;
    m_commApp->Params().SetU8(PARAM_VALUE, value);
    bool sent = false;
    const int32_t result = Execute(COMMAND_MODE_SWITCH, &sent);
    if (sent && value == SWITCH_TO_NORMAL_MODE) m_sentSwitchBack.store(true);
    return result;
}

bool CFirmUpdater::WaitForUpdateMode(uint32_t polls) {
    for (uint32_t j = 0;; ++j) {
        if (Aborted()) return false;
        // A ready engine counts only when it was opened for update mode.
        if (g_deviceMode.load() == DEVICE_MODE_UPDATE &&
            m_commApp->ReadyMode() == DEVICE_MODE_UPDATE) {
            return true;
        }
        if (j > polls) return false;
        Pause(m_timings.pollIntervalMs);
    }
}

int32_t CFirmUpdater::WriteComponent(const FirmComponent& component) {
    auto lock = m_commApp->Lock();
    if (Aborted()) return ERR_STOPPED;
    CommandParams& params = m_commApp->Params();
    params.SetPointer(PARAM_COMPONENT_DATA, component.data);
    params.SetU32(PARAM_COMPONENT_LENGTH, component.size);
    params.SetPointer(PARAM_COMPONENT_PROGRESS, component.progress);
    params.SetIntPtr(PARAM_COMPONENT_USER, component.progressUser);
    return Execute(COMMAND_WRITE_COMPONENT);
}

void CFirmUpdater::Settle() {
    EnterStep(UpdateStep::Settling);
    const FirmComponent& first = m_settings.components[0];
    for (uint32_t i = 1; i <= m_timings.settleSteps; ++i) {
        if (Aborted()) return;
        if (m_settings.componentCount > 0 && first.progress) {
            first.progress(static_cast<int32_t>(i), first.progressUser);
        }
        Pause(m_timings.settleStepMs);
    }
}

int32_t CFirmUpdater::WriteComponents() {
    int32_t result = ERR_NO_ENGINE;
    for (m_currentIndex = 0; m_currentIndex < m_totalCount; ++m_currentIndex) {
        if (Aborted()) return ERR_STOPPED;
        EnterStep(UpdateStep::Writing, m_currentIndex);
        result = WriteComponent(m_settings.components[m_currentIndex]);
        if (result != 0) break;
    }
    return result;
}

int32_t CFirmUpdater::Update() {
    if (g_deviceMode.load() == DEVICE_MODE_NORMAL) {
        if (!m_commApp) return ERR_NO_ENGINE;
        EnterStep(UpdateStep::Switching);
        int32_t result = ERR_NO_ENGINE;
        for (uint32_t attempt = 0; attempt < m_timings.switchAttempts; ++attempt) {
            result = SwitchMode(SWITCH_TO_UPDATE_MODE);
            if (result == 0 || Aborted()) break;
        }
        if (Aborted()) return ERR_STOPPED;
        if (result != 0) return result;
        EnterStep(UpdateStep::WaitingForUpdateMode);
        if (!WaitForUpdateMode(m_timings.firstWaitPolls)) {
            return Aborted() ? ERR_STOPPED : ERR_UPDATE_MODE_TIMEOUT;
        }
    }

    m_totalCount = std::min<uint32_t>(m_settings.componentCount, m_settings.components.size());
    m_currentIndex = 0;
    Settle();
    if (Aborted()) return ERR_STOPPED;

    if (!m_commApp) return ERR_NO_ENGINE;
    EnterStep(UpdateStep::WaitingAgain);
    if (!WaitForUpdateMode(m_timings.secondWaitPolls)) {
        return Aborted() ? ERR_STOPPED : ERR_UPDATE_MODE_TIMEOUT;
    }

    const int32_t result = WriteComponents();
    // Stopped by the owner: nothing more goes out, so the device stays as it is.
    if (Aborted()) return ERR_STOPPED;
    // Back to normal mode whether or not every component went in; its own result does not count.
    EnterStep(UpdateStep::SwitchingBack);
    SwitchMode(SWITCH_TO_NORMAL_MODE);
    return result;
}

int32_t CFirmUpdater::Run() {
    // Each request follows its answer at once, so that the link never idles.
    PreferPromptWakeUps();
    m_currentIndex = 0;
    m_totalCount = 0;
    m_sentAnything.store(false);
    m_sentSwitchBack.store(false);
    const int32_t result = Update();
    if (m_settings.notifyWindow) m_settings.notifyWindow->Post(m_settings.notifyMessage, result, 0);
    return 0;
}

}  // namespace orvane
