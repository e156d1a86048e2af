/*
 * Opens and closes the link to the speakerphone and carries engine and watcher events to windows
 * as posted messages. OpenDeviceConnection goes through AttachEngine, which builds an engine,
 * opens the device, takes the lock, starts the reader and hands the engine to the front end;
 * ReadDeviceVersions then runs one command per component slot. The lock comes before the reader
 * and the first request, and closing lets it go unless m_keepLock is set. The main window and the
 * wait cursor hook are process-wide atomics, shared by all connections.
 */
#include "workers/DeviceConnection.h"

#include <memory>

#include "hid/HidBackend.h"
#include "protocol/CommandParams.h"
#include "protocol/ProtocolEngine.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"

namespace orvane {

namespace {
constexpr int32_t COMMAND_COMPONENT_VERSION = 11;
const char* const FAILED_VERSION = "---";

std::atomic<MessageTarget*> g_mainWindow{nullptr};
std::atomic<void (*)(bool)> g_waitCursorHook{nullptr};

// The wait cursor for as long as the blocking work of one call takes.
class WaitCursor {
public:
    WaitCursor() { Show(true); }
    ~WaitCursor() { Show(false); }

private:
    static void Show(bool busy) {
        if (auto hook = g_waitCursorHook.load()) hook(busy);
    }
};
}  // namespace

DeviceConnection::DeviceConnection(CDeviceCommApp& commApp, CDeviceWatcher& watcher)
    : m_commApp(commApp), m_watcher(&watcher) {}

DeviceConnection::DeviceConnection(CDeviceCommApp& commApp)
    : m_commApp(commApp), m_watcher(nullptr) {}

void DeviceConnection::SetMainWindow(MessageTarget* target) { g_mainWindow.store(target); }

void DeviceConnection::SetWaitCursorHook(void (*hook)(bool busy)) { g_waitCursorHook.store(hook); }

void DeviceConnection::PostDeviceNotification(int32_t kind, int32_t value) {
    // Loaded once into a local, so a null stored by SetMainWindow between the test and the call
    // does no harm.
    if (MessageTarget* window = g_mainWindow.load())
        window->Post(WM_APP_DEVICE_NOTIFY, kind, value);
}

void DeviceConnection::ModeCallback(int32_t mode, intptr_t user) {
    // user is the MessageTarget pointer that StartDeviceWatcher stored as an integer; with a null
    // one the report is dropped.
    if (auto* target = reinterpret_cast<MessageTarget*>(user)) {
        target->Post(WM_APP_DEVICE_MODE, mode, 0);
    }
}

void DeviceConnection::AccessCallback(int32_t noPermission, intptr_t user) {
    if (auto* target = reinterpret_cast<MessageTarget*>(user)) {
        target->Post(WM_APP_DEVICE_ACCESS, noPermission, 0);
    }
}

std::string DeviceConnection::VersionTextFromDevice(const uint8_t* text16) {
    // At most the first four characters count.
    std::string text;
    // The zero test comes first, so a shorter text ends at its terminator and nothing behind it is
    // read.
    for (size_t i = 0; i < 4 && text16[i] != 0; ++i) text.push_back(static_cast<char>(text16[i]));
    // At least one character stays: "0012" becomes "12" and "0000" becomes "0", while "0.12" keeps
    // its zero because no digit follows it.
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (text.size() >= 2 && text[0] == '0' && isDigit(text[1])) text.erase(0, 1);
    return text;
}

bool DeviceConnection::OpenDeviceConnection(int32_t mode, const std::string& path) {
    // Declared first, so that its destructor also ends the busy indicator on the failed return.
    WaitCursor waitCursor;
    if (!AttachEngine(mode, path)) return false;
    // A version that cannot be read does not fail the open; its slot shows FAILED_VERSION instead.
    ReadDeviceVersions();
    return true;
}

std::string DeviceConnection::LockKey(const std::string& path, const std::string& node) {
    const std::string scope = CurrentHidBackend().LockScope();
    // The "node:" prefix keeps a node name apart from a physical path. With scope "s" and path
    // "1-2" the key is "s/1-2"; with neither, node "/dev/hidraw3" gives "node:/dev/hidraw3".
    const std::string device = path.empty() ? "node:" + node : path;
    return scope.empty() ? device : scope + "/" + device;
}

bool DeviceConnection::TakeLock(const std::string& key, int node) {
    // What an earlier attempt left is cleared first, so that the busy state, its holder and the
    // lock error tell of this attempt alone.
    m_busy = false;
    m_busyHolder = {};
    m_lockError.clear();
    switch (m_lock.TryAcquire(key, node)) {
        case DeviceLock::Status::Acquired:
            return true;
        case DeviceLock::Status::Held:
            m_busy = true;
            m_busyHolder = m_lock.Holder();
            return false;
        case DeviceLock::Status::Failed:
            // No lock can be had here at all: the versions may still be read, and the owner
            // says so, but an update never goes on without it (nor starts: UpdateSession).
            m_lockError = m_lock.Error();
            return !m_keepLock;
    }
    return true;
}

void DeviceConnection::KeepLockAcrossClose(bool keep) {
    m_keepLock = keep;
    // With an engine still attached the lock stays; CloseDeviceConnection then finds the flag
    // cleared and releases it.
    if (!keep && !m_commApp.HasEngine()) m_lock.Release();
}

bool DeviceConnection::AttachEngine(int32_t mode, const std::string& path) {
    m_busy = false;
    {
        // Held from the engine check to the hand-over, so that no other holder of this lock can
        // attach an engine in between.
        auto lock = m_commApp.Lock();
        if (m_commApp.HasEngine()) return false;

        auto engine = std::make_unique<ProtocolEngine>();
        // Set before the device is opened and the reader started, so it is in place for whatever
        // the engine reports from then on.
        engine->m_notifyCallback.store(&DeviceConnection::PostDeviceNotification);
        uint16_t productId = 0;
        if (mode == DEVICE_MODE_NORMAL) {
            productId = PRODUCT_ID_NORMAL;
        } else if (mode == DEVICE_MODE_UPDATE) {
            productId = PRODUCT_ID_UPDATE;
        } else {
            engine->Shutdown();
            return false;
        }
        engine->m_inputPayloadLength = REPORT_PAYLOAD_BYTES;
        engine->m_outputPayloadLength = REPORT_PAYLOAD_BYTES;
        const bool opened =
            path.empty()
                ? engine->m_hid.OpenDevice(VENDOR_ID, productId, REPORT_PAYLOAD_BYTES,
                                           REPORT_PAYLOAD_BYTES, 0) != nullptr
                : engine->m_hid.OpenDeviceAtPath(VENDOR_ID, productId, REPORT_PAYLOAD_BYTES,
                                                 REPORT_PAYLOAD_BYTES, path) != nullptr;
        // Opening sends nothing; the first request waits for the lock. Its key is the
        // opened interface's own path, which the restart in the other mode keeps.
        // Another program holding the interface for itself alone is in the way as one
        // holding its lock is; the platform does not say which.
        if (!opened && engine->m_hid.LastOpenError() == HidOpenError::Busy) {
            m_busy = true;
            m_busyHolder = {};
        }
        // The tests below run in order: record is used only once the open has succeeded, and the
        // reader starts only after TakeLock has agreed.
        const HidDeviceRecord* record = engine->m_hid.Record();
        if (!opened ||
            !TakeLock(LockKey(record->path, record->interfacePath),
                      record->handle->LockDescriptor()) ||
            !engine->StartReader()) {
            // The engine is shut down before the lock goes, so the lock covers its whole use of
            // the device. A kept lock survives even this failure, so a further attempt during an
            // update still holds it.
            engine->Shutdown();
            if (!m_keepLock) m_lock.Release();
            return false;
        }
        // Path and node are copied while the engine is still owned here, before the hand-over on
        // the last line of this block.
        m_connectedPath = engine->m_hid.Record()->path;
        m_connectedNode = engine->m_hid.Record()->interfacePath;
        m_commApp.AttachEngine(engine);
    }
    m_commApp.SetReady(1, mode);
    return true;
}

void DeviceConnection::ReadDeviceVersions() {
    for (size_t slot = 0; slot < VERSION_SELECTORS.size(); ++slot) {
        // Taken anew for each slot: selector, command and reply stay together under one guard,
        // while other users of the front end may get in between two slots.
        auto lock = m_commApp.Lock();
        CommandParams& params = m_commApp.Params();
        params.SetU32(PARAM_VERSION_SELECTOR, VERSION_SELECTORS[slot]);
        // Clears the text field up to and including its terminator, so that no reply of the slot
        // before can be read as this one's.
        params.Fill(PARAM_VERSION_TEXT, 0, PARAM_VERSION_TERMINATOR + 1 - PARAM_VERSION_TEXT);
        if (m_commApp.Execute(COMMAND_COMPONENT_VERSION) == 0) {
            uint8_t text[PARAM_VERSION_TEXT_SIZE + 1] = {};
            params.CopyOut(PARAM_VERSION_TEXT, text, PARAM_VERSION_TEXT_SIZE);
            m_deviceVersions[slot] = VersionTextFromDevice(text);
        } else {
            m_deviceVersions[slot] = FAILED_VERSION;
        }
    }
}

void DeviceConnection::CloseDeviceConnection() {
    m_commApp.SetReady(0);
    m_commApp.Close();
    for (std::string& version : m_deviceVersions) version.clear();
    m_connectedPath.clear();
    m_connectedNode.clear();
    m_busy = false;
    // Released only after the front end has closed, so that another program cannot take the lock
    // while this connection is still in use.
    if (!m_keepLock) m_lock.Release();
}

bool DeviceConnection::StartDeviceWatcher(MessageTarget* modeTarget) {
    if (m_watcher == nullptr || m_watcher->IsStarted()) return false;
    CDeviceWatcher& watcher = *m_watcher;
    // Both callbacks and their target are set before Start, because the watcher may report as soon
    // as it runs.
    watcher.m_callback = &DeviceConnection::ModeCallback;
    watcher.m_callbackUser = reinterpret_cast<intptr_t>(modeTarget);
    watcher.m_accessCallback = &DeviceConnection::AccessCallback;
    watcher.m_accessCallbackUser = reinterpret_cast<intptr_t>(modeTarget);
    // Forgets the mode of an earlier watch, so that it is not taken for the current one.
    g_deviceMode.store(DEVICE_MODE_UNKNOWN);
    if (watcher.Start("CDeviceWatcher", 0)) return true;
    watcher.StopWatching();
    return false;
}

}  // namespace orvane
