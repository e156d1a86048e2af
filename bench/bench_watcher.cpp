// How quickly the device watcher tells of a speakerphone that appears, and how often its
// thread wakes while nothing happens. The watcher runs with the products' timings on the
// in-process virtual bus, which announces its nodes as the kernel's uevents announce
// hidraw nodes, through the same code.
//
//   hotplug_latency_ms: from the node's appearance to the watcher's report of it (the
//       node's properties read, the node opened and looked at), the median of repeated
//       plugs, with their spread. Goal: under 20. The same through the real kernel, from
//       the device's creation on uhid, is measured by the real-kernel test (tests/vm).
//   watcher_idle_wakeups_per_s: the watcher thread's context switches per second over
//       quiet spells with a speakerphone connected and reported, the median of the
//       spells. Goal: under 1.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchRuns.h"
#include "hid/virtual/VirtualHidBus.h"
#include "workers/CDeviceWatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PLUGS = 41;
constexpr int IDLE_SPELLS = 5;
constexpr int IDLE_SPELL_SECONDS = 2;

// The reports, with the time each came.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int32_t> modes;
    Clock::time_point last;

    static void OnMode(int32_t mode, intptr_t user) {
        auto* self = reinterpret_cast<Reports*>(user);
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(self->mutex);
            self->modes.push_back(mode);
            self->last = now;
        }
        self->cv.notify_all();
    }

    // Waits for the report with this mode; its time, or nothing after 5 s.
    bool WaitFor(int32_t mode, Clock::time_point& at) {
        std::unique_lock lock(mutex);
        const bool came = cv.wait_for(lock, std::chrono::seconds(5),
                                      [&] { return !modes.empty() && modes.back() == mode; });
        at = last;
        return came;
    }
};

// Voluntary and involuntary context switches of the thread with that name, or -1.
long long ContextSwitches(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    long long switches = -1;
    while (dirent* entry = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task + "/status");
        switches = 0;
        for (std::string line; std::getline(status, line);) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches") {
                switches += std::stoll(line.substr(colon + 1));
            }
        }
    }
    closedir(dir);
    return switches;
}

}  // namespace

int main() {
    using namespace orvane;
    VirtualHidBus bus;
    SelectHidBackend(&bus);
    Reports reports;
    CDeviceWatcher watcher;
    watcher.m_callback = &Reports::OnMode;
    watcher.m_callbackUser = reinterpret_cast<intptr_t>(&reports);
    if (!watcher.Start("CDeviceWatcher", 0)) {
        std::fprintf(stderr, "the watcher did not start\n");
        return 1;
    }
    Clock::time_point at;
    if (!reports.WaitFor(DEVICE_MODE_ABSENT, at)) {
        std::fprintf(stderr, "no first report\n");
        return 1;
    }

    VirtualHidDeviceConfig config;
    config.vendorId = VENDOR_ID;
    config.productId = PRODUCT_ID_NORMAL;
    std::vector<double> latencies;
    std::shared_ptr<VirtualHidDevice> device;
    for (int i = 0; i < PLUGS; ++i) {
        const Clock::time_point plugged = Clock::now();
        device = bus.Plug(config, nullptr);
        if (!reports.WaitFor(DEVICE_MODE_NORMAL, at)) {
            std::fprintf(stderr, "the plugged speakerphone was not reported\n");
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(at - plugged).count());
        if (i + 1 == PLUGS) break;  // the last one stays for the quiet spell
        device->Unplug();
        if (!reports.WaitFor(DEVICE_MODE_ABSENT, at)) {
            std::fprintf(stderr, "the unplugged speakerphone was not reported\n");
            return 1;
        }
    }

    std::vector<double> idleRates;
    for (int spell = 0; spell < IDLE_SPELLS; ++spell) {
        const long long before = ContextSwitches("CDeviceWatcher");
        std::this_thread::sleep_for(std::chrono::seconds(IDLE_SPELL_SECONDS));
        const long long after = ContextSwitches("CDeviceWatcher");
        if (before < 0 || after < 0) {
            std::fprintf(stderr, "cannot read the watcher thread's context switches\n");
            return 1;
        }
        idleRates.push_back(static_cast<double>(after - before) / IDLE_SPELL_SECONDS);
    }
    watcher.StopWatching();
    SelectHidBackend(nullptr);

    bench::PrintFigure("hotplug_latency_ms", latencies, "ms", 3);
    bench::PrintFigure("watcher_idle_wakeups_per_s", idleRates, "/s", 2);
    return 0;
}
