// What a backend tells of its nodes without opening them (IDs and phys string), its
// announcements of nodes coming and going, and opening the interface at one physical path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hid/CHidDevice.h"
#include "hid/virtual/VirtualHidBus.h"
#include "platform/WaitHandle.h"

using namespace orvane;

namespace {

constexpr uint16_t VID = 0x4F52;
constexpr uint16_t PID = 0x0C12;
constexpr uint16_t OTHER_VID = 0x046D;

// A phys string as a node tells it, and the physical path expected from it.
struct PathCase {
    const char* name;
    const char* phys;
    const char* path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Only a final "/input" followed by digits up to the end is cut, and only once:
// "usb-1/input0/input1" becomes "usb-1/input0". Without a digit, or with a letter after the
// digits, the string stays whole. A string that is nothing but the ending gives an empty path.
const PathCase PATHS[] = {
    {"UsbInterfaceZero", "usb-0000:00:14.0-2/input0", "usb-0000:00:14.0-2"},
    {"UsbInterfaceTwelve", "usb-0000:00:14.0-2.4/input12", "usb-0000:00:14.0-2.4"},
    {"OnlyTheLastInputGoes", "usb-1/input0/input1", "usb-1/input0"},
    {"InputWithoutNumberStays", "usb-0000:00:14.0-2/input", "usb-0000:00:14.0-2/input"},
    {"InputWithLetterStays", "usb-0000:00:14.0-2/input0a", "usb-0000:00:14.0-2/input0a"},
    {"OtherTailStays", "orvane-sim/main", "orvane-sim/main"},
    {"NoSlash", "virtual-3", "virtual-3"},
    {"BluetoothAddress", "00:1a:7d:da:71:13", "00:1a:7d:da:71:13"},
    {"NothingButTheInput", "/input0", ""},
    {"Empty", "", ""},
};

class PhysicalPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(PhysicalPathRule, DropsATrailingInterfaceNumber) {
    EXPECT_EQ(PhysicalPath(GetParam().phys), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Phys, PhysicalPathRule, ::testing::ValuesIn(PATHS),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty phys leaves it to the bus to give the device one. The report lengths stay at the
// defaults of the config, which have to suit the 64-byte payloads the tests ask for.
VirtualHidDeviceConfig Interface(uint16_t vendorId, uint16_t productId, std::string phys = {}) {
    VirtualHidDeviceConfig config;
    config.vendorId = vendorId;
    config.productId = productId;
    config.phys = std::move(phys);
    return config;
}

// A time-out of 0 asks for the present state without blocking. With one handle in the list, the
// result 1 means that this one is ready.
bool Readable(WaitHandle handle) {
    const WaitHandle handles[] = {handle};
    return WaitReady(handles, 0) == 1;
}

// The part of a HidInterfaceEvent that the tests compare. The defaulted operator== lets a whole
// vector of them be checked at once, order included.
struct Event {
    HidInterfaceChange change;
    std::string path;
    bool operator==(const Event&) const = default;
};

// Takes the events out of the monitor, so a second call gives only what has come since.
std::vector<Event> Events(HidMonitor& monitor) {
    std::vector<Event> events;
    for (const HidInterfaceEvent& e : monitor.TakeEvents()) events.push_back({e.change, e.path});
    return events;
}

// Prints the change as its number, since a scoped enum has no stream output of its own.
void PrintTo(const Event& e, std::ostream* os) {
    *os << static_cast<int>(e.change) << " " << e.path;
}

// Devices are plugged with a null peer here, as no test in this fixture sends a report. The device
// object is closed before the backend is reset.
class VirtualNodesTest : public ::testing::Test {
protected:
    void SetUp() override { SelectHidBackend(&m_bus); }
    void TearDown() override {
        m_device.CloseDevice();
        SelectHidBackend(nullptr);
    }

    VirtualHidBus m_bus;
    CHidDevice m_device;
};

TEST_F(VirtualNodesTest, PropertiesTellIdsAndPhysWithoutOpening) {
    auto given = m_bus.Plug(Interface(VID, PID, "usb-0000:00:14.0-2/input0"), nullptr);
    auto own = m_bus.Plug(Interface(OTHER_VID, 0x0001), nullptr);
    VirtualHidDeviceConfig mute = Interface(VID, PID, "usb-9/input0");
    // Makes the node keep its IDs and phys to itself until it is opened, so asking for its
    // properties must fail even though it is plugged.
    mute.noProperties = true;
    auto silent = m_bus.Plug(mute, nullptr);

    HidInterfaceProperties p;
    ASSERT_TRUE(m_bus.InterfaceProperties(given->Path(), p));
    EXPECT_EQ(p.vendorId, VID);
    EXPECT_EQ(p.productId, PID);
    EXPECT_EQ(p.location, "usb-0000:00:14.0-2/input0");
    // Without a phys string of its own a device gets a port that no other has.
    ASSERT_TRUE(m_bus.InterfaceProperties(own->Path(), p));
    EXPECT_EQ(p.vendorId, OTHER_VID);
    EXPECT_EQ(p.location, own->Phys());
    // Compared without the interface number: two strings on the same port that differ only in
    // "/input0" and "/input1" would otherwise pass as different.
    EXPECT_NE(PhysicalPath(own->Phys()), PhysicalPath(m_bus.NewPhys()));
    EXPECT_FALSE(m_bus.InterfaceProperties(silent->Path(), p));
    EXPECT_FALSE(m_bus.InterfaceProperties("virtual/999", p));
    EXPECT_EQ(given->TotalOpens() + own->TotalOpens() + silent->TotalOpens(), 0u);

    // The path was good a moment ago; once the device is gone it must fail like the unknown
    // "virtual/999".
    given->Unplug();
    EXPECT_FALSE(m_bus.InterfaceProperties(given->Path(), p));
}

TEST_F(VirtualNodesTest, QueryTellsThePhysOfTheOpenInterface) {
    m_bus.Plug(Interface(VID, PID, "usb-0000:00:14.0-3/input1"), nullptr);
    HidDeviceRecord* record = m_device.OpenDevice(VID, PID, 64, 64, 0);
    ASSERT_NE(record, nullptr);
    HidInterfaceInfo info;
    ASSERT_TRUE(record->handle->Query(info));
    // The handle reports the full phys string, while the record keeps it without "/input1", so
    // interfaces of one device share a path. The interfacePath is the node's own name on the bus,
    // numbered from 1.
    EXPECT_EQ(info.location, "usb-0000:00:14.0-3/input1");
    EXPECT_EQ(record->path, "usb-0000:00:14.0-3");
    EXPECT_EQ(record->interfacePath, "virtual/1");
}

TEST_F(VirtualNodesTest, MonitorTellsOfPlugAccessAndUnplugInOrder) {
    // Plugged before the monitor exists, so it must not turn up among the events.
    auto before = m_bus.Plug(Interface(VID, PID), nullptr);
    std::unique_ptr<HidMonitor> monitor = m_bus.CreateMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(Readable(monitor->Handle())) << "what came before the monitor is not told";
    EXPECT_TRUE(monitor->TakeEvents().empty());

    auto device = m_bus.Plug(Interface(VID, PID), nullptr);
    EXPECT_TRUE(Readable(monitor->Handle()));
    // Changing how the device answers an open is announced as AccessChanged.
    device->SetOpenError(HidOpenError::AccessDenied);
    device->Unplug();
    device->Unplug();  // once gone, nothing more to tell
    EXPECT_EQ(Events(*monitor),
              (std::vector<Event>{{HidInterfaceChange::Added, device->Path()},
                                  {HidInterfaceChange::AccessChanged, device->Path()},
                                  {HidInterfaceChange::Removed, device->Path()}}));
    EXPECT_FALSE(Readable(monitor->Handle())) << "taking the events empties the descriptor";
    EXPECT_TRUE(monitor->WatchAccess(before->Path()));
}

TEST_F(VirtualNodesTest, EveryMonitorHearsEveryEventAndAGoneBusLeavesDevicesUsable) {
    // Declared outside the block so that the device outlives the bus and both monitors.
    std::shared_ptr<VirtualHidDevice> device;
    {
        VirtualHidBus bus;
        auto first = bus.CreateMonitor();
        auto second = bus.CreateMonitor();
        device = bus.Plug(Interface(VID, PID), nullptr);
        EXPECT_EQ(first->TakeEvents().size(), 1u);
        EXPECT_EQ(second->TakeEvents().size(), 1u);
        // Drops one of two monitors while the bus lives on; the next change must still reach the
        // other one.
        second.reset();
        device->SetOpenError(HidOpenError::None);
        EXPECT_EQ(first->TakeEvents().size(), 1u);
    }
    device->Unplug();  // the bus and its monitors are gone: nobody to tell
    EXPECT_FALSE(device->IsPlugged());
}

TEST_F(VirtualNodesTest, AccessDelayRefusesOpensOnlyAtFirst) {
    VirtualHidDeviceConfig config = Interface(VID, PID);
    // One minute is far longer than the test takes, so the refusal does not depend on how fast the
    // machine is. The second device, with a delay of 0, opens at once while the first is still
    // plugged.
    config.accessDelayMs = 60000;
    auto late = m_bus.Plug(config, nullptr);
    HidOpenError error = HidOpenError::None;
    EXPECT_EQ(m_bus.Open(late->Path(), error), nullptr);
    EXPECT_EQ(error, HidOpenError::AccessDenied);
    config.accessDelayMs = 0;
    auto now = m_bus.Plug(config, nullptr);
    EXPECT_NE(m_bus.Open(now->Path(), error), nullptr);
}

// Two speakerphones under the same IDs: only the one at the path is opened, and nodes
// whose properties say otherwise are not even looked into.
TEST_F(VirtualNodesTest, OpenAtPathTakesOnlyTheInterfaceThere) {
    auto other = m_bus.Plug(Interface(OTHER_VID, PID, "usb-1/input0"), nullptr);
    // Has the same IDs as the wanted device and comes earlier on the bus, so a search by IDs alone
    // would stop here instead of at "usb-3".
    auto first = m_bus.Plug(Interface(VID, PID, "usb-2/input0"), nullptr);
    auto second = m_bus.Plug(Interface(VID, PID, "usb-3/input0"), nullptr);

    HidDeviceRecord* record = m_device.OpenDeviceAtPath(VID, PID, 64, 64, "usb-3");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path, "usb-3");
    EXPECT_EQ(record->interfacePath, second->Path());
    EXPECT_EQ(second->OpenHandles(), 1);
    EXPECT_EQ(first->TotalOpens(), 0u);
    EXPECT_EQ(other->TotalOpens(), 0u);

    // First a path where nothing is plugged, then the right path with another product ID: both the
    // IDs and the path have to fit. The failed open also closes the handle held on the second
    // device.
    EXPECT_EQ(m_device.OpenDeviceAtPath(VID, PID, 64, 64, "usb-4"), nullptr);
    EXPECT_EQ(m_device.OpenDeviceAtPath(VID, 0x0D12, 64, 64, "usb-3"), nullptr);
    EXPECT_EQ(second->OpenHandles(), 0);
    EXPECT_EQ(first->TotalOpens() + other->TotalOpens(), 0u);
}

// A node that tells nothing without being opened is opened and judged by its own phys.
TEST_F(VirtualNodesTest, OpenAtPathOpensANodeWithoutPropertiesToLook) {
    VirtualHidDeviceConfig elsewhere = Interface(VID, PID, "usb-5/input0");
    // Neither node tells its IDs or phys beforehand, so the search has to open them in turn and
    // compare. For "usb-6/input0" the path without its ending is "usb-6", which fits.
    elsewhere.noProperties = true;
    VirtualHidDeviceConfig there = Interface(VID, PID, "usb-6/input0");
    there.noProperties = true;
    auto a = m_bus.Plug(elsewhere, nullptr);
    auto b = m_bus.Plug(there, nullptr);
    HidDeviceRecord* record = m_device.OpenDeviceAtPath(VID, PID, 64, 64, "usb-6");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->interfacePath, b->Path());
    // Opened once to look, found to be at "usb-5", and closed again.
    EXPECT_EQ(a->TotalOpens(), 1u);
    EXPECT_EQ(a->OpenHandles(), 0);
}

TEST_F(VirtualNodesTest, OpenAtPathOfARefusedInterfaceTellsWhy) {
    VirtualHidDeviceConfig refused = Interface(VID, PID, "usb-7/input0");
    // The node refuses to open but its properties still give its IDs and location, so the refusal
    // can be put down to the wanted device and LastOpenError names the reason.
    refused.openError = HidOpenError::AccessDenied;
    m_bus.Plug(refused, nullptr);
    EXPECT_EQ(m_device.OpenDeviceAtPath(VID, PID, 64, 64, "usb-7"), nullptr);
    EXPECT_EQ(m_device.LastOpenError(), HidOpenError::AccessDenied);
}

}  // namespace
