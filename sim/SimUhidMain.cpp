// orvane12-sim-uhid: the simulated speakerphone as a real HID device of the running kernel,
// through /dev/uhid, for testing the hidraw backend (in a virtual machine). It runs until
// SIGTERM or SIGINT and then prints what the devices saw, one line per device instance.
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/SimFaults.h"
#include "sim/SimFirmwareReceiver.h"
#include "sim/SimSpeakerphone.h"
#include "sim/SimUhidAdapter.h"

using namespace orvane;

namespace {

// Flushed line by line, because stdout into a pipe is block-buffered and a test waiting for READY
// would not see it.
void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", value);
    return text;
}

// HID_UNIQ of the HID device behind a hidraw node, empty when it is gone.
std::string UniqOfNode(const std::string& node) {
    std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        // 9 is the length of the prefix, so HID_UNIQ=orvane-sim:main:1 gives orvane-sim:main:1.
        if (line.rfind("HID_UNIQ=", 0) == 0) return line.substr(9);
    }
    return {};
}

// The device node of the HID device with that HID_UNIQ, once the kernel has made it.
std::string WaitForNode(const std::string& uniq, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Scans at least once, even with a timeout of zero, and then again after each 10 ms pause. An
    // empty result means the deadline passed without a node.
    do {
        if (DIR* dir = opendir("/sys/class/hidraw")) {
            std::string found;
            // One stream, read by this thread alone.
            while (dirent* entry = readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
                const std::string node = entry->d_name;
                if (node.rfind("hidraw", 0) != 0 || UniqOfNode(node) != uniq) continue;
                struct stat st {};
                // The sysfs entry can exist before the node in /dev, so both are required. stat
                // does not open the node, which keeps this search out of HidrawOpenMonitor's
                // counts.
                if (stat(("/dev/" + node).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
                    found = "/dev/" + node;
                }
            }
            closedir(dir);
            if (!found.empty()) return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// Counts the opens of every hidraw node from inotify on /dev, per device (HID_UNIQ).
// uhid tells only of the first open and the last close; this sees each probe, and
// whether it came while another descriptor held the device open.
class HidrawOpenMonitor {
public:
    // Totals for one HID_UNIQ. Two opens without a close between them give opens 2, overlapped 1
    // and maxOpen 2.
    struct Counts {
        uint64_t opens = 0;
        uint64_t overlapped = 0;  // opens while another descriptor was open
        uint32_t maxOpen = 0;
    };

    // Watches a folder, so that opens and closes of its entries arrive with the entry's name. The
    // thread starts last, when both descriptors are valid; after a false return the destructor
    // closes whichever was opened.
    bool Start(const std::string& dir) {
        m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd < 0 || m_stopFd < 0 ||
            inotify_add_watch(m_fd, dir.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        // Not joinable before a successful Start or after an earlier Stop, so the destructor can
        // call this again.
        if (!m_thread.joinable()) return;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(m_stopFd, &one, sizeof(one));
        m_thread.join();
    }

    ~HidrawOpenMonitor() {
        Stop();
        if (m_fd >= 0) close(m_fd);
        if (m_stopFd >= 0) close(m_stopFd);
    }

    Counts For(const std::string& uniq) const {
        std::lock_guard lock(m_mutex);
        // Uses find, so a device without any recorded open reads as zeros and gains no entry.
        auto it = m_counts.find(uniq);
        return it == m_counts.end() ? Counts{} : it->second;
    }

private:
    // What a node name stands for at present. Names such as hidraw0 are reused, so the device's
    // uniq is kept beside the number of open descriptors.
    struct NodeState {
        std::string uniq;
        uint32_t open = 0;
    };

    // Reads queued events in batches and hands the named ones to Note. The stop eventfd is not
    // read back, so after a stop poll returns at once, round after round, until a read finds the
    // queue empty and the loop ends.
    void Run() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            // Take what is queued before stopping: the last closes belong to the run.
            const ssize_t got = read(m_fd, buffer, sizeof(buffer));
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) Note(event->name, event->mask);
                // Records vary in length, as len counts the name with its padding. A 16-byte
                // header and hidraw0 padded to 16 bytes put the next record 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (fds[1].revents != 0 && got <= 0) return;
        }
    }

    void Note(const std::string& node, uint32_t mask) {
        if (node.rfind("hidraw", 0) != 0) return;
        std::lock_guard lock(m_mutex);
        NodeState& state = m_nodes[node];
        if (mask & IN_OPEN) {
            // A node number that a new device took over starts afresh.
            const std::string uniq = UniqOfNode(node);
            if (uniq != state.uniq) state = NodeState{uniq, 0};
            // Counted under the uniq and not the node name, so the figures stay when the node is
            // gone and each plugging has its own entry.
            Counts& counts = m_counts[uniq];
            ++counts.opens;
            // Tested before the increment, while state.open still counts just the descriptors
            // opened earlier.
            if (state.open > 0) ++counts.overlapped;
            ++state.open;
            counts.maxOpen = std::max(counts.maxOpen, state.open);
        } else if (mask & IN_CLOSE) {
            // A close can belong to a descriptor opened before the watch began or before the state
            // was reset; the test keeps the unsigned count from wrapping below 0.
            if (state.open > 0) --state.open;
        }
    }

    int m_fd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, NodeState> m_nodes;
    std::map<std::string, Counts> m_counts;
};

// One simulated speakerphone on uhid.
struct UhidSpeakerphone {
    // Joins the two members below: the adapter delivers output reports to it and serves as its
    // transport, and the speakerphone is built on it.
    std::shared_ptr<SimLink> link = std::make_shared<SimLink>();
    std::unique_ptr<SimUhidAdapter> adapter;
    std::unique_ptr<SimSpeakerphone> speakerphone;

    // Builds the parts without plugging in a device itself. That happens when the speakerphone
    // calls the first lambda, which Main brings about with PowerOn.
    UhidSpeakerphone(const std::string& label, bool reportIdOne, SimSpeakerphone::Options options,
                     bool noPhys = false) {
        SimUhidAdapter::Options adapterOptions;
        adapterOptions.productId = options.productIdNormal;
        adapterOptions.reportIdOne = reportIdOne;
        adapterOptions.label = label;
        adapterOptions.noPhys = noPhys;
        // The model keeps no log here: nothing reads it and a long run would grow it.
        link->KeepLog(false);
        adapter = std::make_unique<SimUhidAdapter>(link, adapterOptions);
        // The lambdas keep this raw pointer, so the adapter must outlive the speakerphone. They
        // copy label, because they live longer than the constructor's argument.
        SimUhidAdapter* a = adapter.get();
        speakerphone = std::make_unique<SimSpeakerphone>(
            link,
            [a, label](uint16_t productId) {
                if (!a->Plug(productId))
                    Print("PLUG-FAILED label=" + label + " " + a->Error());
                else
                    Print("PLUG label=" + label + " product=" + Hex4(productId));
            },
            [a, label] {
                a->Unplug();
                Print("UNPLUG label=" + label);
            },
            std::move(options));
    }

    ~UhidSpeakerphone() {
        // The speakerphone goes first, since its lambdas still point to the adapter.
        speakerphone.reset();
        adapter.reset();
    }
};

// Ties a kind code to the name that the WRITTEN line and the dump file use.
struct KindName {
    uint8_t kindCode;
    const char* name;
};
// The device's own kind codes in its begin requests.
constexpr KindName DEVICE_KINDS[] = {
    {0, "tipa"}, {3, "uamc"}, {2, "fwup"}, {4, "fqi"}, {1, "agpf"}};

void Report(const std::string& label, const SimUhidAdapter& adapter,
            const HidrawOpenMonitor* monitor) {
    // Gives one line per successful Plug, devices already destroyed included, so a restart that
    // plugs in again adds a line.
    for (const SimUhidAdapter::Instance& i : adapter.Instances()) {
        std::ostringstream line;
        line << "INSTANCE label=" << label << " number=" << i.number
             << " product=" << Hex4(i.productId) << " uniq=" << i.uniq << " uhid-opens=" << i.opens
             << " uhid-closes=" << i.closes << " outputs=" << i.outputs
             << " bad-outputs=" << i.badOutputs << " inputs=" << i.inputs
             << " input-failures=" << i.inputFailures << " destroyed=" << (i.destroyed ? 1 : 0);
        if (monitor) {
            const HidrawOpenMonitor::Counts counts = monitor->For(i.uniq);
            line << " hidraw-opens=" << counts.opens << " overlapped-opens=" << counts.overlapped
                 << " max-open=" << counts.maxOpen;
        }
        Print(line.str());
    }
}

// Prints the model's own view of the run and, given a dumpDir, saves the components it took. A
// false result tells of trouble with a dump file; rejections and framing errors are printed but do
// not affect it.
bool ReportDevice(const std::string& label, UhidSpeakerphone& phone, const std::string& dumpDir) {
    SimSpeakerphone& device = *phone.speakerphone;
    std::ostringstream line;
    line << "DEVICE label=" << label << " mode=" << device.Mode()
         << " mode-switches=" << device.ModeSwitches()
         << " framing-errors=" << device.Link().FramingErrors()
         << " rejections=" << device.Firmware().Rejections();
    if (device.Firmware().Rejections() > 0)
        line << " last-rejection=\"" << device.Firmware().LastRejection() << "\"";
    Print(line.str());

    std::ostringstream written;
    written << "WRITTEN label=" << label;
    bool ok = true;
    for (const KindName& kind : DEVICE_KINDS) {
        const std::vector<uint8_t> bytes = device.Firmware().Written(kind.kindCode);
        if (bytes.empty()) continue;
        written << " " << kind.name << "=" << bytes.size();
        if (dumpDir.empty()) continue;
        // Makes names such as tipa.bin. The folder must already exist, as ofstream does not create
        // it.
        std::ofstream out(dumpDir + "/" + kind.name + ".bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A failure does not stop the loop: the remaining kinds are still tried and ok stays
        // false.
        ok = ok && static_cast<bool>(out);
    }
    Print(written.str());
    return ok;
}

// The order of the setup matters: signals are blocked and the scheduling policy is set before any
// thread is made, and the monitor runs before the first device appears. After the signal the
// devices are reported first and destroyed afterwards. Setup failures and dump trouble return 1.
int Main(int argc, char** argv) {
    CLI::App app{
        "The simulated ORVANE-12 speakerphone as a HID device of this kernel (/dev/uhid). "
        "Runs until SIGTERM or SIGINT, then prints what the devices saw."};
    bool reportIdOne = false;
    bool decoy = false;
    bool second = false;
    bool secondStuck = false;
    bool foreign = false;
    bool noPhys = false;
    bool realtime = false;
    uint32_t restartMs = 1000;
    std::vector<std::string> faults;
    std::string dumpDir;
    std::string watchDir;
    app.add_flag("--report-id", reportIdOne, "Reports carry report ID 1");
    app.add_option("--fault", faults,
                   "Start the device with a fault (NAME or NAME=VALUE; may be given more than "
                   "once):\n" +
                       SimFaultHelp(false))
        ->check([](const std::string& given) { return CheckSimFault(given, false); });
    app.add_flag("--decoy", decoy, "First create a device with the same IDs and 8-byte reports");
    app.add_flag("--second", second, "Then create a second matching device, with other versions");
    app.add_flag("--second-in-update-mode", secondStuck,
                 "The second device starts in update mode, as after an interrupted update");
    app.add_flag("--foreign", foreign,
                 "First create a device of another vendor (8-byte reports), which nothing may "
                 "open");
    app.add_flag("--no-phys", noPhys,
                 "The main device names no phys string: the host knows no physical path for it");
    app.add_option("--restart-ms", restartMs, "How long the device is gone while it changes mode");
    app.add_flag("--realtime", realtime,
                 "Run at real-time priority (SCHED_FIFO), to keep up with uhid's queue");
    app.add_option("--dump", dumpDir,
                   "Write the firmware components the device took into this folder");
    app.add_option("--watch-opens", watchDir,
                   "Count the opens of hidraw nodes in this folder (/dev)");
    CLI11_PARSE(app, argc, argv);

    // Every thread inherits this: only sigwait below takes the signals.
    sigset_t signals;
    // A blocked signal that arrives during the setup stays pending until sigwait takes it, so an
    // early SIGTERM is not lost.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Threads made from here on inherit the policy.
    if (realtime) {
        sched_param param{};
        param.sched_priority = 50;
        // Real-time policy needs a privilege or a resource limit that allows it. A refusal ends
        // the run instead of going on at normal priority.
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            Print(std::string("RIG-FAILURE cannot run at real-time priority: ") +
                  std::generic_category().message(errno));
            return 1;
        }
    }

    std::optional<HidrawOpenMonitor> monitor;
    if (!watchDir.empty()) {
        monitor.emplace();
        if (!monitor->Start(watchDir)) {
            Print("RIG-FAILURE cannot watch " + watchDir + ": " +
                  std::generic_category().message(errno));
            return 1;
        }
    }

    const auto nodeTimeout = std::chrono::milliseconds(20000);
    std::string ready = "READY";
    // An empty uniq means that the plug failed, so no time is spent waiting. On success the node
    // is added to the line printed later, as in READY main=/dev/hidraw0.
    auto plugged = [&](const std::string& label, const std::string& uniq) {
        const std::string node = uniq.empty() ? std::string() : WaitForNode(uniq, nodeTimeout);
        if (node.empty()) {
            Print("RIG-FAILURE no hidraw node for " + label);
            return false;
        }
        ready += " " + label + "=" + node;
        return true;
    };

    // Made and plugged in enumeration order: each waits for the node of the one before.
    std::unique_ptr<SimUhidAdapter> foreignAdapter;
    if (foreign) {
        SimUhidAdapter::Options options;
        options.vendorId = 0x046D;
        options.productId = 0xC31C;
        options.payloadBytes = 8;
        options.label = "foreign";
        options.name = "Keyboard of another maker";
        foreignAdapter = std::make_unique<SimUhidAdapter>(nullptr, options);
        // Needs no return of its own: after a failed Plug CurrentUniq is empty, so the next line
        // reports it and leaves.
        if (!foreignAdapter->Plug()) Print("RIG-FAILURE foreign: " + foreignAdapter->Error());
        if (!plugged("foreign", foreignAdapter->CurrentUniq())) return 1;
    }
    std::unique_ptr<SimUhidAdapter> decoyAdapter;
    if (decoy) {
        SimUhidAdapter::Options options;
        // The IDs stay at the adapter's defaults, so it is the report size that sets this device's
        // descriptor apart. Its null model means that it takes reports and sends no answers.
        options.payloadBytes = 8;
        options.label = "decoy";
        options.name = "ORVANE-12 other interface";
        decoyAdapter = std::make_unique<SimUhidAdapter>(nullptr, options);
        if (!decoyAdapter->Plug()) Print("RIG-FAILURE decoy: " + decoyAdapter->Error());
        if (!plugged("decoy", decoyAdapter->CurrentUniq())) return 1;
    }

    SimSpeakerphone::Options mainOptions;
    mainOptions.restartMs = restartMs;
    auto phone = std::make_unique<UhidSpeakerphone>("main", reportIdOne, mainOptions, noPhys);
    SimFaultTarget target{*phone->speakerphone};
    for (const std::string& fault : faults) {
        // Faults are applied before PowerOn because target also carries the mode to start in,
        // where 0 means not plugged in and is refused below.
        if (const std::string why = ApplySimFault(fault, target); !why.empty()) {
            Print("RIG-FAILURE --fault: " + why);
            return 1;
        }
    }
    if (target.powerOnMode == 0) {
        Print("RIG-FAILURE --fault: the main device must be plugged in");
        return 1;
    }
    phone->speakerphone->PowerOn(target.powerOnMode);
    if (!plugged("main", phone->adapter->CurrentUniq())) return 1;

    std::unique_ptr<UhidSpeakerphone> other;
    if (second || secondStuck) {
        SimSpeakerphone::Options options;
        options.restartMs = restartMs;
        options.versions = {"0200", "2.22", "2.22", "0200", "0200"};
        other = std::make_unique<UhidSpeakerphone>("second", reportIdOne, options);
        // Mode 2 is update mode and 1 the normal one. --second-in-update-mode creates this device
        // even without --second.
        other->speakerphone->PowerOn(secondStuck ? 2 : 1);
        if (!plugged("second", other->adapter->CurrentUniq())) return 1;
    }
    // Printed after every requested node has been found, so a test can open the devices as soon as
    // it reads the line.
    Print(ready);

    int signal = 0;
    sigwait(&signals, &signal);

    // Let a restart under way finish, so that its plug is counted.
    phone->speakerphone->WaitUntilSettled(5000);
    if (other) other->speakerphone->WaitUntilSettled(5000);
    // Stopped before the counts are read, because Stop returns after the events still queued have
    // been counted.
    if (monitor) monitor->Stop();
    const HidrawOpenMonitor* counts = monitor ? &*monitor : nullptr;
    if (foreignAdapter) Report("foreign", *foreignAdapter, counts);
    if (decoyAdapter) Report("decoy", *decoyAdapter, counts);
    Report("main", *phone->adapter, counts);
    bool ok = ReportDevice("main", *phone, dumpDir);
    if (other) {
        Report("second", *other->adapter, counts);
        // The call stands left of && so that the second device is reported even when the first
        // one's dump failed. The empty folder name keeps it from overwriting the main device's
        // files.
        ok = ReportDevice("second", *other, "") && ok;
    }
    // Torn down after the reports, so a device still plugged in at the signal shows destroyed=0 in
    // its line.
    other.reset();
    phone.reset();
    decoyAdapter.reset();
    foreignAdapter.reset();
    Print("DONE");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing is meant to throw out of the rig; should something, the test reads why.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        Print(std::string("RIG-FAILURE ") + e.what());
        return 1;
    }
}
