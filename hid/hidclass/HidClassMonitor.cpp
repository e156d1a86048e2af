/*
 * Turns Windows device notifications into a queue of HidInterfaceEvent. Start runs a thread that
 * creates a message-only window, registers it for HID interfaces and pumps its messages.
 * WindowProc hands device changes to OnDeviceChange, which queues an event and signals m_wake; the
 * owner waits on Handle and collects with TakeEvents. To stop, WM_CLOSE is posted, which leads
 * through DestroyWindow and WM_DESTROY to the quit message that ends the pump, and the thread is
 * then joined.
 */
#include "hid/hidclass/HidClassMonitor.h"

#include <windows.h>
// After windows.h, which they need; the HID interface class's GUID defined in this file.
#include <dbt.h>
#include <initguid.h>
// After initguid.h.
#include <hidclass.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/Event.h"
#include "platform/WakeSignal.h"
#include "platform/win32/WideText.h"

namespace orvane {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"orvane12-hid-monitor";

class HidClassMonitor : public HidMonitor {
public:
    ~HidClassMonitor() override {
        if (m_thread.joinable()) {
            // Posted rather than called directly, because only the thread that created a window
            // may destroy it.
            PostMessageW(m_window, WM_CLOSE, 0, 0);
            m_thread.join();
        }
    }

    // Starts the window's thread; false when the window or the registration failed.
    bool Start() {
        if (!m_wake.Valid()) return false;
        Event started;
        bool ok = false;
        // Window creation and pumping share this thread because Windows delivers a window's
        // messages to the thread that created it.
        m_thread = std::thread([this, &started, &ok] {
            ok = CreateWindowAndRegister();
            started.Set();  // `started` and `ok` live on Start's stack: not touched after this
            if (m_window != nullptr) Pump();
        });
        // Waits without limit, so the thread has finished with the two locals, and m_window is
        // set, before Start goes on.
        started.Wait(-1);
        if (!ok && m_thread.joinable()) {
            // When only the registration failed, the window exists and the thread is already in
            // Pump or about to enter it, so it needs WM_CLOSE before the join can return. Without
            // a window the thread ends by itself.
            if (m_window != nullptr) PostMessageW(m_window, WM_CLOSE, 0, 0);
            m_thread.join();
        }
        return ok;
    }

    WaitHandle Handle() const override { return m_wake.Handle(); }

    std::vector<HidInterfaceEvent> TakeEvents() override {
        std::lock_guard lock(m_mutex);
        // Drained under the same lock that OnDeviceChange holds while it queues and signals. An
        // event is therefore either in this batch or signals again afterwards; draining outside
        // the lock could swallow the signal of an event left in the queue.
        m_wake.Drain();
        std::vector<HidInterfaceEvent> events(m_events.begin(), m_events.end());
        m_events.clear();
        return events;
    }

    bool WatchAccess(const std::string&) override { return false; }
    void UnwatchAccess(const std::string&) override {}

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // WM_NCCREATE carries the pointer given to CreateWindowExW. It is stored in the window so
        // that later messages find their monitor; messages that come before it see null and get
        // the default handling.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<HidClassMonitor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_DEVICECHANGE) {
            self->OnDeviceChange(wparam, lparam);
            return TRUE;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    bool CreateWindowAndRegister() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = WINDOW_CLASS;
        // Registered once per process; a second monitor finds it there.
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return false;
        }
        // HWND_MESSAGE makes the window message-only: it is not shown and gets no broadcasts, so
        // device changes reach it through the registration below.
        m_window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, this);
        if (m_window == nullptr) return false;
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = GUID_DEVINTERFACE_HID;
        m_notification =
            RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        return m_notification != nullptr;
    }

    void Pump() {
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 on an error; testing for more than 0
        // ends the loop on both.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (m_notification != nullptr) UnregisterDeviceNotification(m_notification);
    }

    // Runs on the window's thread, from WindowProc. Other changes and other device types are
    // dropped before data is read as an interface broadcast, since only that type has this layout.
    void OnDeviceChange(WPARAM change, LPARAM data) {
        if (change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) return;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
        if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        HidInterfaceEvent event;
        event.change =
            change == DBT_DEVICEARRIVAL ? HidInterfaceChange::Added : HidInterfaceChange::Removed;
        // The broadcast belongs to the system and lasts only for this message, so the event keeps
        // a converted copy of the name.
        event.path = Narrow(device->dbcc_name);
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_wake.Signal();
    }

    std::thread m_thread;
    HWND m_window = nullptr;              // the window thread's, set before Start returns
    HDEVNOTIFY m_notification = nullptr;  // the window thread's
    std::mutex m_mutex;                   // guards m_events
    std::deque<HidInterfaceEvent> m_events;
    WakeSignal m_wake;
};

}  // namespace

std::unique_ptr<HidMonitor> CreateHidClassMonitor() {
    auto monitor = std::make_unique<HidClassMonitor>();
    // Start has already joined its thread when it fails, so the monitor can be dropped at once.
    if (!monitor->Start()) return nullptr;
    return monitor;
}

}  // namespace orvane
