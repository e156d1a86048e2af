#include "hid/hidraw/HidrawBackend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include "hid/hidraw/HidrawMonitor.h"
#include "hid/hidraw/HidrawNodes.h"
#include "hid/hidraw/ReportChannel.h"
#include "hid/hidraw/ReportDescriptor.h"

namespace orvane {

namespace {

static_assert(HID_MAX_DESCRIPTOR_SIZE <= REPORT_DESCRIPTOR_MAX_BYTES);

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

int Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

class HidrawHandle : public HidHandle {
public:
    explicit HidrawHandle(std::unique_ptr<ReportChannel> channel) : m_channel(std::move(channel)) {}

    bool Query(HidInterfaceInfo& info) override {
        hidraw_devinfo devinfo{};
        const ReportDescriptorInfo* descriptor = Descriptor();
        if (!descriptor || Ioctl(m_channel->Fd(), HIDIOCGRAWINFO, &devinfo) < 0) return false;
        info.vendorId = static_cast<uint16_t>(devinfo.vendor);
        info.productId = static_cast<uint16_t>(devinfo.product);
        // hidraw does not tell the device's release number; nothing relies on it.
        info.versionNumber = 0;
        info.inputReportByteLength = descriptor->inputReportByteLength;
        info.outputReportByteLength = descriptor->outputReportByteLength;
        info.outputReportId = descriptor->outputReportId;
        // The same text as the HID parent's HID_PHYS; a kernel without the request
        // leaves it empty and the node's properties tell it instead.
        char phys[256] = {};
        if (Ioctl(m_channel->Fd(), HIDIOCGRAWPHYS(sizeof(phys) - 1), phys) >= 0)
            info.location = phys;
        return true;
    }

    HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs) override {
        const ReportDescriptorInfo* descriptor = Descriptor();
        if (!descriptor) return HidReadStatus::Failed;
        return m_channel->ReadWithReportId(buf, len, timeoutMs, descriptor->usesReportIds);
    }

    // hidraw wants the ID byte first in any case: 0 for a device without IDs.
    bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs) override {
        return m_channel->Write(buf, len, timeoutMs);
    }

    void Abort() override { m_channel->Abort(); }
    bool Gone() const override { return m_channel->Gone(); }
    int LockDescriptor() const override { return m_channel->Fd(); }

private:
    // Fetched once, by Query on the opening thread or by the first Read.
    const ReportDescriptorInfo* Descriptor() {
        std::call_once(m_descriptorOnce, [this] { m_descriptor = LoadDescriptor(); });
        return m_descriptor ? &*m_descriptor : nullptr;
    }

    std::optional<ReportDescriptorInfo> LoadDescriptor() const {
        int size = 0;
        if (Ioctl(m_channel->Fd(), HIDIOCGRDESCSIZE, &size) < 0 || size < 0 ||
            size > HID_MAX_DESCRIPTOR_SIZE) {
            return std::nullopt;
        }
        // HIDIOCGRDESC refuses to hand out more than HID_MAX_DESCRIPTOR_SIZE - 1 bytes.
        const size_t length = std::min<size_t>(size, HID_MAX_DESCRIPTOR_SIZE - 1);
        auto descriptor = std::make_unique<hidraw_report_descriptor>();
        descriptor->size = static_cast<uint32_t>(length);
        if (Ioctl(m_channel->Fd(), HIDIOCGRDESC, descriptor.get()) < 0) return std::nullopt;
        const ReportDescriptorInfo info = ParseReportDescriptor({descriptor->value, length});
        // The kernel refuses such a descriptor itself; like the platform's HID
        // class, we then offer no interface rather than guessed lengths.
        if (!info.Valid()) return std::nullopt;
        return info;
    }

    const std::unique_ptr<ReportChannel> m_channel;
    std::once_flag m_descriptorOnce;
    std::optional<ReportDescriptorInfo> m_descriptor;
};

class HidrawBackend : public HidBackend {
public:
    // A udev context per call: libudev objects are not to be shared between
    // threads, and the watcher and the engine enumerate from different ones.
    const char* Name() const override { return "hidraw"; }

    std::vector<std::string> Enumerate() override {
        std::vector<std::string> nodes;
        UdevPtr<udev> context(udev_new());
        if (!context) return nodes;
        UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
        if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
            udev_enumerate_scan_devices(enumerate.get()) < 0) {
            return nodes;
        }
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
            UdevPtr<udev_device> device(
                udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
            if (!device) continue;
            if (const char* node = udev_device_get_devnode(device.get())) nodes.emplace_back(node);
        }
        SortHidrawNodes(nodes);
        return nodes;
    }

    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override {
        int fd;
        do {
            fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            error = OpenErrorOf(errno);
            return nullptr;
        }
        int channelError = 0;
        std::unique_ptr<ReportChannel> channel = ReportChannel::Create(fd, channelError);
        if (!channel) {
            error = OpenErrorOf(channelError);
            return nullptr;
        }
        error = HidOpenError::None;
        return std::make_unique<HidrawHandle>(std::move(channel));
    }

    // From the HID parent's HID_ID and HID_PHYS, which libudev reads from sysfs: works
    // without opening the node, without permission to open it, and without a udev daemon.
    bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) override {
        const size_t slash = path.rfind('/');
        const std::string sysname = slash == std::string::npos ? path : path.substr(slash + 1);
        UdevPtr<udev> context(udev_new());
        if (!context || sysname.empty()) return false;
        UdevPtr<udev_device> device(
            udev_device_new_from_subsystem_sysname(context.get(), "hidraw", sysname.c_str()));
        if (!device) return false;
        const char* node = udev_device_get_devnode(device.get());
        if (!node || path != node) return false;
        // The parent belongs to the child and is released with it.
        udev_device* hid =
            udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr);
        const char* hidId = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        if (!hidId || !ParseHidId(hidId, properties.vendorId, properties.productId)) return false;
        const char* phys = udev_device_get_property_value(hid, "HID_PHYS");
        properties.location = phys ? phys : "";
        // "/sys/devices/.../0003:4F52:0C12.0007": the kernel numbers every HID device anew.
        const char* syspath = udev_device_get_syspath(hid);
        properties.device = syspath ? syspath : "";
        return true;
    }

    std::unique_ptr<HidMonitor> CreateMonitor() override { return CreateHidrawMonitor(); }
};

}  // namespace

HidBackend& HidrawBackendInstance() {
    static HidrawBackend backend;
    return backend;
}

HidBackend& SystemHidBackend() { return HidrawBackendInstance(); }

}  // namespace orvane
