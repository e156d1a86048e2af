#include "workers/CDeviceWatcher.h"

#include <algorithm>

#include "hid/HidBackend.h"
#include "platform/Tick.h"
#include "platform/WaitHandle.h"
#include "platform/WakeSignal.h"

namespace orvane {

std::atomic<int32_t> g_deviceMode{DEVICE_MODE_UNKNOWN};

namespace {
// Posted to the watcher's own queue: look at the nodes again.
constexpr uint32_t WM_WATCH_LOOK = WM_APP + 0x100;

bool Due(uint32_t tick, uint32_t now) { return static_cast<int32_t>(now - tick) >= 0; }

int32_t MsUntil(uint32_t tick, uint32_t now) {
    const auto left = static_cast<int32_t>(tick - now);
    return left < 0 ? 0 : left;
}
}  // namespace

CDeviceWatcher::CDeviceWatcher() { g_deviceMode.store(DEVICE_MODE_UNKNOWN); }

CDeviceWatcher::~CDeviceWatcher() {
    StopWatching();
    WaitUntilEnded();
}

void CDeviceWatcher::StopWatching() {
    Stop(THREAD_STOP_TIMEOUT_MS);
    g_deviceMode.store(DEVICE_MODE_ABSENT);
    m_noPermission.store(false);
    SetReported({});
    m_callback = nullptr;
    m_callbackUser = 0;
    m_accessCallback = nullptr;
    m_accessCallbackUser = 0;
}

void CDeviceWatcher::RequestStop() {
    if (IsStarted() && PostToThread(WM_QUIT, 0, 0)) return;
    // The flag ends the loop, but the thread may wait without a limit for something to
    // happen: it is woken, whatever became of the message.
    m_running.store(0);
    m_wake.Signal();
}

void CDeviceWatcher::FollowPath(const std::string& path) {
    {
        std::lock_guard lock(m_stateLock);
        m_followed = path;
    }
    PostToThread(WM_WATCH_LOOK, 0, 0);
}

std::string CDeviceWatcher::FollowedPath() const {
    std::lock_guard lock(m_stateLock);
    return m_followed;
}

WatchedDevice CDeviceWatcher::ReportedDevice() const {
    std::lock_guard lock(m_stateLock);
    return m_reported;
}

void CDeviceWatcher::SetReported(const WatchedDevice& device) {
    std::lock_guard lock(m_stateLock);
    m_reported = device;
}

int32_t CDeviceWatcher::Run() {
    m_backend = &CurrentHidBackend();
    const WakeSignal& wake = m_wake;
    Queue().AttachWake(&wake);
    // Without a way to be woken from poll() there is no waiting on the monitor either.
    m_monitor = wake.Valid() ? m_backend->CreateMonitor() : nullptr;
    m_eventDriven.store(m_monitor != nullptr);
    m_nodes.clear();
    m_order.clear();
    m_examinedFor = FollowedPath();
    m_reportedOnce = false;
    m_holding = false;
    m_noPermission.store(false);
    SetReported({});

    // The first look comes after one interval, as the polls did, or with the first event
    // before that. The monitor is made before it, so that nothing comes unseen in between.
    m_looked = false;
    m_nextPoll = GetTickCount32() + m_intervalMs;
    while (!TakeMessages() && m_running.load() != 0) {
        uint32_t now = GetTickCount32();
        if (!m_looked && Due(m_nextPoll, now)) {
            Rescan(now);
            m_nextPoll = now + m_intervalMs;
        }
        RetryPending(now, false);
        if (m_looked) Report(now);

        const WaitHandle waitables[2] = {wake.Valid() ? wake.Handle() : NO_WAIT_HANDLE,
                                         m_monitor ? m_monitor->Handle() : NO_WAIT_HANDLE};
        int32_t waitMs = NextWaitMs(now);
        const auto interval = static_cast<int32_t>(m_intervalMs);
        // Without the wake-up, messages are seen only between waits.
        if (!wake.Valid()) waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
        const int ready = WaitReady(waitables, waitMs);
        if (ready < 0) SleepMs(m_intervalMs);
        wake.Drain();
        now = GetTickCount32();
        if (m_monitor && ready > 0 && (ready & 2) != 0) TakeMonitorEvents(now);
        if (m_looked && NeedsPolling() && Due(m_nextPoll, now)) {
            if (!m_monitor) Rescan(now);
            RetryPending(now, true);
            m_nextPoll = now + m_intervalMs;
        }
    }
    Queue().AttachWake(nullptr);
    m_monitor.reset();
    m_eventDriven.store(false);
    return 0;
}

// True when the thread is to end.
bool CDeviceWatcher::TakeMessages() {
    Message message;
    while (Queue().Peek(message)) {
        if (message.message == WM_QUIT) {
            m_running.store(0);
            return true;
        }
        // Anything else only woke the thread to look again.
    }
    // Nodes at other paths were passed over unopened: with another path to follow, every
    // node is looked at afresh.
    const std::string followed = FollowedPath();
    if (followed != m_examinedFor) {
        m_examinedFor = followed;
        if (m_looked) RescanAll(GetTickCount32());
    }
    return false;
}

void CDeviceWatcher::Rescan(uint32_t now) {
    std::vector<std::string> present = m_backend->Enumerate();
    std::vector<std::string> gone;
    for (const auto& [node, tracked] : m_nodes) {
        if (std::find(present.begin(), present.end(), node) == present.end()) gone.push_back(node);
    }
    for (const std::string& node : gone) Forget(node);
    for (const std::string& node : present) {
        // A name the kernel gave again to another device (a restart between two looks)
        // is another node.
        if (auto it = m_nodes.find(node); it != m_nodes.end()) {
            if (!TakenOver(node, it->second)) continue;
            Forget(node);
        }
        Tracked tracked;
        tracked.seenTick = now;
        Examine(node, tracked, now);
        m_nodes.emplace(node, std::move(tracked));
    }
    m_order = std::move(present);
    m_looked = true;
}

void CDeviceWatcher::RescanAll(uint32_t now) {
    while (!m_nodes.empty()) Forget(m_nodes.begin()->first);
    Rescan(now);
}

bool CDeviceWatcher::TakenOver(const std::string& node, const Tracked& tracked) const {
    HidInterfaceProperties properties;
    const bool described = m_backend->InterfaceProperties(node, properties);
    // Where the platform tells nothing, nothing tells.
    if (!described && !tracked.info.described) return false;
    return described != tracked.info.described || properties.device != tracked.info.device ||
           properties.vendorId != tracked.info.vendorId ||
           properties.productId != tracked.info.productId;
}

void CDeviceWatcher::Examine(const std::string& node, Tracked& tracked, uint32_t now) {
    tracked.kind = ExamineNode(*m_backend, node, tracked.info, m_examinedFor);
    tracked.pending = false;
    // The speakerphone by its properties, but an error came in the way: tried again, less
    // and less often. Another interface of it (other report lengths) is what it is.
    if (tracked.kind == NodeKind::Unusable && tracked.info.mode != DEVICE_MODE_ABSENT) {
        tracked.retryDelayMs = tracked.retryDelayMs == 0
                                   ? m_intervalMs
                                   : std::min(tracked.retryDelayMs * 2, UNUSABLE_RETRY_MAX_MS);
        tracked.pending = true;
        tracked.retryTick = now + tracked.retryDelayMs;
    } else {
        tracked.retryDelayMs = 0;
    }
    if (tracked.kind != NodeKind::Refused) {
        if (tracked.accessWatched && m_monitor) m_monitor->UnwatchAccess(node);
        tracked.accessWatched = false;
        return;
    }
    if (TicksSince(tracked.seenTick, now) < PERMISSION_WINDOW_MS) {
        tracked.pending = true;
        tracked.retryTick = now + PERMISSION_RETRY_MS;
    } else if (!tracked.accessWatched && m_monitor) {
        // From now on only a change of its access makes it worth another try.
        tracked.accessWatched = m_monitor->WatchAccess(node);
    }
}

void CDeviceWatcher::Forget(const std::string& node) {
    auto it = m_nodes.find(node);
    if (it == m_nodes.end()) return;
    if (it->second.accessWatched && m_monitor) m_monitor->UnwatchAccess(node);
    m_nodes.erase(it);
}

void CDeviceWatcher::TakeMonitorEvents(uint32_t now) {
    // Other devices' events that the monitor let through come out as none at all.
    bool nodesChanged = false;
    bool lost = false;
    for (const HidInterfaceEvent& event : m_monitor->TakeEvents()) {
        if (event.change == HidInterfaceChange::Overflow) {
            lost = true;
        } else if (event.change == HidInterfaceChange::AccessChanged) {
            auto it = m_nodes.find(event.path);
            if (it != m_nodes.end() && it->second.kind == NodeKind::Refused) {
                Examine(event.path, it->second, now);
            }
        } else {
            // Added or removed: a node of that name is looked at afresh, if it is there.
            Forget(event.path);
            nodesChanged = true;
        }
    }
    // Nodes may have come, gone, changed hands or changed access unannounced.
    if (lost) {
        RescanAll(now);
    } else if (nodesChanged) {
        Rescan(now);
    }
}

void CDeviceWatcher::RetryPending(uint32_t now, bool unwatchedToo) {
    for (auto& [node, tracked] : m_nodes) {
        bool retry = tracked.pending && Due(tracked.retryTick, now);
        // Refused past its window: polling stands in for the access watch that failed.
        if (tracked.kind == NodeKind::Refused && !tracked.pending) {
            retry = unwatchedToo && !tracked.accessWatched;
        }
        if (retry) Examine(node, tracked, now);
    }
}

// Polling stands in for the monitor where there is none, and for its access watch where
// that could not be set.
bool CDeviceWatcher::NeedsPolling() const {
    if (!m_monitor || !m_looked) return true;
    return std::any_of(m_nodes.begin(), m_nodes.end(), [](const auto& entry) {
        const Tracked& t = entry.second;
        return t.kind == NodeKind::Refused && !t.pending && !t.accessWatched;
    });
}

// How long the thread may sleep: until the next retry, the end of a hold or the next
// poll; -1 when only an event can change anything.
int32_t CDeviceWatcher::NextWaitMs(uint32_t now) const {
    int32_t wait = -1;
    auto until = [&](uint32_t tick) {
        const int32_t ms = MsUntil(tick, now);
        wait = wait < 0 ? ms : std::min(wait, ms);
    };
    for (const auto& [node, tracked] : m_nodes) {
        if (tracked.pending) until(tracked.retryTick);
    }
    if (m_holding) until(m_holdUntil);
    if (NeedsPolling()) until(m_nextPoll);
    return wait;
}

CDeviceWatcher::Choice CDeviceWatcher::Evaluate() const {
    Choice choice;
    const std::string followed = FollowedPath();
    const Tracked* normal = nullptr;
    const Tracked* update = nullptr;
    for (const std::string& node : m_order) {
        auto it = m_nodes.find(node);
        if (it == m_nodes.end()) continue;
        const Tracked& t = it->second;
        if (!followed.empty() && t.info.path != followed) continue;
        if (t.kind == NodeKind::Refused) {
            (t.pending ? choice.pending : choice.noPermission) = true;
        } else if (t.kind == NodeKind::Speakerphone || t.kind == NodeKind::Busy) {
            if (t.info.mode == DEVICE_MODE_NORMAL && normal == nullptr) normal = &t;
            if (t.info.mode == DEVICE_MODE_UPDATE && update == nullptr) update = &t;
        }
    }
    // A device that answers to both product IDs is in normal mode.
    if (const Tracked* chosen = normal != nullptr ? normal : update) {
        choice.mode = chosen->info.mode;
        choice.node = chosen->info.node;
        choice.path = chosen->info.path;
    }
    return choice;
}

void CDeviceWatcher::Report(uint32_t now) {
    const Choice choice = Evaluate();
    // The first report waits out a refused node's window rather than say absent and then
    // present a moment later.
    if (!m_reportedOnce && choice.mode == DEVICE_MODE_ABSENT && choice.pending) return;
    // After absent for a change between modes, the new mode comes on a later pass.
    if (m_holding && choice.mode != DEVICE_MODE_ABSENT && !Due(m_holdUntil, now)) return;
    m_holding = false;

    const int32_t current = g_deviceMode.load();
    const bool unchanged = choice.mode == current && (choice.mode == DEVICE_MODE_ABSENT ||
                                                      choice.node == ReportedDevice().node);
    WatchedDevice next{current, {}, {}};
    if (!unchanged) {
        next = WatchedDevice{choice.mode, choice.node, choice.path};
        // A change straight from one mode (or one speakerphone) to another passes
        // through absent.
        if (current == DEVICE_MODE_NORMAL || current == DEVICE_MODE_UPDATE) {
            if (choice.mode != DEVICE_MODE_ABSENT) {
                m_holding = true;
                m_holdUntil = now + m_intervalMs;
            }
            next = WatchedDevice{};
        }
    }

    // The receiver knows why it is absent when the absent report comes: no permission is
    // told before the mode report it goes with, its end after.
    const bool noPermission =
        next.mode == DEVICE_MODE_ABSENT && choice.mode == DEVICE_MODE_ABSENT && choice.noPermission;
    const bool accessChanged = noPermission != m_noPermission.exchange(noPermission);
    auto tellAccess = [this](int32_t value) {
        if (DeviceAccessCallback callback = m_accessCallback.load()) {
            callback(value, m_accessCallbackUser.load());
        }
    };
    if (accessChanged && noPermission) tellAccess(1);
    if (!unchanged) {
        SetReported(next);
        g_deviceMode.store(next.mode);
        m_reportedOnce = true;
        if (DeviceModeCallback callback = m_callback.load()) {
            callback(next.mode, m_callbackUser.load());
        }
    }
    if (accessChanged && !noPermission) tellAccess(0);
}

}  // namespace orvane
