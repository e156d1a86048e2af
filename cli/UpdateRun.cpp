#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "cli/Commands.h"
#include "cli/ImageLoader.h"
#include "cli/ProgressBar.h"
#include "firmware/FirmwareImageSlots.h"
#include "firmware/VersionCompare.h"
#include "platform/MessageQueue.h"
#include "platform/SleepInhibitor.h"
#include "protocol/ResultCodes.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/CFirmUpdater.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdatePlan.h"

namespace orvane::cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t FIRST_REPORT_WAIT_MS = 5000;
constexpr int32_t VERIFY_WAIT_MS = 60000;
constexpr int32_t TEST_VERIFY_WAIT_MS = 3000;
const char* const KIND_NAMES[FIRM_SLOT_COUNT] = {"TIPA", "UAMC", "FWUP", "FQI", "AGPF"};

// The update as the main window runs it: the watcher, the connection and the update
// sequence, their messages handled on this thread.
class UpdateSession {
public:
    explicit UpdateSession(const UpdateOptions& options) : m_options(options) {
        if (options.testTimings) {
            m_watcher.SetIntervalForTesting(20);
            m_updater.m_timings.pollIntervalMs = 20;
            m_updater.m_timings.settleStepMs = 10;
        }
    }

    ~UpdateSession() {
        m_updater.Release();
        m_watcher.Stop(THREAD_STOP_TIMEOUT_MS);
        m_connection.CloseDeviceConnection();
    }

    int Run(const Output& out);

private:
    static void OnProgress(int32_t value, intptr_t user) {
        auto* self = reinterpret_cast<UpdateSession*>(user);
        const uint32_t index = self->m_updater.m_currentIndex;
        const uint32_t position = ProgressPosition(index, self->m_updater.m_totalCount, value);
        self->m_queue.Post(WM_APP_PROGRESS, position, static_cast<intptr_t>(index) * 1000 + value);
    }

    // Handles one message; the device mode reports open and close the connection.
    void Handle(const Message& message);
    bool WaitFor(uint32_t messageId, int32_t timeoutMs, Message& out);
    std::vector<size_t> WrittenSlots() const;

    const UpdateOptions m_options;
    MessageQueue m_queue;
    CDeviceCommApp m_commApp;
    CDeviceWatcher m_watcher;
    DeviceConnection m_connection{m_commApp, m_watcher};
    CFirmUpdater m_updater;
    FirmwareImageSlots m_image;
    std::optional<ProgressBar> m_bar;
    int32_t m_lastMode = DEVICE_MODE_UNKNOWN;
    bool m_updating = false;
};

void UpdateSession::Handle(const Message& message) {
    if (message.message == WM_APP_DEVICE_MODE) {
        m_lastMode = static_cast<int32_t>(message.wparam);
        if (m_lastMode == DEVICE_MODE_ABSENT) {
            m_connection.CloseDeviceConnection();
            if (m_bar && m_updating) m_bar->Phase("waiting for the device");
        } else {
            m_connection.OpenDeviceConnection(m_lastMode);
        }
    } else if (message.message == WM_APP_PROGRESS && m_bar) {
        const auto index = static_cast<uint32_t>(message.lparam / 1000);
        const auto value = static_cast<int32_t>(message.lparam % 1000);
        m_bar->Update(static_cast<uint32_t>(message.wparam), index, value);
    }
}

bool UpdateSession::WaitFor(uint32_t messageId, int32_t timeoutMs, Message& out) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !m_queue.Wait(out, static_cast<int32_t>(left.count())))
            return false;
        Handle(out);
        if (out.message == messageId) return true;
    }
}

std::vector<size_t> UpdateSession::WrittenSlots() const {
    std::vector<size_t> slots;
    for (size_t slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (m_image.m_imageData[slot]) slots.push_back(slot);
    }
    return slots;
}

int UpdateSession::Run(const Output& out) {
    std::string error;
    if (!LoadImage(m_options.imageFile, m_image, error)) {
        out.Emit({{"result", nullptr}, {"name", "bad-image"}, {"error", error}});
        out.Note(error);
        return EXIT_FAILED;
    }
    if (!m_connection.StartDeviceWatcher(&m_queue)) {
        out.Emit({{"result", nullptr}, {"name", "watcher-failed"}});
        out.Note("The device watcher could not be started.");
        return EXIT_FAILED;
    }
    Message message;
    if (!WaitFor(WM_APP_DEVICE_MODE, FIRST_REPORT_WAIT_MS, message) ||
        m_lastMode == DEVICE_MODE_ABSENT) {
        out.Emit({{"result", nullptr}, {"name", "absent"}});
        out.Note("No ORVANE-12 speakerphone found. Check that it is connected by USB.");
        return EXIT_ABSENT;
    }

    const auto before = m_connection.DeviceVersions();
    if (!AnySlotNeedsUpdate(before, m_image) && !m_options.force) {
        out.Say("No update needed.");
        out.Emit({{"result", 0}, {"name", "ok"}, {"updated", false}});
        return EXIT_OK;
    }

    // Suspend or shutdown in the middle would leave the device in update mode. Said
    // before the progress bar takes the terminal's line.
    SleepInhibitor sleepLock;
    if (!sleepLock.Acquire()) {
        out.Note("Sleep and shutdown are not held off during the update: " + sleepLock.Error() +
                 ".");
    }

    std::vector<uint32_t> sizes;
    std::vector<std::string> names;
    for (size_t slot : WrittenSlots()) {
        sizes.push_back(m_image.m_imageSizes[slot]);
        names.push_back(KIND_NAMES[slot]);
    }
    if (!out.Json() && isatty(STDOUT_FILENO)) m_bar.emplace(sizes, names);
    if (m_bar) {
        m_bar->Phase(m_lastMode == DEVICE_MODE_NORMAL ? "switching to update mode"
                                                      : "waiting for the device");
    }

    m_updater.m_commApp = &m_commApp;
    m_updater.m_settings =
        BuildUpdateSettings(m_image, &UpdateSession::OnProgress, reinterpret_cast<intptr_t>(this),
                            &m_queue, WM_APP_UPDATE_RESULT);
    if (!m_updater.Start("CFirmUpdater", 0)) {
        m_updater.Release();
        out.Emit({{"result", nullptr}, {"name", "start-failed"}});
        out.Note("The update could not be started.");
        return EXIT_FAILED;
    }
    m_updating = true;
    while (m_queue.Wait(message, -1)) {
        Handle(message);
        if (message.message == WM_APP_UPDATE_RESULT) break;
    }
    m_updating = false;
    sleepLock.Release();
    const auto result = static_cast<int32_t>(message.wparam);
    m_updater.Release();
    m_connection.CloseDeviceConnection();
    if (m_bar) m_bar->Finish(result == 0);

    nlohmann::json json = {
        {"result", result}, {"name", ResultCodeName(result)}, {"updated", result == 0}};
    if (result != 0) {
        out.Say(std::string("Failed to update firmware (") + ResultCodeName(result) + ").");
        out.Emit(json);
        return EXIT_FAILED;
    }
    out.Say("Firmware has been updated.");
    if (!m_options.verify) {
        out.Emit(json);
        return EXIT_OK;
    }

    // The device restarts in normal mode; read what it runs now.
    out.Say("Waiting for the speakerphone to come back...");
    const auto deadline =
        Clock::now() +
        std::chrono::milliseconds(m_options.testTimings ? TEST_VERIFY_WAIT_MS : VERIFY_WAIT_MS);
    bool back = false;
    while (!back) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 ||
            !WaitFor(WM_APP_DEVICE_MODE, static_cast<int32_t>(left.count()), message))
            break;
        back = m_lastMode == DEVICE_MODE_NORMAL && m_commApp.HasEngine();
    }
    bool verified = back;
    nlohmann::json versions;
    if (back) {
        for (size_t slot : WrittenSlots()) {
            const std::string& device = m_connection.DeviceVersions()[slot];
            versions[KIND_NAMES[slot]] = device;
            if (ComponentNeedsUpdate(WidenAscii(device), m_image.m_imageVersions[slot]))
                verified = false;
        }
    }
    json["verified"] = verified;
    json["versions"] = versions;
    out.Emit(json);
    if (!back) {
        out.Note("The speakerphone did not come back in normal mode within 60 seconds.");
        return EXIT_NOT_VERIFIED;
    }
    if (!verified) {
        out.Note("The speakerphone still reports an older firmware version.");
        return EXIT_NOT_VERIFIED;
    }
    out.Say("Verified: the speakerphone runs the new firmware.");
    return EXIT_OK;
}

}  // namespace

int RunUpdate(const Output& out, const UpdateOptions& options) {
    UpdateSession session(options);
    return session.Run(out);
}

}  // namespace orvane::cli
