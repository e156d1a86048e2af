// The Windows backend over a stand-in for SetupAPI and the HID class driver: which
// interfaces it opens and how, what it tells without opening, and reports end to end
// through CHidDevice over named pipes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hid/CHidDevice.h"
#include "hid/hidclass/HidClassBackend.h"
#include "tests/hid/hidclass/PipePair.h"
#include "workers/CDeviceWatcher.h"
#include "workers/DeviceProbe.h"

using namespace orvane;
using orvane::test::PipePair;

namespace {

constexpr const char* LOCATION_A = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
constexpr const char* LOCATION_B = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";

struct FakeInterface {
    std::string path;
    std::string location;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t inputReportByteLength = 65;
    uint16_t outputReportByteLength = 65;
    uint8_t outputReportId = 0;
    DWORD openError = 0;  // CreateFile fails with this when reading and writing is asked for
};

std::string SpeakerphonePath(uint16_t productId, const char* instance) {
    char path[160];
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_%04x&pid_%04x&mi_00#%s#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  VENDOR_ID, productId, instance);
    return path;
}

// SetupAPI and the class driver as the test sets them up. Every handle it gives is a real
// one (the program's end of a named pipe, or an event for an open without access), so that
// the backend may close it as it would a device's.
class FakeClassDriver : public HidClassDriver {
public:
    struct OpenCall {
        std::string path;
        DWORD access;
    };

    std::vector<FakeInterface> interfaces;
    std::vector<OpenCall> opens;
    int listings = 0;

    std::vector<HidInterfaceEntry> Interfaces() override {
        ++listings;
        std::vector<HidInterfaceEntry> entries;
        for (const FakeInterface& i : interfaces) entries.push_back({i.path, i.location});
        return entries;
    }

    HANDLE Open(const std::string& path, DWORD access, DWORD& error) override {
        opens.push_back({path, access});
        const FakeInterface* found = Find(path);
        if (found == nullptr) {
            error = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        if (access != 0 && found->openError != 0) {
            error = found->openError;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (access == 0) {
            handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        } else {
            auto pipe = std::make_unique<PipePair>();
            handle = pipe->TakeProgramEnd();
            devices[path] = std::move(pipe);
        }
        handles[handle] = *found;
        error = 0;
        return handle;
    }

    bool Describe(HANDLE handle, HidInterfaceInfo& info) override {
        auto it = handles.find(handle);
        if (it == handles.end()) return false;
        info.vendorId = it->second.vendorId;
        info.productId = it->second.productId;
        info.versionNumber = 0x0100;
        info.inputReportByteLength = it->second.inputReportByteLength;
        info.outputReportByteLength = it->second.outputReportByteLength;
        info.outputReportId = it->second.outputReportId;
        return true;
    }

    // The device's end of the interface's last open for reading and writing.
    PipePair& Device(const std::string& path) { return *devices.at(path); }
    int ReadWriteOpens(const std::string& path) const {
        int count = 0;
        for (const OpenCall& call : opens) count += call.path == path && call.access != 0;
        return count;
    }
    int Opens(const std::string& path) const {
        int count = 0;
        for (const OpenCall& call : opens) count += call.path == path;
        return count;
    }

private:
    const FakeInterface* Find(const std::string& path) const {
        for (const FakeInterface& i : interfaces) {
            if (i.path == path) return &i;
        }
        return nullptr;
    }

    std::map<HANDLE, FakeInterface> handles;
    std::map<std::string, std::unique_ptr<PipePair>> devices;
};

class HidClassBackendTest : public testing::Test {
protected:
    void SetUp() override { SelectHidBackend(&m_backend); }
    void TearDown() override { SelectHidBackend(nullptr); }

    FakeInterface& Add(FakeInterface i) {
        m_driver.interfaces.push_back(std::move(i));
        return m_driver.interfaces.back();
    }

    FakeClassDriver m_driver;
    HidClassBackend m_backend{m_driver, false};
};

const std::string KEYBOARD =
    "\\\\?\\hid#vid_046d&pid_c31c&mi_00#7&aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// A path that names no IDs, as a Bluetooth device's may.
const std::string UNNAMED =
    "\\\\?\\hid#{00001812-0000-1000-8000-00805f9b34fb}_dev_vid&02045e#9&1&0000#"
    "{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST_F(HidClassBackendTest, TellsIdsAndLocationFromThePathWithoutOpening) {
    Add({SpeakerphonePath(PRODUCT_ID_UPDATE, "7&11&0&0000"), LOCATION_A});
    Add({KEYBOARD, LOCATION_B});
    Add({UNNAMED, ""});
    const std::vector<std::string> nodes = m_backend.Enumerate();
    ASSERT_EQ(nodes.size(), 3u);
    HidInterfaceProperties properties;
    ASSERT_TRUE(m_backend.InterfaceProperties(nodes[0], properties));
    EXPECT_EQ(properties.vendorId, VENDOR_ID);
    EXPECT_EQ(properties.productId, PRODUCT_ID_UPDATE);
    EXPECT_EQ(properties.location, LOCATION_A);
    ASSERT_TRUE(m_backend.InterfaceProperties(nodes[1], properties));
    EXPECT_EQ(properties.vendorId, 0x046D);
    EXPECT_FALSE(m_backend.InterfaceProperties(nodes[2], properties));
    EXPECT_TRUE(m_driver.opens.empty());
}

// The watcher and the tool look at every interface; another vendor's is never opened for
// reading or writing: one whose path names its IDs is not opened at all, one whose path
// does not only without access, to ask the class driver whose it is.
TEST_F(HidClassBackendTest, AnotherVendorsInterfaceIsNeverOpenedForReadingOrWriting) {
    Add({KEYBOARD, LOCATION_B, 0x046D, 0xC31C, 9, 2});
    Add({UNNAMED, "", 0x045E, 0x0B13, 33, 33});
    const std::string ours = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&11&0&0000");
    Add({ours, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL});

    CHidDevice any;
    ASSERT_NE(any.OpenDevice(0, 0, 64, 64, 0), nullptr) << "vendor 0 wants any interface";
    EXPECT_EQ(any.Record()->attributes.VendorID, VENDOR_ID) << "ours is the first it may use";
    any.CloseDevice();
    CHidDevice device;
    ASSERT_NE(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 0), nullptr);
    device.CloseDevice();
    const std::vector<SpeakerphoneNode> found = ScanSpeakerphones();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].node, ours);

    EXPECT_EQ(m_driver.Opens(KEYBOARD), 0);
    EXPECT_GT(m_driver.Opens(UNNAMED), 0);
    EXPECT_EQ(m_driver.ReadWriteOpens(UNNAMED), 0);
    EXPECT_GT(m_driver.ReadWriteOpens(ours), 0);
}

TEST_F(HidClassBackendTest, AnUnnamedInterfaceOfOursIsOpenedOnceItsIdsAreKnown) {
    Add({UNNAMED, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL});
    CHidDevice device;
    ASSERT_NE(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 0), nullptr);
    EXPECT_EQ(device.Record()->path, LOCATION_A);
    device.CloseDevice();
    ASSERT_EQ(m_driver.opens.size(), 2u);
    EXPECT_EQ(m_driver.opens[0].access, 0u);
    EXPECT_EQ(m_driver.opens[1].access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
}

struct RefusalCase {
    const char* name;
    DWORD systemError;
    HidOpenError openError;
    bool noPermission;
    int32_t mode;  // as a scan finds it
};

// Access refused means no permission, as on Linux; another program holding the interface
// for itself alone makes it busy: there, in the mode its IDs tell, but in use.
const RefusalCase REFUSALS[] = {
    {"AccessDenied", ERROR_ACCESS_DENIED, HidOpenError::AccessDenied, true, DEVICE_MODE_ABSENT},
    {"HeldByAnotherProgram", ERROR_SHARING_VIOLATION, HidOpenError::Busy, false,
     DEVICE_MODE_NORMAL},
    {"Gone", ERROR_DEVICE_NOT_CONNECTED, HidOpenError::Gone, false, DEVICE_MODE_ABSENT},
    {"OtherFailure", ERROR_GEN_FAILURE, HidOpenError::Other, false, DEVICE_MODE_ABSENT},
};

TEST_F(HidClassBackendTest, ARefusedOpenTellsWhy) {
    const std::string path = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&11&0&0000");
    FakeInterface& speakerphone = Add({path, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL});
    for (const RefusalCase& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        speakerphone.openError = c.systemError;
        HidOpenError error = HidOpenError::None;
        EXPECT_EQ(m_backend.Open(path, error), nullptr);
        EXPECT_EQ(error, c.openError);
        CHidDevice device;
        EXPECT_EQ(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 0), nullptr);
        EXPECT_EQ(device.LastOpenError(), c.openError);
        const DeviceProbe probe = ChooseSpeakerphone(ScanSpeakerphones());
        EXPECT_EQ(probe.mode, c.mode);
        EXPECT_EQ(probe.NoPermission(), c.noPermission);
    }
}

// The restart into update mode brings a new interface at the same USB port: the one at
// the followed location is opened, never one of another speakerphone.
TEST_F(HidClassBackendTest, TheSpeakerphoneIsFoundAgainByItsLocation) {
    const std::string other = SpeakerphonePath(PRODUCT_ID_UPDATE, "7&22&0&0000");
    const std::string ours = SpeakerphonePath(PRODUCT_ID_UPDATE, "7&11&0&0000");
    Add({other, LOCATION_B, VENDOR_ID, PRODUCT_ID_UPDATE});
    Add({ours, LOCATION_A, VENDOR_ID, PRODUCT_ID_UPDATE});
    CHidDevice device;
    ASSERT_NE(device.OpenDeviceAtPath(VENDOR_ID, PRODUCT_ID_UPDATE, 64, 64, LOCATION_A), nullptr);
    EXPECT_EQ(device.Record()->interfacePath, ours);
    EXPECT_EQ(device.Record()->path, LOCATION_A);
    device.CloseDevice();
    EXPECT_EQ(m_driver.Opens(other), 0);
}

// Part of the interfaces' list: one with other report lengths is passed over and not
// counted, the index picks among the rest in the system's order.
TEST_F(HidClassBackendTest, OpensTheIndexthInterfaceWithTheRightReportLengths) {
    const std::string buttons = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&11&0&0001");
    const std::string first = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&11&0&0000");
    const std::string second = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&33&0&0000");
    Add({buttons, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL, 9, 9});
    Add({first, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL});
    Add({second, LOCATION_B, VENDOR_ID, PRODUCT_ID_NORMAL});
    CHidDevice device;
    ASSERT_NE(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 0), nullptr);
    EXPECT_EQ(device.Record()->interfacePath, first);
    ASSERT_NE(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 1), nullptr);
    EXPECT_EQ(device.Record()->interfacePath, second);
    EXPECT_EQ(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 2), nullptr);
    device.CloseDevice();
    const int listings = m_driver.listings;
    EXPECT_EQ(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 257, 64, 0), nullptr);
    EXPECT_EQ(m_driver.listings, listings) << "a payload of 257 is refused before any listing";
}

// Reports through CHidDevice: 65 bytes on the wire, the output report ID first.
TEST_F(HidClassBackendTest, ReportsCarryTheReportIdOnTheWireAndThePayloadToTheCaller) {
    const std::string path = SpeakerphonePath(PRODUCT_ID_NORMAL, "7&11&0&0000");
    FakeInterface& speakerphone = Add({path, LOCATION_A, VENDOR_ID, PRODUCT_ID_NORMAL});
    speakerphone.outputReportId = 0x02;
    CHidDevice device;
    ASSERT_NE(device.OpenDevice(VENDOR_ID, PRODUCT_ID_NORMAL, 64, 64, 0), nullptr);
    PipePair& wire = m_driver.Device(path);

    uint8_t payload[64];
    for (int i = 0; i < 64; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(device.WriteReport(payload, 500), 1);
    const std::vector<uint8_t> written = wire.Receive();
    ASSERT_EQ(written.size(), 65u);
    EXPECT_EQ(written[0], 0x02);
    EXPECT_EQ(written[1], 0xA0);
    EXPECT_EQ(written[64], 0xDF);

    std::vector<uint8_t> report(65);
    report[0] = 0x01;
    for (int i = 1; i < 65; ++i) report[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(wire.Send(report));
    uint8_t read[64] = {};
    ASSERT_EQ(device.ReadReport(read, WAIT_FOREVER), 1);
    EXPECT_EQ(read[0], 0x01);
    EXPECT_EQ(read[63], 0x40);

    // The device leaves: the reader's next read fails and the device reads gone.
    wire.CloseDevice();
    EXPECT_EQ(device.ReadReport(read, WAIT_FOREVER), 0);
    EXPECT_TRUE(device.DeviceGone());
    device.CloseDevice();
}

}  // namespace
