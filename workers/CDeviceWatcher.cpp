#include "workers/CDeviceWatcher.h"

#include "workers/DeviceProbe.h"

namespace orvane {

std::atomic<int32_t> g_deviceMode{DEVICE_MODE_UNKNOWN};

CDeviceWatcher::CDeviceWatcher() { g_deviceMode.store(DEVICE_MODE_UNKNOWN); }

CDeviceWatcher::~CDeviceWatcher() {
    StopWatching();
    WaitUntilEnded();
}

void CDeviceWatcher::StopWatching() {
    Stop(THREAD_STOP_TIMEOUT_MS);
    g_deviceMode.store(DEVICE_MODE_ABSENT);
    m_callback = nullptr;
    m_callbackUser = 0;
}

void CDeviceWatcher::RequestStop() {
    if (IsStarted() && PostToThread(WM_QUIT, 0, 0)) return;
    m_running.store(0);
}

int32_t CDeviceWatcher::Run() {
    for (;;) {
        Message message;
        const bool gotMessage = Queue().Wait(message, static_cast<int32_t>(m_intervalMs));
        const bool ending = m_running.load() == 0;
        if (!gotMessage) {
            Poll();
        } else {
            do {
                if (message.message == WM_QUIT) {
                    m_running.store(0);
                    return 0;
                }
            } while (Queue().Peek(message));
        }
        if (ending) return 0;
    }
}

void CDeviceWatcher::Poll() {
    int32_t mode = ProbeDevice().mode;
    const int32_t current = g_deviceMode.load();
    if (mode == current) return;
    // A change between the two modes always passes through absent.
    if (current == DEVICE_MODE_NORMAL || current == DEVICE_MODE_UPDATE) mode = DEVICE_MODE_ABSENT;
    g_deviceMode.store(mode);
    if (DeviceModeCallback callback = m_callback.load()) callback(mode, m_callbackUser.load());
}

}  // namespace orvane
