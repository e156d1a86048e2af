/*
 * Drives CHidDevice against devices plugged into a VirtualHidBus, with no hardware. A test
 * configures and plugs devices, opens one through the fixture's CHidDevice, and then checks both
 * ends: the record and return codes on the caller's side, and the open counts, open handles or
 * recorded output reports on the device's side. The selected backend is state outside the
 * CHidDevice, so it has to be set before an open, and the fixture resets it after each test. Two
 * small backends replace the bus where a test must watch a search begin or have a read succeed
 * after an abort.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hid/CHidDevice.h"
#include "hid/virtual/VirtualHidBus.h"

using namespace orvane;

namespace {

using namespace std::chrono_literals;

constexpr uint16_t VID = 0x4F52;
constexpr uint16_t PID = 0x0C12;
// Differs from PID in the high byte alone, so a search comparing only the vendor, or only the low
// byte 0x12, would take the wrong device.
constexpr uint16_t OTHER_PID = 0x0D12;

// The default of 65 is one report ID byte plus the 64 payload bytes that the fixture's Open asks
// for. Both directions get the same length; a test that needs them unequal overwrites the fields
// afterwards.
VirtualHidDeviceConfig Interface(uint16_t vendorId, uint16_t productId,
                                 uint16_t reportLength = 65) {
    VirtualHidDeviceConfig config;
    config.vendorId = vendorId;
    config.productId = productId;
    config.inputReportByteLength = reportLength;
    config.outputReportByteLength = reportLength;
    return config;
}

// The device's side of the link: keeps its own copy of each output report, so a caller that reuses
// its payload buffer for the next write cannot change what was recorded.
class RecordingPeer : public VirtualHidPeer {
public:
    bool OnOutputReport(const uint8_t* report, size_t length) override {
        std::lock_guard lock(m_mutex);
        m_reports.emplace_back(report, report + length);
        return true;
    }
    // Hands out a copy made under the lock, so a test can go through the reports while a write on
    // another thread adds more.
    std::vector<std::vector<uint8_t>> Reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_reports;
};

// Passes everything to the bus and counts the enumerations, with a hook that
// sees the bus at the moment a search begins.
class CountingBackend : public HidBackend {
public:
    // The bus is held by reference and has to outlive this backend.
    explicit CountingBackend(VirtualHidBus& bus) : m_bus(bus) {}
    const char* Name() const override { return "counting"; }
    std::vector<std::string> Enumerate() override {
        ++m_enumerations;
        // Runs before the bus is asked, so the hook sees the handles as they stand when the search
        // starts. An empty hook is skipped, because calling an empty std::function throws.
        if (m_onEnumerate) m_onEnumerate();
        return m_bus.Enumerate();
    }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override {
        return m_bus.Open(path, error);
    }
    bool ProbeIds(const std::string& path, uint16_t& vendorId, uint16_t& productId) override {
        return m_bus.ProbeIds(path, vendorId, productId);
    }

    int m_enumerations = 0;
    std::function<void()> m_onEnumerate;

private:
    VirtualHidBus& m_bus;
};

class HidDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { SelectHidBackend(&m_bus); }
    // Runs after the test body, when a backend local to that test is already destroyed. A handle
    // that is still open here must therefore not refer back to the backend that gave it.
    void TearDown() override {
        m_device.CloseDevice();
        SelectHidBackend(nullptr);
    }

    // Devices plugged this way share one peer, so Reports() does not tell which of them received a
    // report.
    std::shared_ptr<VirtualHidDevice> Plug(const VirtualHidDeviceConfig& config) {
        return m_bus.Plug(config, m_peer);
    }
    // Asks for 64 payload bytes each way, which means reports of 65 bytes. The index counts from 0
    // among the matches.
    HidDeviceRecord* Open(int32_t vendorId, int32_t productId, int32_t index = 0) {
        return m_device.OpenDevice(vendorId, productId, 64, 64, index);
    }

    // Declared before the device object so that it is destroyed after it.
    VirtualHidBus m_bus;
    std::shared_ptr<RecordingPeer> m_peer = std::make_shared<RecordingPeer>();
    CHidDevice m_device;
};

// Fails first on an empty bus, then with a device that shares only the vendor ID. LastOpenError
// stays None in that case: nothing that was wanted refused to open.
TEST_F(HidDeviceTest, WithoutMatchingDeviceOpenFailsAndHoldsNothing) {
    EXPECT_EQ(Open(VID, PID), nullptr);

    auto other = Plug(Interface(VID, OTHER_PID));
    EXPECT_EQ(Open(VID, PID), nullptr);
    EXPECT_EQ(m_device.Record(), nullptr);
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.LastOpenError(), HidOpenError::None);
    // Its properties name the other product: the search never opened it.
    EXPECT_EQ(other->TotalOpens(), 0u);
    EXPECT_EQ(other->OpenHandles(), 0);
}

TEST_F(HidDeviceTest, MatchIndexCountsMatchesInEnumerationOrder) {
    VirtualHidDeviceConfig first = Interface(VID, PID);
    // The two devices have the same IDs and lengths; the version number is what tells in the
    // record which one was opened.
    first.versionNumber = 0x0101;
    VirtualHidDeviceConfig second = Interface(VID, PID);
    second.versionNumber = 0x0102;
    auto a = Plug(first);
    auto b = Plug(second);

    ASSERT_NE(Open(VID, PID, 0), nullptr);
    EXPECT_EQ(m_device.Record()->attributes.VersionNumber, 0x0101);
    EXPECT_EQ(a->OpenHandles(), 1);
    EXPECT_EQ(b->OpenHandles(), 0);

    ASSERT_NE(Open(VID, PID, 1), nullptr);
    EXPECT_EQ(m_device.Record()->attributes.VersionNumber, 0x0102);
    // Opening index 1 has also closed the handle on the first device, since one CHidDevice holds
    // one interface at a time.
    EXPECT_EQ(a->OpenHandles(), 0);
    EXPECT_EQ(b->OpenHandles(), 1);

    // Two matches have the indexes 0 and 1, so 2 finds nothing. The failed open still gives up the
    // handle held on b.
    EXPECT_EQ(Open(VID, PID, 2), nullptr);
    EXPECT_EQ(a->OpenHandles() + b->OpenHandles(), 0);
}

// A device with several interfaces under the same IDs is reached through its 65-byte one.
TEST_F(HidDeviceTest, InterfaceWithNineByteReportsIsSkippedAndNotCounted) {
    // Plugged first on purpose: if the search counted it, index 0 would land here and index 1 on
    // the 65-byte interface. As it is, index 0 gives the 65-byte one and index 1 nothing.
    auto keyboardLike = Plug(Interface(VID, PID, 9));
    auto control = Plug(Interface(VID, PID, 65));

    HidDeviceRecord* record = Open(VID, PID, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->caps.InputReportByteLength, 65);
    EXPECT_EQ(control->OpenHandles(), 1);
    EXPECT_EQ(keyboardLike->OpenHandles(), 0);
    EXPECT_EQ(Open(VID, PID, 1), nullptr);
}

// One plugged interface and one request. The report lengths are what the device has, the payloads
// what the caller asks for; the search always asks for VID and PID, whatever IDs the device
// carries.
struct MatchCase {
    const char* name;
    uint16_t vendorId;
    uint16_t productId;
    uint16_t inputReportByteLength;
    uint16_t outputReportByteLength;
    int32_t inputPayload;
    int32_t outputPayload;
    bool opens;
    // How often the search opened the interface: the IDs come from its properties, so
    // another device is never opened; one with our IDs is opened to learn its lengths.
    uint64_t opensOfIt;
};

// GoogleTest finds this by argument type and prints the case name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// The wanted report length is the payload plus the ID byte and must be met exactly: 64 wants 65,
// so 66 is refused as well as 9. Payload 0 is the exception, as it wants length 0 and not 1. The
// largest payload, 256, wants 257.
const MatchCase MATCHES[] = {
    {"IdsAnd65ByteReports", VID, PID, 65, 65, 64, 64, true, 1},
    {"OtherVendor", 0x046D, PID, 65, 65, 64, 64, false, 0},
    {"OtherVendorsKeyboard", 0x046D, 0xC31C, 9, 9, 64, 64, false, 0},
    {"OtherProduct", VID, OTHER_PID, 65, 65, 64, 64, false, 0},
    {"InputNineBytes", VID, PID, 9, 65, 64, 64, false, 1},
    {"OutputNineBytes", VID, PID, 65, 9, 64, 64, false, 1},
    {"OutputReportLongerByOne", VID, PID, 65, 66, 64, 64, false, 1},
    {"PayloadZeroWantsNoOutputReport", VID, PID, 65, 0, 64, 0, true, 1},
    {"PayloadZeroRefusesAnOutputReport", VID, PID, 65, 65, 64, 0, false, 1},
    {"LargestPayload", VID, PID, 257, 257, 256, 256, true, 1},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one HidDeviceTest already has.
class HidDeviceMatch : public HidDeviceTest, public ::testing::WithParamInterface<MatchCase> {};

// The open without a physical path, as the watcher's first open once did it: by IDs alone.
TEST_P(HidDeviceMatch, OpensOnlyTheWantedIdsAndLengths) {
    const MatchCase& c = GetParam();
    VirtualHidDeviceConfig config = Interface(c.vendorId, c.productId);
    config.inputReportByteLength = c.inputReportByteLength;
    config.outputReportByteLength = c.outputReportByteLength;
    auto plugged = Plug(config);
    EXPECT_EQ(m_device.OpenDevice(VID, PID, c.inputPayload, c.outputPayload, 0) != nullptr,
              c.opens);
    EXPECT_EQ(plugged->TotalOpens(), c.opensOfIt);
}

// Other vendors' devices before and after the speakerphone: none of them is opened, and
// the speakerphone once.
TEST_F(HidDeviceTest, OpenWithoutAPathOpensNoDeviceOfAnotherVendor) {
    auto keyboard = Plug(Interface(0x046D, 0xC31C, 9));
    // Has the wanted product ID under another vendor, so a match on the product alone would open
    // it.
    auto headset = Plug(Interface(0x1395, PID));
    auto phone = Plug(Interface(VID, PID));
    auto mouse = Plug(Interface(0x046D, 0xC077, 5));
    ASSERT_NE(Open(VID, PID), nullptr);
    EXPECT_EQ(m_device.Record()->interfacePath, phone->Path());
    // Checked before the searches below, because the one for index 1 matches the phone's IDs and
    // may open it again to learn its lengths.
    EXPECT_EQ(phone->TotalOpens(), 1u);
    m_device.CloseDevice();
    EXPECT_EQ(Open(VID, OTHER_PID), nullptr);
    EXPECT_EQ(Open(VID, PID, 1), nullptr);
    EXPECT_EQ(keyboard->TotalOpens() + headset->TotalOpens() + mouse->TotalOpens(), 0u);
}

// The case name becomes part of the test name, so names in the table must be unique and made of
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Rules, HidDeviceMatch, ::testing::ValuesIn(MATCHES),
                         [](const auto& info) { return std::string(info.param.name); });

// With both IDs zero the index counts interfaces that open and answer the query, whatever their
// IDs or report lengths. Here 0x1111 is index 0, the forbidden and the mute one are passed over,
// 0x4444 is index 1 in spite of its 9-byte reports, and 0x5555 is index 2. Index 3 finds nothing.
TEST_F(HidDeviceTest, ZeroIdsOpenTheIndexthInterfaceThatOpensAndAnswers) {
    auto first = Plug(Interface(0x1111, 0x0001));
    VirtualHidDeviceConfig forbidden = Interface(0x2222, 0x0002);
    forbidden.openError = HidOpenError::AccessDenied;
    Plug(forbidden);
    VirtualHidDeviceConfig mute = Interface(0x3333, 0x0003);
    mute.queryFails = true;
    Plug(mute);
    auto second = Plug(Interface(0x4444, 0x0004, 9));
    auto third = Plug(Interface(0x5555, 0x0005));

    HidDeviceRecord* record = m_device.OpenDevice(0, 0, 64, 64, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->attributes.VendorID, 0x5555);
    EXPECT_EQ(third->OpenHandles(), 1);
    EXPECT_EQ(first->OpenHandles() + second->OpenHandles(), 0);
    EXPECT_EQ(m_device.OpenDevice(0, 0, 64, 64, 3), nullptr);
}

TEST_F(HidDeviceTest, PayloadAbove256IsRefusedBeforeAnyEnumeration) {
    CountingBackend counting(m_bus);
    SelectHidBackend(&counting);
    // Reports of 257 bytes fit a payload of 256, so the last open succeeds and shows that the
    // counter does move once a search really runs.
    Plug(Interface(VID, PID, 257));

    EXPECT_EQ(m_device.OpenDevice(VID, PID, 257, 64, 0), nullptr);
    EXPECT_EQ(m_device.OpenDevice(VID, PID, 64, 257, 0), nullptr);
    EXPECT_EQ(counting.m_enumerations, 0);

    EXPECT_NE(m_device.OpenDevice(VID, PID, 256, 256, 0), nullptr);
    EXPECT_EQ(counting.m_enumerations, 1);
}

TEST_F(HidDeviceTest, OpenOnOpenObjectClosesTheOldInterfaceFirst) {
    CountingBackend counting(m_bus);
    SelectHidBackend(&counting);
    auto a = Plug(Interface(VID, PID));
    auto b = Plug(Interface(VID, OTHER_PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    ASSERT_EQ(a->OpenHandles(), 1);

    // The value -1 means that the hook has not run. A 0 afterwards proves two things: a search
    // took place, and the old handle was closed before it began.
    int openWhenSearchBegan = -1;
    counting.m_onEnumerate = [&] { openWhenSearchBegan = a->OpenHandles(); };

    // The new open fails: the old interface is closed all the same.
    EXPECT_EQ(Open(VID, 0x7777), nullptr);
    EXPECT_EQ(openWhenSearchBegan, 0);
    EXPECT_EQ(a->OpenHandles(), 0);
    EXPECT_EQ(m_device.Record(), nullptr);
    EXPECT_FALSE(m_device.IsOpen());

    ASSERT_NE(Open(VID, PID), nullptr);
    // The open just above ran the hook too and left 0 behind; without this reset the check below
    // could pass on that old value.
    openWhenSearchBegan = -1;
    ASSERT_NE(Open(VID, OTHER_PID), nullptr);
    EXPECT_EQ(openWhenSearchBegan, 0);
    EXPECT_EQ(a->OpenHandles(), 0);
    EXPECT_EQ(b->OpenHandles(), 1);
}

TEST_F(HidDeviceTest, CloseDeviceTwiceIsHarmless) {
    // An object that was never opened must take CloseDevice as well, twice in a row.
    CHidDevice fresh;
    fresh.CloseDevice();
    fresh.CloseDevice();
    EXPECT_EQ(fresh.Record(), nullptr);

    auto a = Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    m_device.CloseDevice();
    m_device.CloseDevice();
    EXPECT_EQ(a->OpenHandles(), 0);
    EXPECT_EQ(m_device.Record(), nullptr);
    EXPECT_FALSE(m_device.IsOpen());
    // And the object opens again as new.
    ASSERT_NE(Open(VID, PID), nullptr);
    EXPECT_EQ(a->OpenHandles(), 1);
}

// WriteReport gives 1 for success and 0 for failure. After AbortRead, writes fail along with
// reads, and WAIT_FOREVER must return at once instead of waiting.
TEST_F(HidDeviceTest, WriteWithoutOpenOrAfterAbortTouchesNothing) {
    const std::array<uint8_t, 64> payload{};
    CHidDevice neverOpened;
    EXPECT_EQ(neverOpened.WriteReport(payload.data(), 500), 0);

    Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    m_device.AbortRead();
    EXPECT_EQ(m_device.WriteReport(payload.data(), 500), 0);
    EXPECT_EQ(m_device.WriteReport(payload.data(), WAIT_FOREVER), 0);
    EXPECT_TRUE(m_peer->Reports().empty());
}

// The parameter is the report ID that the device declares for its output reports.
class HidDeviceWrite : public HidDeviceTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(HidDeviceWrite, EveryReportIsTheOutputReportIdThenThe64CallerBytes) {
    VirtualHidDeviceConfig config = Interface(VID, PID);
    config.outputReportId = GetParam();
    Plug(config);
    ASSERT_NE(Open(VID, PID), nullptr);

    std::array<uint8_t, 64> payload{};
    // Marks the first two and the last two bytes with different values, so a shift by one or a cut
    // at either end shows. With the ID in front, payload[0] lands in report[1] and payload[63] in
    // report[64].
    payload[0] = 0x5A;
    payload[1] = 0x01;
    payload[62] = 0xFE;
    payload[63] = 0xA5;
    ASSERT_EQ(m_device.WriteReport(payload.data(), 500), 1);
    // Changes one byte between the writes: the second report must carry the new value, while the
    // first recorded one keeps 0x5A.
    payload[0] = 0x33;
    ASSERT_EQ(m_device.WriteReport(payload.data(), 500), 1);

    const auto reports = m_peer->Reports();
    ASSERT_EQ(reports.size(), 2u);
    std::vector<uint8_t> expected(65, 0x00);
    expected[0] = GetParam();
    expected[1] = 0x5A;
    expected[2] = 0x01;
    expected[63] = 0xFE;
    expected[64] = 0xA5;
    EXPECT_EQ(reports[0], expected);
    expected[1] = 0x33;
    EXPECT_EQ(reports[1], expected);
}

// ID 0x00 still takes up the first byte of the report. std::to_string prints the number in
// decimal, so 0x3C gives the test name Id60.
INSTANTIATE_TEST_SUITE_P(ReportIds, HidDeviceWrite, ::testing::Values(0x00, 0x01, 0x3C),
                         [](const auto& info) { return "Id" + std::to_string(info.param); });

TEST_F(HidDeviceTest, ReadGivesThe64BytesAfterTheReportId) {
    auto device = Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    std::array<uint8_t, 65> report{};
    report[0] = 0x01;  // report ID
    report[1] = 0x81;
    report[2] = 0x42;
    report[64] = 0xEE;
    // Sent before anyone reads, so the report must be kept until ReadReport asks for it.
    device->SendInputReport(report.data(), report.size());

    // Bytes behind the 64 of the payload must stay as they were.
    std::array<uint8_t, 70> buffer;
    buffer.fill(0xCC);
    ASSERT_EQ(m_device.ReadReport(buffer.data(), 500), 1);
    EXPECT_EQ(buffer[0], 0x81);
    EXPECT_EQ(buffer[1], 0x42);
    // This is report[3], a zero. It has replaced the 0xCC fill, so the zero bytes are copied too.
    EXPECT_EQ(buffer[2], 0x00);
    EXPECT_EQ(buffer[63], 0xEE);
    EXPECT_EQ(buffer[64], 0xCC);
    EXPECT_EQ(buffer[69], 0xCC);
}

TEST_F(HidDeviceTest, StalledWriteFailsAfterItsTimeout) {
    auto device = Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    device->SetWriteStall(true);
    const std::array<uint8_t, 64> payload{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_device.WriteReport(payload.data(), 500), 0);
    // It waited out the time-out instead of giving up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 490ms);
    EXPECT_TRUE(m_peer->Reports().empty());

    // The time-out has not spoilt the handle: once the stall ends, the next write succeeds without
    // a new open.
    device->SetWriteStall(false);
    EXPECT_EQ(m_device.WriteReport(payload.data(), 500), 1);
}

TEST_F(HidDeviceTest, AbortReadWakesReaderBlockedForever) {
    Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    auto reader = std::async(std::launch::async, [&] {
        std::array<uint8_t, 64> buffer{};
        return m_device.ReadReport(buffer.data(), WAIT_FOREVER);
    });
    // Gives the reader time to block in its read. Should the abort still come first, the read must
    // return 0 all the same, so the result does not hang on this timing.
    std::this_thread::sleep_for(20ms);
    m_device.AbortRead();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
    // An aborted device no longer counts as open, although CloseDevice has not been called yet.
    EXPECT_FALSE(m_device.IsOpen());
}

// An abort lasts: a report that comes in later is not handed out, and even a read without a time
// limit returns 0 instead of waiting.
TEST_F(HidDeviceTest, ReportArrivingAfterAbortReadIsAFailure) {
    auto device = Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    m_device.AbortRead();
    const std::array<uint8_t, 65> report = {0x01, 0x77};
    device->SendInputReport(report.data(), report.size());
    std::array<uint8_t, 64> buffer{};
    EXPECT_EQ(m_device.ReadReport(buffer.data(), 100), 0);
    EXPECT_EQ(m_device.ReadReport(buffer.data(), WAIT_FOREVER), 0);
}

// A handle whose reads complete even after Abort, as a read already under way may:
// the transport itself must then report the failure.
class LateReportBackend : public HidBackend {
public:
    const char* Name() const override { return "late-report"; }
    class Handle : public HidHandle {
    public:
        // Answers with the IDs and lengths that the fixture's Open asks for, so the search accepts
        // this handle. The backend overrides nothing that would tell them without an open.
        bool Query(HidInterfaceInfo& info) override {
            info.vendorId = VID;
            info.productId = PID;
            info.inputReportByteLength = 65;
            info.outputReportByteLength = 65;
            return true;
        }
        // Succeeds at once whatever the time-out, and fills only the report ID and the first
        // payload byte; the rest of the buffer is left alone.
        HidReadStatus Read(uint8_t* buf, size_t len, int32_t) override {
            buf[0] = 0x01;
            buf[1] = 0x99;
            return HidReadStatus::Ok;
        }
        bool Write(const uint8_t*, size_t, int32_t) override { return true; }
        // Does nothing, so Read goes on returning Ok after an abort.
        void Abort() override {}
    };
    std::vector<std::string> Enumerate() override { return {"late/0"}; }
    std::unique_ptr<HidHandle> Open(const std::string&, HidOpenError& error) override {
        error = HidOpenError::None;
        return std::make_unique<Handle>();
    }
};

TEST_F(HidDeviceTest, ReadCompletingAfterAbortReadIsAFailure) {
    LateReportBackend late;
    SelectHidBackend(&late);
    ASSERT_NE(Open(VID, PID), nullptr);
    std::array<uint8_t, 64> buffer{};
    // Shows that the handle delivers before the abort, so the 0 further down can only come from
    // CHidDevice noting the abort itself.
    ASSERT_EQ(m_device.ReadReport(buffer.data(), WAIT_FOREVER), 1);
    EXPECT_EQ(buffer[0], 0x99);

    m_device.AbortRead();
    buffer[0] = 0x00;
    EXPECT_EQ(m_device.ReadReport(buffer.data(), WAIT_FOREVER), 0);
}

TEST_F(HidDeviceTest, UnpluggedDeviceFailsReadsAndWrites) {
    auto device = Plug(Interface(VID, PID));
    ASSERT_NE(Open(VID, PID), nullptr);
    auto reader = std::async(std::launch::async, [&] {
        std::array<uint8_t, 64> buffer{};
        return m_device.ReadReport(buffer.data(), WAIT_FOREVER);
    });
    // There is no pause before this, so the unplug may come before or during the read; both must
    // end a read without time limit with 0.
    device->Unplug();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
    const std::array<uint8_t, 64> payload{};
    EXPECT_EQ(m_device.WriteReport(payload.data(), 500), 0);
}

// The forbidden device has the vendor VID and the product ID given here; the openable one has VID
// and PID.
struct OpenErrorCase {
    const char* name;
    bool plugForbidden;
    uint16_t forbiddenProductId;
    bool plugOpenable;
    int32_t wantedVendorId;
    int32_t wantedProductId;
    HidOpenError expectedError;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

// AccessDenied is expected only when a device that fits the wanted IDs refused and no other
// opened. A refused device of another product leaves None, while with IDs 0 and 0 any refused
// device counts. In the last case the refusal is dropped because the second device opens.
const OpenErrorCase OPEN_ERRORS[] = {
    {"Absent", false, PID, false, VID, PID, HidOpenError::None},
    {"PresentButNotPermitted", true, PID, false, VID, PID, HidOpenError::AccessDenied},
    {"OtherProductNotPermitted", true, OTHER_PID, false, VID, PID, HidOpenError::None},
    {"AnyIdsNotPermitted", true, PID, false, 0, 0, HidOpenError::AccessDenied},
    {"NotPermittedButAnotherOpens", true, PID, true, VID, PID, HidOpenError::None},
};

class HidDeviceOpenError : public HidDeviceTest,
                           public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(HidDeviceOpenError, TellsNotPermittedFromAbsent) {
    const OpenErrorCase& c = GetParam();
    if (c.plugForbidden) {
        VirtualHidDeviceConfig forbidden = Interface(VID, c.forbiddenProductId);
        forbidden.openError = HidOpenError::AccessDenied;
        // Plugged ahead of the openable device, so the search meets the refusal first and has to
        // go on past it.
        Plug(forbidden);
    }
    if (c.plugOpenable) Plug(Interface(VID, PID));
    const bool opened =
        m_device.OpenDevice(c.wantedVendorId, c.wantedProductId, 64, 64, 0) != nullptr;
    EXPECT_EQ(opened, c.plugOpenable);
    EXPECT_EQ(m_device.LastOpenError(), c.expectedError);
}

INSTANTIATE_TEST_SUITE_P(Cases, HidDeviceOpenError, ::testing::ValuesIn(OPEN_ERRORS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
