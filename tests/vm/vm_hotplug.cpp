// orvane12-vm-hotplug: run inside the real-kernel test's virtual machine. How long the
// device watcher takes, through the kernel's uevents and hidraw, to report the simulated
// speakerphone from its creation on uhid: when it appears, and when it restarts under the
// other product ID as the update's mode switch makes it do (gone, then created again in
// update mode). Of that, the kernel's own part is how long the hidraw node's "add" uevent
// takes to come after the creation. Prints the milliseconds of each, and their medians:
//   HOTPLUG runs=N appear-median-ms=A restart-median-ms=R kernel-median-ms=K
//           appear=a1,a2,... restart=r1,... kernel=k1,...
// (one line), or "RIG-FAILURE <why>" when the rig could not make the device or a report
// did not come.
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimUhidAdapter.h"
#include "workers/CDeviceWatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUNS = 15;
// A report that has not come after this long is not late but missing.
constexpr auto REPORT_WAIT = std::chrono::seconds(10);
// Gone for as long as the simulated speakerphone's restart takes by default.
constexpr auto RESTART_GAP = std::chrono::milliseconds(300);

// The watcher's reports, with the time each came.
class Reports {
public:
    static void OnMode(int32_t mode, intptr_t user) {
        auto* self = reinterpret_cast<Reports*>(user);
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(self->m_mutex);
            self->m_mode = mode;
            self->m_at = now;
        }
        self->m_cv.notify_all();
    }

    // Waits for a report of this mode; when it came, or nothing.
    bool WaitFor(int32_t mode, Clock::time_point& at) {
        std::unique_lock lock(m_mutex);
        const bool came = m_cv.wait_for(lock, REPORT_WAIT, [&] { return m_mode == mode; });
        at = m_at;
        return came;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int32_t m_mode = orvane::DEVICE_MODE_UNKNOWN;
    Clock::time_point m_at;
};

// When the kernel last announced a hidraw node: listens to its uevents, as the hidraw
// backend's monitor does, on a thread of its own.
class KernelAnnouncements {
public:
    KernelAnnouncements() {
        m_fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;  // the kernel's own events
        if (m_fd >= 0 &&
            bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) m_thread = std::thread([this] { Listen(); });
    }
    ~KernelAnnouncements() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) close(m_fd);
    }
    KernelAnnouncements(const KernelAnnouncements&) = delete;
    KernelAnnouncements& operator=(const KernelAnnouncements&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // The time of the last hidraw node's "add" event.
    Clock::time_point LastAdd() {
        std::lock_guard lock(m_mutex);
        return m_lastAdd;
    }

private:
    void Listen() {
        char message[8192];
        while (!m_stop.load()) {
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) continue;
            const ssize_t n = recv(m_fd, message, sizeof(message) - 1, 0);
            if (n <= 0) continue;
            const Clock::time_point now = Clock::now();
            message[n] = 0;
            // "add@/devices/.../hidraw/hidrawN", then NUL-separated KEY=VALUE lines.
            if (std::strncmp(message, "add@", 4) == 0 && std::strstr(message, "/hidraw/hidraw")) {
                std::lock_guard lock(m_mutex);
                m_lastAdd = now;
            }
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    Clock::time_point m_lastAdd;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Join(const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
        char item[32];
        std::snprintf(item, sizeof(item), "%s%.2f", text.empty() ? "" : ",", v);
        text += item;
    }
    return text;
}

int RigFailure(const std::string& why) {
    std::printf("RIG-FAILURE %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    using namespace orvane;
    KernelAnnouncements kernel;
    if (!kernel.Ok()) return RigFailure("cannot listen to the kernel's uevents");
    Reports reports;
    CDeviceWatcher watcher;
    watcher.m_callback = &Reports::OnMode;
    watcher.m_callbackUser = reinterpret_cast<intptr_t>(&reports);
    if (!watcher.Start("CDeviceWatcher", 0)) return RigFailure("the watcher did not start");
    Clock::time_point at;
    if (!reports.WaitFor(DEVICE_MODE_ABSENT, at)) return RigFailure("no first report");

    SimUhidAdapter::Options options;
    options.label = "hotplug";
    SimUhidAdapter device(nullptr, options);
    std::vector<double> appear;
    std::vector<double> restart;
    std::vector<double> announced;
    // The kernel's part of one appearance: its announcement came after the creation.
    auto kernelPart = [&](Clock::time_point created) {
        const Clock::time_point added = kernel.LastAdd();
        if (added >= created) announced.push_back(Ms(added - created));
    };
    for (int run = 0; run < RUNS; ++run) {
        Clock::time_point created = Clock::now();
        if (!device.Plug(PRODUCT_ID_NORMAL)) return RigFailure("uhid: " + device.Error());
        if (!reports.WaitFor(DEVICE_MODE_NORMAL, at)) return RigFailure("no report of mode 1");
        appear.push_back(Ms(at - created));
        kernelPart(created);

        device.Unplug();
        if (!reports.WaitFor(DEVICE_MODE_ABSENT, at)) return RigFailure("no report of mode 0");
        std::this_thread::sleep_for(RESTART_GAP);
        created = Clock::now();
        if (!device.Plug(PRODUCT_ID_UPDATE)) return RigFailure("uhid: " + device.Error());
        if (!reports.WaitFor(DEVICE_MODE_UPDATE, at)) return RigFailure("no report of mode 2");
        restart.push_back(Ms(at - created));
        kernelPart(created);

        device.Unplug();
        if (!reports.WaitFor(DEVICE_MODE_ABSENT, at)) return RigFailure("no report of mode 0");
    }
    watcher.StopWatching();
    if (announced.empty()) return RigFailure("the kernel announced no hidraw node");

    std::printf(
        "HOTPLUG runs=%d appear-median-ms=%.2f restart-median-ms=%.2f kernel-median-ms=%.2f "
        "appear=%s restart=%s kernel=%s\n",
        RUNS, Median(appear), Median(restart), Median(announced), Join(appear).c_str(),
        Join(restart).c_str(), Join(announced).c_str());
    return 0;
}
