// What of the hidraw backend a host without /dev/uhid can check; the backend
// against a real kernel is tested in the virtual machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "hid/hidraw/HidrawBackend.h"
#include "hid/hidraw/HidrawNodes.h"

using namespace orvane;

namespace {

struct HidIdCase {
    const char* name;
    const char* hidId;
    bool ok;
    uint16_t vendorId;
    uint16_t productId;
};

void PrintTo(const HidIdCase& c, std::ostream* os) { *os << c.name; }

const HidIdCase HID_IDS[] = {
    {"Usb", "0003:00004F52:00000C12", true, 0x4F52, 0x0C12},
    {"Bluetooth", "0005:0000046D:0000B023", true, 0x046D, 0xB023},
    {"LowerCase", "0003:0000abcd:0000ef01", true, 0xABCD, 0xEF01},
    {"VendorAbove16Bits", "0003:00010000:00000001", false, 0, 0},
    {"MissingProduct", "0003:00004F52", false, 0, 0},
    {"EmptyField", "0003::00000C12", false, 0, 0},
    {"TrailingText", "0003:00004F52:00000C12x", false, 0, 0},
    {"FieldTooLong", "0003:000004F52:00000C12", false, 0, 0},
    {"Signed", "0003:-0004F52:00000C12", false, 0, 0},
    {"Empty", "", false, 0, 0},
};

class HidIdProperty : public ::testing::TestWithParam<HidIdCase> {};

TEST_P(HidIdProperty, GivesVendorAndProduct) {
    const HidIdCase& c = GetParam();
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    EXPECT_EQ(ParseHidId(c.hidId, vendorId, productId), c.ok);
    EXPECT_EQ(vendorId, c.vendorId);
    EXPECT_EQ(productId, c.productId);
}

INSTANTIATE_TEST_SUITE_P(HidId, HidIdProperty, ::testing::ValuesIn(HID_IDS),
                         [](const auto& info) { return std::string(info.param.name); });

// udev lists by syspath, which puts hidraw10 before hidraw2.
TEST(HidrawNodes, SortByNumberNotByName) {
    std::vector<std::string> nodes = {"/dev/hidraw10", "/dev/hidraw2", "/dev/hidraw0",
                                      "/dev/hidraw1", "/dev/hidraw11"};
    SortHidrawNodes(nodes);
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2",
                                               "/dev/hidraw10", "/dev/hidraw11"}));
}

TEST(HidrawBackend, EnumeratesOnlyHidrawNodesInNumberOrder) {
    std::vector<std::string> nodes = HidrawBackendInstance().Enumerate();
    for (const std::string& node : nodes) {
        EXPECT_EQ(node.rfind("/dev/hidraw", 0), 0u) << node;
    }
    std::vector<std::string> sorted = nodes;
    SortHidrawNodes(sorted);
    EXPECT_EQ(nodes, sorted);
}

TEST(HidrawBackend, OpenOfMissingNodeSaysItIsGone) {
    HidOpenError error = HidOpenError::None;
    EXPECT_EQ(HidrawBackendInstance().Open("/dev/hidraw-orvane-missing", error), nullptr);
    EXPECT_EQ(error, HidOpenError::Gone);
}

struct OpenErrorCase {
    const char* name;
    int error;
    HidOpenError expected;
};

// What a refused open of a node said, in the words the watcher and the tool act on: the
// kernel refuses a user without access with EACCES, or with EPERM where a security module
// decides.
const OpenErrorCase OPEN_ERRORS[] = {
    {"Opened", 0, HidOpenError::None},
    {"AccessRefused", EACCES, HidOpenError::AccessDenied},
    {"NotPermitted", EPERM, HidOpenError::AccessDenied},
    {"HeldForItselfAlone", EBUSY, HidOpenError::Busy},
    {"NoSuchNode", ENOENT, HidOpenError::Gone},
    {"DeviceLeft", ENODEV, HidOpenError::Gone},
    {"NoSuchDevice", ENXIO, HidOpenError::Gone},
    {"InputOutputError", EIO, HidOpenError::Other},
    {"TooManyOpenFiles", EMFILE, HidOpenError::Other},
};

TEST(HidrawBackend, OpenErrorsInTheBackendsWords) {
    for (const OpenErrorCase& c : OPEN_ERRORS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenErrorOf(c.error), c.expected);
    }
}

TEST(HidrawBackend, ProbeOfUnknownNodeTellsNothing) {
    uint16_t vendorId = 0x1111;
    uint16_t productId = 0x2222;
    EXPECT_FALSE(
        HidrawBackendInstance().ProbeIds("/dev/hidraw-orvane-missing", vendorId, productId));
    EXPECT_FALSE(HidrawBackendInstance().ProbeIds("/dev/null", vendorId, productId));
    EXPECT_FALSE(HidrawBackendInstance().ProbeIds("", vendorId, productId));
    EXPECT_EQ(vendorId, 0x1111);
    EXPECT_EQ(productId, 0x2222);
}

TEST(HidrawBackend, PropertiesOfANodeThatIsNoHidrawNodeTellNothing) {
    HidInterfaceProperties properties;
    EXPECT_FALSE(HidrawBackendInstance().InterfaceProperties("/dev/null", properties));
    EXPECT_FALSE(
        HidrawBackendInstance().InterfaceProperties("/dev/hidraw-orvane-missing", properties));
    EXPECT_FALSE(HidrawBackendInstance().InterfaceProperties("", properties));
}

// The monitor's watch on a node's access, tried on a file of our own: a change of its
// mode is told once, a file that is gone is not watched, and a node no longer watched
// tells nothing.
TEST(HidrawMonitor, TellsOfAChangedModeOfAWatchedNode) {
    std::unique_ptr<HidMonitor> monitor = HidrawBackendInstance().CreateMonitor();
    if (!monitor) GTEST_SKIP() << "no uevent socket here; the watcher polls instead";
    char path[] = "/tmp/orvane12-hidraw-monitor-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(monitor->WatchAccess(path));
    ASSERT_EQ(chmod(path, 0600), 0);
    pollfd p{static_cast<int>(monitor->Handle()), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    std::vector<HidInterfaceEvent> events = monitor->TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].change, HidInterfaceChange::AccessChanged);
    EXPECT_EQ(events[0].path, path);

    monitor->UnwatchAccess(path);
    ASSERT_EQ(chmod(path, 0644), 0);
    EXPECT_TRUE(monitor->TakeEvents().empty());
    unlink(path);
    EXPECT_FALSE(monitor->WatchAccess(path));
}

// A node that opens but is no hidraw device (its ioctls fail) is no interface:
// it cannot be queried and cannot be read, and the read does not block.
TEST(HidrawBackend, NonHidrawNodeIsNeitherQueriedNorRead) {
    HidOpenError error = HidOpenError::Other;
    std::unique_ptr<HidHandle> handle = HidrawBackendInstance().Open("/dev/null", error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, HidOpenError::None);
    HidInterfaceInfo info;
    EXPECT_FALSE(handle->Query(info));
    uint8_t buf[65] = {};
    EXPECT_EQ(handle->Read(buf, sizeof buf, -1), HidReadStatus::Failed);
}

}  // namespace
