#include "hid/hidraw/HidrawMonitor.h"

#include <libudev.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace orvane {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Under a flood of events, one take tells of lost ones this often at most before it
// hands over what it has.
constexpr int MAX_OVERFLOWS_A_TAKE = 8;

class HidrawMonitor : public HidMonitor {
public:
    HidrawMonitor() = default;
    HidrawMonitor(const HidrawMonitor&) = delete;
    HidrawMonitor& operator=(const HidrawMonitor&) = delete;
    ~HidrawMonitor() override {
        if (m_inotify >= 0) close(m_inotify);
        if (m_epoll >= 0) close(m_epoll);
    }

    bool Init() {
        m_udev.reset(udev_new());
        if (!m_udev) return false;
        // The kernel's own uevents, not udev's: they also come where no udev daemon runs
        // (containers, small systems, the test machine). The node may still lack its
        // access list when its event comes; the watcher tries again for that.
        m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "kernel"));
        if (!m_monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "hidraw", nullptr) <
                0 ||
            udev_monitor_enable_receiving(m_monitor.get()) < 0) {
            return false;
        }
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0 || !Add(udev_monitor_get_fd(m_monitor.get()))) return false;
        // Without inotify the watcher tries refused nodes again by itself.
        m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_inotify >= 0 && !Add(m_inotify)) {
            close(m_inotify);
            m_inotify = -1;
        }
        return true;
    }

    WaitHandle Handle() const override { return m_epoll; }

    std::vector<HidInterfaceEvent> TakeEvents() override {
        std::vector<HidInterfaceEvent> events;
        bool overflow = false;
        for (int overflows = 0;;) {
            // The socket does not block: null once nothing more waits.
            errno = 0;
            UdevPtr<udev_device> device{udev_monitor_receive_device(m_monitor.get())};
            if (!device) {
                if (errno == EINTR) continue;
                // The kernel's events came faster than they were read and some were dropped;
                // it says so once, and what it kept follows.
                if (errno == ENOBUFS && ++overflows <= MAX_OVERFLOWS_A_TAKE) {
                    overflow = true;
                    continue;
                }
                overflow = overflow || errno == ENOBUFS;
                break;
            }
            std::string node = NodeOf(device.get());
            if (node.empty()) continue;
            const char* action = udev_device_get_action(device.get());
            if (action != nullptr && std::strcmp(action, "remove") == 0) {
                UnwatchAccess(node);
                events.push_back({HidInterfaceChange::Removed, std::move(node)});
            } else {
                // "add", and "change" or anything else: looked at afresh.
                events.push_back({HidInterfaceChange::Added, std::move(node)});
            }
        }
        if (TakeAccessEvents(events)) overflow = true;
        if (overflow) events.push_back({HidInterfaceChange::Overflow, {}});
        return events;
    }

    bool WatchAccess(const std::string& node) override {
        if (m_inotify < 0) return false;
        const int wd = inotify_add_watch(m_inotify, node.c_str(), IN_ATTRIB);
        if (wd < 0) return false;
        m_watches[wd] = node;
        return true;
    }

    void UnwatchAccess(const std::string& node) override {
        for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
            if (it->second != node) continue;
            inotify_rm_watch(m_inotify, it->first);
            m_watches.erase(it);
            return;
        }
    }

private:
    bool Add(int fd) const {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    // The kernel's event names the node (DEVNAME) even for a node that is already gone.
    static std::string NodeOf(udev_device* device) {
        if (const char* node = udev_device_get_devnode(device)) return node;
        const char* sysname = udev_device_get_sysname(device);
        return sysname != nullptr ? std::string("/dev/") + sysname : std::string();
    }

    // True when inotify lost events.
    bool TakeAccessEvents(std::vector<HidInterfaceEvent>& events) {
        bool overflow = false;
        if (m_inotify < 0) return overflow;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_inotify, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return overflow;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                inotify_event event{};
                std::memcpy(&event, buffer + at, sizeof(event));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
                if (event.mask & IN_Q_OVERFLOW) overflow = true;
                auto it = m_watches.find(event.wd);
                if (it == m_watches.end()) continue;
                if (event.mask & IN_ATTRIB) {
                    events.push_back({HidInterfaceChange::AccessChanged, it->second});
                }
                // The node was deleted: the kernel dropped the watch itself.
                if (event.mask & IN_IGNORED) m_watches.erase(it);
            }
        }
    }

    UdevPtr<udev> m_udev;
    UdevPtr<udev_monitor> m_monitor;
    int m_epoll = -1;
    int m_inotify = -1;
    std::map<int, std::string> m_watches;
};

}  // namespace

std::unique_ptr<HidMonitor> CreateHidrawMonitor() {
    auto monitor = std::make_unique<HidrawMonitor>();
    if (!monitor->Init()) return nullptr;
    return monitor;
}

}  // namespace orvane
