#pragma once
#include <atomic>
#include <cstdint>

#include "workers/Thread.h"

namespace orvane {

constexpr int32_t DEVICE_MODE_UNKNOWN = -1;
constexpr int32_t DEVICE_MODE_ABSENT = 0;
constexpr int32_t DEVICE_MODE_NORMAL = 1;
constexpr int32_t DEVICE_MODE_UPDATE = 2;

constexpr uint32_t WATCH_INTERVAL_MS = 200;

constexpr uint16_t VENDOR_ID = ORVANE12_VENDOR_ID;
constexpr uint16_t PRODUCT_ID_NORMAL = ORVANE12_PRODUCT_ID_NORMAL;
constexpr uint16_t PRODUCT_ID_UPDATE = ORVANE12_PRODUCT_ID_UPDATE;

// Written by the watcher thread, read by anyone without a lock.
extern std::atomic<int32_t> g_deviceMode;

using DeviceModeCallback = void (*)(int32_t mode, intptr_t user);

// Polls for the device every 200 ms and reports each change of its mode.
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

    // Set while the thread is not running; atomic because a thread that outlived
    // a timed-out Stop may still read them while the owner clears them.
    std::atomic<DeviceModeCallback> m_callback{nullptr};
    std::atomic<intptr_t> m_callbackUser{0};

private:
    void Poll();
    uint32_t m_intervalMs = WATCH_INTERVAL_MS;
};

}  // namespace orvane
