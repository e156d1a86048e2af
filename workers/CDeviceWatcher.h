#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WakeSignal.h"
#include "workers/DeviceProbe.h"
#include "workers/Thread.h"

namespace orvane {

class HidBackend;
class HidMonitor;

constexpr int32_t DEVICE_MODE_UNKNOWN = -1;
constexpr int32_t DEVICE_MODE_ABSENT = 0;
constexpr int32_t DEVICE_MODE_NORMAL = 1;
constexpr int32_t DEVICE_MODE_UPDATE = 2;

constexpr uint32_t WATCH_INTERVAL_MS = 200;
// A node that refuses this user is tried again this often, for this long after it
// appeared: udev gives the user access a moment after the node is made.
constexpr uint32_t PERMISSION_RETRY_MS = 100;
constexpr uint32_t PERMISSION_WINDOW_MS = 2000;
// A speakerphone's node that could not be looked into (an error in passing) is tried again
// after one watch interval, then at twice the wait each time, up to this.
constexpr uint32_t UNUSABLE_RETRY_MAX_MS = 10000;

constexpr uint16_t VENDOR_ID = ORVANE12_VENDOR_ID;
constexpr uint16_t PRODUCT_ID_NORMAL = ORVANE12_PRODUCT_ID_NORMAL;
constexpr uint16_t PRODUCT_ID_UPDATE = ORVANE12_PRODUCT_ID_UPDATE;

// Written by the watcher thread, read by anyone without a lock.
extern std::atomic<int32_t> g_deviceMode;

using DeviceModeCallback = void (*)(int32_t mode, intptr_t user);
// noPermission 1: absent as far as the mode goes, but a speakerphone is there that this
// user may not open; 0: not so (any more).
using DeviceAccessCallback = void (*)(int32_t noPermission, intptr_t user);

// The speakerphone that the last mode report was about.
struct WatchedDevice {
    int32_t mode = DEVICE_MODE_ABSENT;
    std::string node;
    std::string path;
};

// Reports each change of the speakerphone's mode. Wakes on the platform's announcements
// of HID nodes coming and going and reads each new node's IDs from its properties, so
// that no node of another device is ever opened; where no monitor can be made it looks
// again every 200 ms. Reports keep their rules either way: changes only, and absent
// between the two modes (and between two speakerphones).
//
// It never goes stale: a node whose name another device took over (a restart quicker than
// a poll) is looked at afresh, one that failed in passing is tried again, and when the
// platform lost announcements every node is looked at again. A stop request that cannot
// be posted as a message still wakes the thread.
class CDeviceWatcher : public Thread {
public:
    CDeviceWatcher();
    ~CDeviceWatcher() override;

    int32_t Run() override;
    void RequestStop() override;

    // Shorter intervals for tests; the products keep WATCH_INTERVAL_MS.
    void SetIntervalForTesting(uint32_t ms) { m_intervalMs = ms; }

    // Stops the thread; the device then reads absent and no callback is set.
    void StopWatching();

    // Only the speakerphone at this physical path counts from now on; empty: any, the
    // first in normal mode, else the first in update mode. Safe from any thread.
    void FollowPath(const std::string& path);
    std::string FollowedPath() const;
    // The speakerphone of the last report; mode 0 and no node while absent.
    WatchedDevice ReportedDevice() const;
    // True while the reported mode is absent but a speakerphone is there (at the followed
    // path) that this user may not open.
    bool NoPermission() const { return m_noPermission.load(); }
    // Whether the running thread waits on the platform's announcements (else it polls).
    bool EventDriven() const { return m_eventDriven.load(); }

    // Set while the thread is not running; atomic because a thread that outlived
    // a timed-out Stop may still read them while the owner clears them.
    std::atomic<DeviceModeCallback> m_callback{nullptr};
    std::atomic<intptr_t> m_callbackUser{0};
    std::atomic<DeviceAccessCallback> m_accessCallback{nullptr};
    std::atomic<intptr_t> m_accessCallbackUser{0};

private:
    // One node as last examined; touched by the watcher thread only.
    struct Tracked {
        SpeakerphoneNode info;
        NodeKind kind = NodeKind::Other;
        uint32_t seenTick = 0;       // when it appeared, or when the watcher started
        bool pending = false;        // refused inside its window, or unusable: tried again
        uint32_t retryTick = 0;      // the next try while pending
        uint32_t retryDelayMs = 0;   // the wait before it, while unusable
        bool accessWatched = false;  // the monitor tells of changes of its access
    };
    // What the nodes amount to now.
    struct Choice {
        int32_t mode = DEVICE_MODE_ABSENT;
        std::string node;
        std::string path;
        bool noPermission = false;  // a refused speakerphone past its window
        bool pending = false;       // a refused speakerphone inside its window
    };

    bool TakeMessages();
    void Rescan(uint32_t now);
    // Every node looked at afresh.
    void RescanAll(uint32_t now);
    // Whether the node's properties name another device than when it was examined.
    bool TakenOver(const std::string& node, const Tracked& tracked) const;
    void Examine(const std::string& node, Tracked& tracked, uint32_t now);
    void Forget(const std::string& node);
    void TakeMonitorEvents(uint32_t now);
    void RetryPending(uint32_t now, bool unwatchedToo);
    bool NeedsPolling() const;
    int32_t NextWaitMs(uint32_t now) const;
    Choice Evaluate() const;
    void Report(uint32_t now);
    void SetReported(const WatchedDevice& device);

    uint32_t m_intervalMs = WATCH_INTERVAL_MS;
    std::atomic<bool> m_noPermission{false};
    std::atomic<bool> m_eventDriven{false};

    mutable std::mutex m_stateLock;  // guards the two below
    std::string m_followed;
    WatchedDevice m_reported;

    // Wakes the thread from its wait: every post to its queue, and a stop request.
    WakeSignal m_wake;

    // The watcher thread's own.
    HidBackend* m_backend = nullptr;
    std::unique_ptr<HidMonitor> m_monitor;
    std::map<std::string, Tracked> m_nodes;
    std::vector<std::string> m_order;  // the nodes in enumeration order
    std::string m_examinedFor;         // the followed path the nodes were examined for
    bool m_looked = false;             // the nodes have been enumerated once
    bool m_reportedOnce = false;
    bool m_holding = false;  // absent was reported for a change between modes
    uint32_t m_holdUntil = 0;
    uint32_t m_nextPoll = 0;
};

}  // namespace orvane
