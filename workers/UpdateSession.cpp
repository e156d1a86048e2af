/*
 * Takes a speakerphone through a firmware update on behalf of an owner: it follows the device,
 * opens and closes the connection, starts the updater and keeps the progress that a listener is
 * shown. The updater's callbacks only queue news under a lock and post a message; TakeEvents later
 * applies that news and calls the listener. An update lasts from StartUpdate until OnUpdateEnded,
 * which has to be called when the result message arrives. Owners without an event loop let
 * PumpUntil read the session's own queue and pass each message to HandleMessage.
 */
#include "workers/UpdateSession.h"

#include <chrono>

#include "firmware/VersionCompare.h"
#include "platform/Tick.h"
#include "protocol/ResultCodes.h"
#include "workers/UpdatePlan.h"

namespace orvane {

UpdateSession::UpdateSession(MessageTarget& owner) : m_owner(owner) {}

// Without an owner the session posts to its own queue. PumpUntil and the waits built on it need
// this form, since they read no other queue.
UpdateSession::UpdateSession() : m_owner(m_ownQueue) {}

UpdateSession::~UpdateSession() {
    // Never wait out a whole update here: it stops at its next request.
    AbortUpdate();
    // Released ahead of the connection, because the updater was given m_commApp and callbacks that
    // lead back into this session.
    m_updater.Release();
    m_sleepLock.Release();
    StopWatching();
    CloseDevice();
}

// ---- The image

bool UpdateSession::ImageInUse() const { return m_updating || HasUpdateThread(); }

// Refused during an update, because the settings handed to the updater hold raw pointers into
// m_image's data.
ImageLoadResult UpdateSession::LoadImage(std::span<const uint8_t> bytes) {
    if (ImageInUse()) return {ImageLoadStatus::Updating, {}, {}};
    return LoadImageBytes(bytes, m_image);
}

ImageLoadResult UpdateSession::LoadImageFile(const std::string& path) {
    if (ImageInUse()) return {ImageLoadStatus::Updating, path, {}};
    return orvane::LoadImageFile(path, m_image);
}

// Uses the same order and the same condition as BuildUpdateSettings, so position i in this list is
// the updater's component i.
std::vector<int> UpdateSession::WrittenSlots() const {
    std::vector<int> slots;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (m_image.m_imageData[slot]) slots.push_back(slot);
    }
    return slots;
}

// ---- The device

bool UpdateSession::StartWatching() {
    if (!m_watcher.IsStarted()) m_watcher.SetIntervalForTesting(m_timings.watchIntervalMs);
    return m_connection.StartDeviceWatcher(&m_owner);
}

void UpdateSession::StopWatching() {
    m_watcher.StopWatching();
    // Not following the speakerphone any more, the session has no claim on it beyond the
    // connection it may still hold.
    m_connection.KeepLockAcrossClose(false);
}

void UpdateSession::OnDeviceMode(int32_t mode) {
    // The mode is stored and the connection opened or closed before the listener is told, so a
    // listener that queries the session sees the new state. It is told even when opening failed.
    m_lastMode = mode;
    if (mode == DEVICE_MODE_ABSENT) {
        CloseDevice();
    } else {
        OpenDevice(mode);
    }
    if (m_listener) m_listener->OnDeviceMode(mode);
}

void UpdateSession::OnDeviceAccess(bool noPermission) {
    m_noPermission = noPermission;
    if (m_listener) m_listener->OnDeviceAccess(noPermission);
}

void UpdateSession::SelectDevice(const std::string& path) { m_watcher.FollowPath(path); }

// The reported path counts only when that device was seen in the mode asked for; a report of
// another mode, or one without a path, falls back to the followed path.
std::string UpdateSession::PathToOpen(int32_t mode) const {
    const WatchedDevice reported = m_watcher.ReportedDevice();
    if (reported.mode == mode && !reported.path.empty()) return reported.path;
    return m_watcher.FollowedPath();
}

void UpdateSession::FollowConnectedDevice() {
    if (!ConnectedPath().empty()) m_watcher.FollowPath(ConnectedPath());
}

bool UpdateSession::OpenDevice(int32_t mode) {
    const bool opened = m_connection.OpenDeviceConnection(mode, PathToOpen(mode));
    // Back in normal mode after an update: from here the connection holds the lock as
    // any connection does.
    if (opened && !m_updating && mode == DEVICE_MODE_NORMAL) {
        m_connection.KeepLockAcrossClose(false);
    }
    return opened;
}

// True means there is something new to show: the speakerphone opened, it is no longer busy, or a
// different program holds it now. The holder is noted before the attempt, since OpenDevice may
// change it.
bool UpdateSession::RetryBusyDevice() {
    if (!DeviceBusy() || m_commApp.HasEngine() || m_lastMode <= DEVICE_MODE_ABSENT) return false;
    const DeviceLockHolder before = BusyHolder();
    return OpenDevice(m_lastMode) || !DeviceBusy() || !(BusyHolder() == before);
}

void UpdateSession::CloseDevice() { m_connection.CloseDeviceConnection(); }

bool UpdateSession::AnySlotNeedsUpdate() const {
    return orvane::AnySlotNeedsUpdate(m_connection.DeviceVersions(), m_image);
}

// ---- The update

UpdateStart UpdateSession::StartUpdate(MessageTarget* progressTarget) {
    // The refusals up to NoLock come before any state is touched, so they leave the progress and
    // result of the previous update as they were.
    if (m_stopped.load()) return UpdateStart::Stopped;
    UpdateSettings settings =
        BuildUpdateSettings(m_image, &UpdateSession::OnComponentProgress,
                            reinterpret_cast<intptr_t>(this), &m_owner, WM_APP_UPDATE_RESULT);
    if (settings.componentCount == 0) return UpdateStart::NothingToWrite;
    if (m_updater.IsStarted()) return UpdateStart::Busy;
    // Never written without its lock: another program could talk to it meanwhile.
    if (m_commApp.HasEngine() && !m_connection.HoldsLock()) return UpdateStart::NoLock;
    settings.step = &UpdateSession::OnStep;
    settings.stepUser = reinterpret_cast<intptr_t>(this);

    // Both lists run parallel to settings.components, so an index reported by the updater finds
    // its size and kind here. They cannot be empty, since a componentCount of zero was turned away
    // above.
    m_componentSizes.clear();
    m_componentKinds.clear();
    for (int slot : WrittenSlots()) {
        m_componentSizes.push_back(m_image.m_imageSizes[slot]);
        m_componentKinds.push_back(slot);
    }
    m_progress = UpdateProgress{};
    m_progress.componentCount = settings.componentCount;
    m_progress.componentKind = m_componentKinds.front();
    for (uint32_t size : m_componentSizes) m_progress.bytesTotal += size;
    m_estimator.Reset();
    m_result.reset();
    {
        // News left over from an earlier update must not be applied to the progress of this one.
        std::lock_guard lock(m_newsLock);
        m_news.clear();
    }
    m_progressTarget = progressTarget != nullptr ? progressTarget : &m_owner;

    FollowConnectedDevice();
    // Nobody else gets the speakerphone between its two restarts, nor until it is back.
    m_connection.KeepLockAcrossClose(true);
    // Timings and settings are in place before Start, because the new thread may need them at
    // once.
    m_updater.Timings() = m_timings.sequence;
    m_updater.Prepare(&m_commApp, settings);
    // Best effort: where there is no logind the update goes on unprotected.
    m_sleepLockError.clear();
    if (!m_sleepLock.Acquire()) m_sleepLockError = m_sleepLock.Error();
    if (m_updater.Start("CFirmUpdater", 0)) {
        m_updating = true;
        return UpdateStart::Started;
    }
    // Gives back what was taken for the run: the sleep lock, the prepared updater and the claim on
    // the device's lock. The progress and result stay reset.
    m_sleepLock.Release();
    m_updater.Release();
    m_connection.KeepLockAcrossClose(false);
    return UpdateStart::ThreadFailed;
}

void UpdateSession::AbortUpdate() {
    // Only what is safe from any thread. The session's flag keeps further updates from
    // starting, the updater's ends this one's steps, and the front end's keeps every
    // request from going out, on whichever engine the owner's thread opens meanwhile.
    m_stopped.store(true);
    m_updater.Abort();
    m_commApp.Stop();
}

void UpdateSession::OnComponentProgress(int32_t value, intptr_t user) {
    auto* self = reinterpret_cast<UpdateSession*>(user);
    const uint32_t index = self->m_updater.CurrentIndex();
    const uint32_t total = self->m_updater.TotalCount();
    // Recorded before the message is posted, so that whoever the message wakes finds the news
    // already queued.
    self->Record({false, UpdateStep::Writing, index, value, GetTickCount32()});
    // The bar's position; nothing once the progress dialog has no window.
    if (total != 0 && self->m_progressTarget != nullptr) {
        // The second of two components at value 50 posts (100 + 50) / 2 = 75.
        self->m_progressTarget->Post(
            WM_APP_PROGRESS, static_cast<intptr_t>(ProgressPosition(index, total, value)), 0);
    }
}

void UpdateSession::OnStep(UpdateStep step, uint32_t index, intptr_t user) {
    auto* self = reinterpret_cast<UpdateSession*>(user);
    self->Record({true, step, index, 0, GetTickCount32()});
    // Steps go to the owner even when StartUpdate was given a separate target for the progress.
    self->m_owner.Post(WM_APP_UPDATE_STEP, static_cast<intptr_t>(step), index);
}

void UpdateSession::Record(const ThreadNews& news) {
    std::lock_guard lock(m_newsLock);
    m_news.push_back(news);
}

// The news is swapped out under the lock and applied outside it, so the updater's callbacks do not
// wait for the listener. One call may take the news of several messages, and the later messages
// then find the list empty.
void UpdateSession::TakeEvents() {
    std::vector<ThreadNews> news;
    {
        std::lock_guard lock(m_newsLock);
        news.swap(m_news);
    }
    for (const ThreadNews& item : news) Apply(item);
}

void UpdateSession::Apply(const ThreadNews& news) {
    UpdateProgress& p = m_progress;
    if (news.step) {
        UpdatePhase phase = p.phase;
        switch (news.stepKind) {
            case UpdateStep::Switching:
                phase = UpdatePhase::SwitchingToUpdateMode;
                break;
            case UpdateStep::WaitingForUpdateMode:
                phase = UpdatePhase::WaitingForDevice;
                break;
            case UpdateStep::Settling:
            case UpdateStep::WaitingAgain:
                phase = UpdatePhase::Preparing;
                break;
            case UpdateStep::Writing:
                phase = UpdatePhase::Writing;
                break;
            case UpdateStep::SwitchingBack:
                phase = UpdatePhase::SwitchingBack;
                break;
        }
        // Only a Writing step brings an index that counts; the other steps keep the component
        // shown last.
        const uint32_t index = news.stepKind == UpdateStep::Writing ? news.index : p.componentIndex;
        // Settling followed by WaitingAgain is a single phase and is told once, while Writing with
        // an index not yet shown is told again.
        if (phase == p.phase && index == p.componentIndex) return;
        p.phase = phase;
        p.componentIndex = index;
        if (index < m_componentKinds.size()) p.componentKind = m_componentKinds[index];
        if (phase == UpdatePhase::SwitchingBack) p.secondsLeft = -1;
        if (m_listener) m_listener->OnPhase(p);
        return;
    }
    p.value = news.value;
    p.componentIndex = news.index;
    if (news.index < m_componentKinds.size()) p.componentKind = m_componentKinds[news.index];
    p.position = ProgressPosition(news.index, p.componentCount, news.value);
    // Outside the Writing phase, a value below PROGRESS_WRITE_FIRST moves the bar but leaves bytes
    // and estimate alone, so settling time does not count as writing.
    if (p.phase == UpdatePhase::Writing || news.value >= PROGRESS_WRITE_FIRST) {
        p.bytesDone = BytesWritten(m_componentSizes, news.index, news.value);
        // The tick is the one taken in the callback, so news that is applied late does not distort
        // the rate.
        m_estimator.Sample(p.bytesDone, p.bytesTotal, news.tick);
        p.secondsLeft = m_estimator.SecondsLeft(news.tick);
    }
    if (m_listener) m_listener->OnProgress(p);
}

// Updates the time left between progress values, and calls the listener only when the number of
// seconds has changed.
void UpdateSession::RefreshEstimate() {
    if (!m_updating || m_progress.phase != UpdatePhase::Writing) return;
    const int32_t secondsLeft = m_estimator.SecondsLeft(GetTickCount32());
    if (secondsLeft == m_progress.secondsLeft) return;
    m_progress.secondsLeft = secondsLeft;
    if (m_listener) m_listener->OnProgress(m_progress);
}

void UpdateSession::OnUpdateEnded(int32_t result) {
    // Queued news goes out first, so that the listener hears the last progress before the result.
    TakeEvents();
    m_result = result;
    // Cleared before the device can be opened again, because OpenDevice gives up the update's
    // claim on the lock only when no update is running.
    m_updating = false;
    m_sleepLock.Release();
    m_updater.Release();
    // The lock is still set to be kept across a close, and stays so until OpenDevice succeeds in
    // normal mode or StopWatching ends the claim.
    CloseDevice();
    // Normally still running; the connection opens again when the device is back.
    StartWatching();
    m_progress.phase = UpdatePhase::Finished;
    m_progress.secondsLeft = -1;
    // A failed update keeps the position and byte count it had reached.
    if (result == 0) {
        m_progress.position = 100;
        m_progress.bytesDone = m_progress.bytesTotal;
    }
    if (m_listener) m_listener->OnResult(result);
}

// ---- After the update

ReadBack UpdateSession::ReadBackVersions() {
    ReadBack readBack;
    // Verified takes both a speakerphone back in normal mode with an engine and no written slot
    // that still needs the image's version. The versions are listed either way, but count for
    // nothing when it is not back.
    readBack.back = m_lastMode == DEVICE_MODE_NORMAL && m_commApp.HasEngine();
    readBack.verified = readBack.back;
    for (int slot : WrittenSlots()) {
        const std::string& device = m_connection.DeviceVersions()[slot];
        readBack.written.push_back({slot, device});
        if (ComponentNeedsUpdate(WidenAscii(device), m_image.m_imageVersions[slot])) {
            readBack.verified = false;
        }
    }
    return readBack;
}

// ---- Owners without an event loop

bool UpdateSession::HandleMessage(const Message& message) {
    // Returns true only for the update's result, once OnUpdateEnded has dealt with it.
    switch (message.message) {
        case WM_APP_DEVICE_MODE:
            OnDeviceMode(static_cast<int32_t>(message.wparam));
            return false;
        case WM_APP_DEVICE_ACCESS:
            OnDeviceAccess(message.wparam != 0);
            return false;
        // These messages serve only as a wake-up here; their values are ignored and the details
        // come from the queued news.
        case WM_APP_PROGRESS:
        case WM_APP_UPDATE_STEP:
            TakeEvents();
            return false;
        case WM_APP_UPDATE_RESULT:
            OnUpdateEnded(static_cast<int32_t>(message.wparam));
            return true;
        default:
            return false;
    }
}

// A negative timeout waits without limit. The condition is checked before each wait, so one that
// already holds returns true at once, and false means the time ran out.
bool UpdateSession::PumpUntil(const std::function<bool()>& done, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!done()) {
        int32_t waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            waitMs = static_cast<int32_t>(left.count());
        }
        // While an update runs, a quiet second brings its estimate up to date; while the
        // speakerphone is busy, it is tried again.
        auto atMost = [&waitMs](int32_t ms) {
            // Keeps the shorter wait, with -1 standing for no limit: with 400 ms left,
            // atMost(1000) stays at 400, while from -1 it gives 1000.
            if (waitMs < 0 || waitMs > ms) waitMs = ms;
        };
        if (m_updating) atMost(ESTIMATE_REFRESH_MS);
        if (DeviceBusy()) atMost(static_cast<int32_t>(DEVICE_BUSY_RETRY_MS));
        Message message;
        if (m_ownQueue.Wait(message, waitMs)) {
            HandleMessage(message);
        } else {
            // An empty wait may be one of the shortened ones rather than the deadline, so the loop
            // goes round again and lets the checks at its top decide.
            RefreshEstimate();
            RetryBusyDevice();
        }
    }
    return true;
}

// A report that the device is absent ends the wait too, so true means that the watcher has
// reported, not that a speakerphone is there.
bool UpdateSession::WaitForFirstReport() {
    if (!m_watcher.IsStarted() && !StartWatching()) return false;
    return PumpUntil([this] { return m_lastMode != DEVICE_MODE_UNKNOWN; },
                     m_timings.firstReportWaitMs);
}

// onWake runs before each wait, including the first. A result already stored returns at once, and
// ERR_NO_ENGINE stands in when no update is running and none has left a result.
int32_t UpdateSession::AwaitResult(const std::function<void()>& onWake) {
    PumpUntil(
        [&] {
            if (onWake) onWake();
            return m_result.has_value() || !m_updating;
        },
        -1);
    return m_result.value_or(ERR_NO_ENGINE);
}

// Running out of time still reads back, with back and verified false, whereas a stop returns a
// default ReadBack without looking at any versions. Without a stop function only the return or the
// timeout ends the wait.
ReadBack UpdateSession::WaitForReturn(const std::function<bool()>& stop) {
    bool stopped = false;
    PumpUntil(
        [&] {
            stopped = stop && stop();
            return stopped || (m_lastMode == DEVICE_MODE_NORMAL && m_commApp.HasEngine());
        },
        m_timings.returnWaitMs);
    if (stopped) return {};
    return ReadBackVersions();
}

}  // namespace orvane
