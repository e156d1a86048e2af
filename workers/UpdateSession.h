#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/FirmwareImageSlots.h"
#include "platform/MessageQueue.h"
#include "platform/SleepInhibitor.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/CFirmUpdater.h"
#include "workers/DeviceConnection.h"
#include "workers/ImageLoader.h"
#include "workers/UpdateProgress.h"

namespace orvane {

// A step of the update began: wakes the owner to take the session's news.
constexpr uint32_t WM_APP_UPDATE_STEP = WM_APP + 5;

// How often an owner refreshes a running update's time left.
constexpr int32_t ESTIMATE_REFRESH_MS = 1000;

// The host side's timings. Tests shorten them; the products keep the defaults.
struct SessionTimings {
    uint32_t watchIntervalMs = WATCH_INTERVAL_MS;
    UpdateTimings sequence;
    int32_t firstReportWaitMs = 5000;  // for the watcher's first report
    int32_t returnWaitMs = 60000;      // for the device back in normal mode after an update
};

// Told of an update's course; always called on the owner's thread.
class UpdateListener {
public:
    virtual ~UpdateListener() = default;
    // The watcher reported the device: 0 absent, 1 normal mode, 2 update mode.
    virtual void OnDeviceMode(int32_t mode) {}
    // Whether a speakerphone is there that this user may not open, while the mode reads
    // absent; told on changes only.
    virtual void OnDeviceAccess(bool noPermission) {}
    // The phase or the component being written changed.
    virtual void OnPhase(const UpdateProgress& progress) {}
    // A new progress value.
    virtual void OnProgress(const UpdateProgress& progress) {}
    // The update's one result.
    virtual void OnResult(int32_t result) {}
};

enum class UpdateStart {
    Started,
    NothingToWrite,  // no slot holds a component
    Busy,            // the update thread of an earlier update is still there
    ThreadFailed,    // the update thread could not be started
    NoLock,          // the speakerphone is open without its lock, which cannot be had here
                     // (LockError): nothing is sent
    Stopped,         // the session was stopped (AbortUpdate): nothing is sent any more
};

// What the device runs after an update, against what was written.
struct ReadBack {
    bool back = false;      // the device is connected in normal mode
    bool verified = false;  // and every written slot runs the image's version
    struct Slot {
        int slot;
        std::string deviceVersion;
    };
    std::vector<Slot> written;  // the written slots, in slot order
};

// The host side of a firmware update, the same for the window, the tool and the tests:
// the image, the device watcher and connection, the version comparison, the sleep lock,
// the update sequence with its phases and progress, its one result and the read-back of
// the versions afterwards. Toolkit-free: front ends only render it.
//
// Threads: the watcher posts mode reports, the update thread its result and wake-ups,
// to the owner; every call below is made on the owner's thread, and the listener is
// called on it too.
class UpdateSession {
public:
    // Posts to owner, whose thread hands each message back (OnDeviceMode, TakeEvents,
    // OnUpdateEnded).
    explicit UpdateSession(MessageTarget& owner);
    // For owners without an event loop (the tool, tests): posts to a queue of its own,
    // which the Pump calls and HandleMessage work through.
    UpdateSession();
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    void SetListener(UpdateListener* listener) { m_listener = listener; }
    // Taken when the watcher or an update starts.
    SessionTimings& Timings() { return m_timings; }

    // ---- The image
    // The image the program carries; tests and the window hand in other bytes. Refused
    // (ImageLoadStatus::Updating, the image held kept) while an update runs: its thread
    // reads the image held until its result.
    ImageLoadResult LoadImage(std::span<const uint8_t> bytes);
    ImageLoadResult LoadImageFile(const std::string& path);
    FirmwareImageSlots& Image() { return m_image; }
    const FirmwareImageSlots& Image() const { return m_image; }
    // The slots holding a component, in slot order: what an update writes.
    std::vector<int> WrittenSlots() const;

    // ---- The device
    bool StartWatching();
    // Stops the watcher; the device mode reads absent afterwards. The speakerphone's lock
    // is kept only as long as the connection is open.
    void StopWatching();
    // A mode report from the watcher: opens the connection for modes 1 and 2, closes it
    // for 0.
    void OnDeviceMode(int32_t mode);
    bool OpenDevice(int32_t mode);
    void CloseDevice();
    // The last mode reported; DEVICE_MODE_UNKNOWN before the first report.
    int32_t LastMode() const { return m_lastMode; }
    // The last access report: a speakerphone is there that this user may not open.
    bool NoPermission() const { return m_noPermission; }
    void OnDeviceAccess(bool noPermission);
    // The reported speakerphone is in use by another program (it holds the speakerphone's
    // lock): it was not opened, and nothing was sent to it.
    bool DeviceBusy() const { return m_connection.Busy(); }
    const DeviceLockHolder& BusyHolder() const { return m_connection.BusyHolder(); }
    // While busy, tries to take the speakerphone again (owners call it every
    // DEVICE_BUSY_RETRY_MS; PumpUntil does). True when that changed something: it is
    // open now, or another program holds it now.
    bool RetryBusyDevice();
    // Why the speakerphone was opened without its lock (none can be had here); empty when
    // the lock is held. An update does not start so.
    const std::string& LockError() const { return m_connection.LockError(); }
    // What the speakerphone's lock does not hold off, in a sentence; empty when it holds off
    // every program (DeviceLock::Limit).
    const std::string& LockLimit() const { return m_connection.LockLimit(); }
    // Only the speakerphone at this physical path counts from now on (empty: the first
    // one, as the watcher picks it). An update follows the speakerphone it starts on by
    // itself.
    void SelectDevice(const std::string& path);
    // The physical path of the connected speakerphone; empty when none.
    const std::string& ConnectedPath() const { return m_connection.ConnectedPath(); }
    bool IsConnected() { return m_commApp.HasEngine(); }
    const std::array<std::string, 5>& DeviceVersions() const {
        return m_connection.DeviceVersions();
    }
    // The watcher itself, for tests that need it busy.
    CDeviceWatcher& Watcher() { return m_watcher; }
    // Whether any slot holding a component needs the image's firmware.
    bool AnySlotNeedsUpdate() const;

    // ---- The update
    // Starts the update thread with every component of the image, holding off sleep
    // while it runs. Progress positions are posted as WM_APP+2 to progressTarget, or to
    // the owner when there is none.
    UpdateStart StartUpdate(MessageTarget* progressTarget = nullptr);
    bool IsUpdating() const { return m_updating; }
    // Stops the session's requests for good, from any thread (the tool's signal thread
    // calls it while the owner's thread may be inside a request): not one more report is
    // sent by the update thread, nor by the owner's version reads of a speakerphone that
    // comes back; a wait for an answer or for the device ends at once. A running update
    // then ends with ERR_STOPPED (ERR_OK once the switch back is out: every component is
    // in then), delivered as any result; no update starts any more. The speakerphone may
    // be left in update mode; running the update again completes it.
    void AbortUpdate();
    // Whether the update thread is still there (it goes when the result is handled).
    bool HasUpdateThread() const { return m_updater.IsStarted(); }
    // What the last update sent, once its result has come: anything at all, and the
    // switch back to normal mode (without it, a speakerphone switched is left in update
    // mode).
    bool UpdateSentAnything() const { return m_updater.SentAnything(); }
    bool UpdateSentSwitchBack() const { return m_updater.SentSwitchBack(); }
    // Why sleep and shutdown could not be held off, empty when they are.
    const std::string& SleepLockError() const { return m_sleepLockError; }
    // WM_APP+2 and WM_APP+5: hands the update thread's news to the listener, in order.
    void TakeEvents();
    // Brings the time left up to now: it counts down between samples and lapses when
    // the writing stalls. Owners call it about once a second (ESTIMATE_REFRESH_MS) while
    // an update runs; the listener hears of a change.
    void RefreshEstimate();
    // WM_APP+3: the update has ended. Releases the sequence, the sleep lock and the
    // connection, and watches for the device's return.
    void OnUpdateEnded(int32_t result);
    const UpdateProgress& Progress() const { return m_progress; }

    // ---- Owners without an event loop
    // Handles the own queue's messages until done() holds; false when timeoutMs passed
    // first (negative: no limit).
    bool PumpUntil(const std::function<bool()>& done, int32_t timeoutMs);
    // Starts watching and waits for the first report; false when none came in time.
    bool WaitForFirstReport();
    // Handles messages until the running update's result; returns it. onWake, when given,
    // runs after every message: the place for an owner's own business (a stop request).
    int32_t AwaitResult(const std::function<void()>& onWake = {});
    // Where the session's messages go; an owner may post its own there to wake itself.
    MessageTarget& Owner() { return m_owner; }
    // Waits for the device to return in normal mode and reads its versions. stop, when
    // given, is asked after every message and ends the wait early: nothing is read then.
    ReadBack WaitForReturn(const std::function<bool()>& stop = {});

private:
    struct ThreadNews {
        bool step = false;
        UpdateStep stepKind = UpdateStep::Switching;
        uint32_t index = 0;
        int32_t value = 0;
        uint32_t tick = 0;
    };

    // An update's thread reads the image: it must not change.
    bool ImageInUse() const;
    // The path of the speakerphone to open for a reported mode.
    std::string PathToOpen(int32_t mode) const;
    // After the update: the versions the speakerphone reports now.
    ReadBack ReadBackVersions();
    // Works through one message; true when it was the update's result.
    bool HandleMessage(const Message& message);
    // From here on the session sees only the connected speakerphone: after its restart
    // in update mode, one at another path is never opened or written.
    void FollowConnectedDevice();

    static void OnComponentProgress(int32_t value, intptr_t user);
    static void OnStep(UpdateStep step, uint32_t index, intptr_t user);
    void Record(const ThreadNews& news);
    void Apply(const ThreadNews& news);

    MessageQueue m_ownQueue;
    MessageTarget& m_owner;
    UpdateListener* m_listener = nullptr;
    SessionTimings m_timings;

    // Declared in the order they must be built; destroyed the other way round, so the
    // update thread has ended before the image it reads goes.
    CDeviceCommApp m_commApp;
    FirmwareImageSlots m_image;
    CDeviceWatcher m_watcher;
    DeviceConnection m_connection{m_commApp, m_watcher};
    CFirmUpdater m_updater;
    SleepInhibitor m_sleepLock;

    int32_t m_lastMode = DEVICE_MODE_UNKNOWN;
    bool m_noPermission = false;
    bool m_updating = false;
    std::atomic<bool> m_stopped{false};
    std::optional<int32_t> m_result;
    std::string m_sleepLockError;
    MessageTarget* m_progressTarget = nullptr;
    std::vector<uint32_t> m_componentSizes;
    std::vector<int> m_componentKinds;
    UpdateProgress m_progress;
    TimeLeftEstimator m_estimator;

    // Filled by the update thread, emptied by the owner's.
    std::mutex m_newsLock;
    std::vector<ThreadNews> m_news;
};

}  // namespace orvane
