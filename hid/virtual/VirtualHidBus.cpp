/*
 * Simulates a bus of HID devices in memory, with opens, reports, time-outs and change events. Plug
 * lists a new device; Open looks it up, asks it for a refusal and returns a handle, which
 * registers its own input ring with the device. Input reports are copied into the ring of each
 * open handle and read from there, while a write goes to the peer on the writer's own thread.
 * Plugs, unplugs and access changes pass through one shared event object into a queue per monitor.
 * Where locks nest, the device's mutex is taken before a ring's, and the event object's before a
 * monitor queue's.
 */
#include "hid/virtual/VirtualHidBus.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>

#include "hid/CHidDevice.h"
#include "platform/Tick.h"
#include "platform/WakeSignal.h"

namespace orvane {

namespace {
constexpr size_t MAX_REPORT_BYTES = MAX_REPORT_PAYLOAD + 1;
}

// The events of one monitor: queued by any thread, taken by the monitor's owner, who
// waits on the descriptor.
class VirtualMonitorQueue {
public:
    // Beyond limit events the rest is lost, and the loss is told.
    void Push(HidInterfaceEvent event, size_t limit) {
        std::lock_guard lock(m_mutex);
        // However many events are lost before the next Take, one flag stands for them all. The
        // signal below is also given on a loss, so the owner wakes to learn of it.
        if (m_events.size() >= limit) {
            m_overflowed = true;
        } else {
            m_events.push_back(std::move(event));
        }
        m_wake.Signal();
    }
    std::vector<HidInterfaceEvent> Take() {
        std::lock_guard lock(m_mutex);
        // Drained under the lock that guards the events: a Push comes either before, and its event
        // is taken here, or after, and its signal stays. Drained outside it, a signal could vanish
        // while its event stayed queued.
        m_wake.Drain();
        std::vector<HidInterfaceEvent> events(std::make_move_iterator(m_events.begin()),
                                              std::make_move_iterator(m_events.end()));
        m_events.clear();
        // The Overflow event comes last and has an empty path, since the loss belongs to no single
        // device.
        if (m_overflowed) events.push_back({HidInterfaceChange::Overflow, {}});
        m_overflowed = false;
        return events;
    }
    WaitHandle Handle() const { return m_wake.Handle(); }

private:
    std::mutex m_mutex;
    std::deque<HidInterfaceEvent> m_events;
    bool m_overflowed = false;
    WakeSignal m_wake;
};

// Shared by the bus and its devices, so that a device unplugged after its bus has gone
// still finds the (then empty) list of monitors.
class VirtualHidBusEvents {
public:
    void Publish(HidInterfaceChange change, const std::string& path) {
        std::lock_guard lock(m_mutex);
        // The list does not own the queues, so those of destroyed monitors are swept out here. One
        // may still go between this sweep and its turn in the loop, hence the test of lock().
        std::erase_if(m_monitors, [](const auto& m) { return m.expired(); });
        for (const auto& weak : m_monitors) {
            // Pushing with m_mutex held gives every monitor the events in the same order.
            if (auto queue = weak.lock()) queue->Push({change, path}, m_limit);
        }
    }
    void Add(const std::shared_ptr<VirtualMonitorQueue>& queue) {
        std::lock_guard lock(m_mutex);
        m_monitors.push_back(queue);
    }
    // Applies from the next Publish; events already queued beyond a lower limit stay.
    void SetLimit(size_t limit) {
        std::lock_guard lock(m_mutex);
        m_limit = limit;
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<VirtualMonitorQueue>> m_monitors;
    size_t m_limit = SIZE_MAX;
};

namespace {

class VirtualHidMonitor : public HidMonitor {
public:
    explicit VirtualHidMonitor(std::shared_ptr<VirtualMonitorQueue> queue)
        : m_queue(std::move(queue)) {}
    WaitHandle Handle() const override { return m_queue->Handle(); }
    std::vector<HidInterfaceEvent> TakeEvents() override { return m_queue->Take(); }
    // Every change of access is told anyway.
    bool WatchAccess(const std::string& path) override { return true; }
    void UnwatchAccess(const std::string& path) override {}

private:
    const std::shared_ptr<VirtualMonitorQueue> m_queue;
};

}  // namespace

// Input reports of one open handle: a fixed ring, so nothing is allocated per report.
class VirtualHidHandleQueue {
public:
    // All slots are allocated here, each large enough for the longest report.
    explicit VirtualHidHandleQueue(size_t limit)
        : m_limit(limit), m_storage(limit * MAX_REPORT_BYTES), m_lengths(limit) {}

    void Push(const uint8_t* report, size_t length) {
        {
            std::lock_guard lock(m_mutex);
            // When the ring is full the new report is dropped and the older ones stay.
            if (m_count == m_limit) return;
            // With 4 slots, the head at 3 and 2 reports queued, the next one goes into slot (3 +
            // 2) % 4 = 1.
            const size_t slot = (m_head + m_count) % m_limit;
            // A longer report is cut, so that the copy stays inside its slot.
            length = std::min(length, MAX_REPORT_BYTES);
            std::memcpy(&m_storage[slot * MAX_REPORT_BYTES], report, length);
            m_lengths[slot] = length;
            ++m_count;
        }
        m_cv.notify_all();
    }

    void Wake(bool abort) {
        {
            // The lock is taken even when there is no flag to set: a reader that has just seen the
            // device plugged, but does not sleep yet, would otherwise miss the notification.
            std::lock_guard lock(m_mutex);
            if (abort) m_aborted = true;
        }
        m_cv.notify_all();
    }

    HidReadStatus Pop(uint8_t* buffer, size_t length, int32_t timeoutMs,
                      const std::atomic<bool>& plugged) {
        std::unique_lock lock(m_mutex);
        auto ready = [&] { return m_aborted || m_count > 0 || !plugged.load(); };
        if (timeoutMs < 0) {
            m_cv.wait(lock, ready);
        } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return HidReadStatus::Timeout;
        }
        // An abort wins over queued reports. An unplug does not: reads go on until the ring is
        // empty, and only then fail.
        if (m_aborted || m_count == 0) return HidReadStatus::Failed;
        // What does not fit in buffer is lost, because the slot is freed all the same. After a
        // shorter report the rest of buffer stays as it was.
        const size_t n = std::min(length, m_lengths[m_head]);
        std::memcpy(buffer, &m_storage[m_head * MAX_REPORT_BYTES], n);
        m_head = (m_head + 1) % m_limit;
        --m_count;
        return HidReadStatus::Ok;
    }

private:
    const size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_storage;
    std::vector<size_t> m_lengths;
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_aborted = false;
};

class VirtualHidHandle : public HidHandle {
public:
    // A queue limit of 0 counts as 1, since a ring without slots would drop every report. m_device
    // is declared before m_queue because the ring's size is read from it.
    explicit VirtualHidHandle(std::shared_ptr<VirtualHidDevice> device)
        : m_device(std::move(device)), m_queue(std::max<size_t>(m_device->m_inputQueueLimit, 1)) {
        m_device->Register(&m_queue);
    }
    // Unregister waits for a SendInputReport in progress, so the device no longer uses the ring
    // when it is destroyed.
    ~VirtualHidHandle() override { m_device->Unregister(&m_queue); }

    bool Query(HidInterfaceInfo& info) override {
        const VirtualHidDeviceConfig& c = m_device->Config();
        if (c.queryFails || !m_device->IsPlugged()) return false;
        info.vendorId = c.vendorId;
        info.productId = c.productId;
        info.versionNumber = c.versionNumber;
        info.inputReportByteLength = c.inputReportByteLength;
        info.outputReportByteLength = c.outputReportByteLength;
        info.outputReportId = c.outputReportId;
        info.location = c.phys;
        return true;
    }

    HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs) override {
        return m_queue.Pop(buf, len, timeoutMs, m_device->m_plugged);
    }

    bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs) override {
        return m_device->Write(buf, len, timeoutMs);
    }

    // The flag is never cleared, so later reads of this handle fail too. Other handles on the
    // device, and a stalled write, are not woken.
    void Abort() override { m_queue.Wake(true); }
    bool Gone() const override { return !m_device->IsPlugged(); }

private:
    std::shared_ptr<VirtualHidDevice> m_device;
    VirtualHidHandleQueue m_queue;
};

VirtualHidDevice::VirtualHidDevice(const VirtualHidDeviceConfig& config,
                                   std::shared_ptr<VirtualHidPeer> peer, std::string path,
                                   std::string identity, size_t inputQueueLimit,
                                   std::shared_ptr<VirtualHidBusEvents> events)
    : m_config(config),
      m_peer(std::move(peer)),
      m_path(std::move(path)),
      m_identity(std::move(identity)),
      m_passingFailures(config.passingOpenFailures),
      m_inputQueueLimit(inputQueueLimit),
      m_events(std::move(events)),
      m_pluggedTick(GetTickCount32()),
      m_openError(config.openError) {}

// A failed exchange reloads left, so opens on several threads each take a failure of their own and
// the count cannot drop below 0. Starting from 2, two calls return true and the third false.
bool VirtualHidDevice::TakePassingFailure() {
    uint32_t left = m_passingFailures.load();
    while (left > 0 && !m_passingFailures.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

HidOpenError VirtualHidDevice::OpenError() const {
    // The delay comes first: SetOpenError(None) does not shorten it.
    if (TicksSince(m_pluggedTick, GetTickCount32()) < m_config.accessDelayMs) {
        return HidOpenError::AccessDenied;
    }
    return m_openError.load();
}

void VirtualHidDevice::SendInputReport(const uint8_t* report, size_t length) {
    if (!m_plugged.load()) return;
    // Held over the whole loop, so no ring goes away meanwhile and reports sent by several threads
    // reach every handle in the same order.
    std::lock_guard lock(m_mutex);
    for (VirtualHidHandleQueue* queue : m_queues) queue->Push(report, length);
}

void VirtualHidDevice::Unplug() {
    {
        std::lock_guard lock(m_mutex);
        // Only the call that clears the flag goes on, so Removed is published once. The flag
        // changes before the wake-ups, because the waiting reads and writes test it again.
        if (!m_plugged.exchange(false)) return;
        for (VirtualHidHandleQueue* queue : m_queues) queue->Wake(false);
        m_stallCv.notify_all();
    }
    // Published without m_mutex and after the flag is cleared: whoever enumerates on this event no
    // longer finds the device.
    if (m_events) m_events->Publish(HidInterfaceChange::Removed, m_path);
}

void VirtualHidDevice::SetOpenError(HidOpenError error) {
    // Stored before the event, so that an open made in answer to it meets the new setting.
    m_openError.store(error);
    if (m_events && m_plugged.load()) m_events->Publish(HidInterfaceChange::AccessChanged, m_path);
}

void VirtualHidDevice::SetWriteStall(bool stalled) {
    {
        std::lock_guard lock(m_mutex);
        m_writeStall = stalled;
    }
    m_stallCv.notify_all();
}

int VirtualHidDevice::OpenHandles() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queues.size());
}

void VirtualHidDevice::Register(VirtualHidHandleQueue* queue) {
    std::lock_guard lock(m_mutex);
    m_queues.push_back(queue);
    // Counts successful opens, as only a constructed handle registers; Unregister does not lower
    // it.
    m_totalOpens.fetch_add(1);
}

void VirtualHidDevice::Unregister(VirtualHidHandleQueue* queue) {
    std::lock_guard lock(m_mutex);
    std::erase(m_queues, queue);
}

bool VirtualHidDevice::Write(const uint8_t* report, size_t length, int32_t timeoutMs) {
    {
        std::unique_lock lock(m_mutex);
        // An unplug ends the wait as well, so the flag is tested again below to tell the two cases
        // apart.
        auto writable = [this] { return !m_writeStall || !m_plugged.load(); };
        if (timeoutMs < 0) {
            m_stallCv.wait(lock, writable);
        } else if (!m_stallCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), writable)) {
            return false;
        }
        if (!m_plugged.load()) return false;
    }
    // Called without m_mutex, so the peer may answer with SendInputReport, which takes that mutex,
    // from inside OnOutputReport. Without a peer the report is dropped and the write succeeds.
    return m_peer ? m_peer->OnOutputReport(report, length) : true;
}

namespace {
std::atomic<uint64_t> g_buses{0};
}

// The process ID separates buses of different processes, the counter those of one process: the
// first bus of process 4321 gets "virtual-bus.4321.1".
VirtualHidBus::VirtualHidBus()
    : m_events(std::make_shared<VirtualHidBusEvents>()),
      m_lockScope("virtual-bus." + std::to_string(getpid()) + "." +
                  std::to_string(g_buses.fetch_add(1) + 1)) {}

// Takes m_mutex, so Plug calls it before locking.
std::string VirtualHidBus::NewPhys() {
    std::lock_guard lock(m_mutex);
    return "virtual-" + std::to_string(m_nextPort++) + "/input0";
}

void VirtualHidBus::SetReuseNodeNames(bool reuse) {
    std::lock_guard lock(m_mutex);
    m_reuseNodeNames = reuse;
}

void VirtualHidBus::SetMonitorQueueLimit(size_t limit) { m_events->SetLimit(limit); }

std::string VirtualHidBus::NextNodeName() {
    if (!m_reuseNodeNames) return "virtual/" + std::to_string(m_nextSerial++);
    // With virtual/1 and virtual/3 in the list, the next device becomes virtual/2.
    for (uint64_t number = 1;; ++number) {
        std::string name = "virtual/" + std::to_string(number);
        const bool taken = std::any_of(m_devices.begin(), m_devices.end(),
                                       [&](const auto& d) { return d->Path() == name; });
        if (!taken) return name;
    }
}

std::shared_ptr<VirtualHidDevice> VirtualHidBus::Plug(const VirtualHidDeviceConfig& config,
                                                      std::shared_ptr<VirtualHidPeer> peer,
                                                      bool atFront) {
    VirtualHidDeviceConfig withPhys = config;
    if (withPhys.phys.empty()) withPhys.phys = NewPhys();
    std::shared_ptr<VirtualHidDevice> device;
    {
        std::lock_guard lock(m_mutex);
        // Unplugged devices leave the list before the name is chosen, which frees theirs for
        // reuse. Handles still open keep their device alive.
        std::erase_if(m_devices, [](const auto& d) { return !d->IsPlugged(); });
        // The plug count in the identity rises each time, so a device that comes back under an old
        // node name still has a new identity.
        device = std::make_shared<VirtualHidDevice>(
            withPhys, std::move(peer), NextNodeName(),
            m_lockScope + "/device-" + std::to_string(++m_plugs), m_inputQueueLimit, m_events);
        if (atFront) {
            m_devices.insert(m_devices.begin(), device);
        } else {
            m_devices.push_back(device);
        }
    }
    // Published once the device is listed and the mutex released, so whoever reacts to Added can
    // find it.
    m_events->Publish(HidInterfaceChange::Added, device->Path());
    return device;
}

std::vector<std::string> VirtualHidBus::Enumerate() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto& device : m_devices) {
        // Unplugged devices stay in the list until the next Plug and are skipped here.
        if (device->IsPlugged()) paths.push_back(device->Path());
    }
    return paths;
}

std::shared_ptr<VirtualHidDevice> VirtualHidBus::Find(const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices) {
        if (device->Path() == path && device->IsPlugged()) return device;
    }
    return nullptr;
}

std::unique_ptr<HidHandle> VirtualHidBus::Open(const std::string& path, HidOpenError& error) {
    std::shared_ptr<VirtualHidDevice> device = Find(path);
    if (!device) {
        error = HidOpenError::Gone;
        return nullptr;
    }
    // Asked before the passing failures, so a refused open does not use one up.
    if (const HidOpenError refusal = device->OpenError(); refusal != HidOpenError::None) {
        error = refusal;
        return nullptr;
    }
    if (device->TakePassingFailure()) {
        error = HidOpenError::Other;
        return nullptr;
    }
    error = HidOpenError::None;
    return std::make_unique<VirtualHidHandle>(std::move(device));
}

// Needs no open, so neither the access delay nor an open error stands in its way.
bool VirtualHidBus::InterfaceProperties(const std::string& path,
                                        HidInterfaceProperties& properties) {
    std::shared_ptr<VirtualHidDevice> device = Find(path);
    if (!device || device->Config().noProperties) return false;
    properties.vendorId = device->Config().vendorId;
    properties.productId = device->Config().productId;
    properties.location = device->Phys();
    properties.device = device->Identity();
    return true;
}

std::unique_ptr<HidMonitor> VirtualHidBus::CreateMonitor() {
    auto queue = std::make_shared<VirtualMonitorQueue>();
    // Without a descriptor to wait on, the owner could not learn of events.
    if (queue->Handle() == NO_WAIT_HANDLE) return nullptr;
    // Only changes from here on are told. An owner who creates the monitor first and enumerates
    // afterwards misses no device plugged in between.
    m_events->Add(queue);
    return std::make_unique<VirtualHidMonitor>(std::move(queue));
}

}  // namespace orvane
