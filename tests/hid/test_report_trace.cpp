// Recording the reports that pass through CHidDevice into a pcapng trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SystemText.h"
#include "hid/CHidDevice.h"
#include "hid/ReportTrace.h"
#include "hid/virtual/VirtualHidBus.h"
#include "sim/SimTrace.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// These IDs also stand as hex text in the expected interface block below ("4F52:0C12"), so a
// change here must be made there too.
constexpr uint16_t VID = 0x4F52;
constexpr uint16_t PID = 0x0C12;
constexpr uint16_t OTHER_PID = 0x0D12;

// Reads four bytes, lowest first: 4D 3C 2B 1A gives 0x1A2B3C4D. The top byte is widened to
// unsigned before the shift, because from 0x80 upwards it would not fit a signed int. The caller
// makes sure that at + 3 lies inside b.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The reverse of Le32: 180 becomes B4 00 00 00.
Bytes Le32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// An option as pcapng lays it out: code, length, the value padded to four bytes.
Bytes Option(uint16_t code, const std::string& value) {
    // Rounds the value up to a multiple of four behind a four-byte header: 21 characters take 24
    // bytes, 28 with the header. The vector starts zeroed, so the padding is zero.
    Bytes out(4 + ((value.size() + 3) & ~size_t{3}), 0);
    out[0] = static_cast<uint8_t>(code);
    out[1] = static_cast<uint8_t>(code >> 8);
    // The length field holds the value's own size, 21 in that example, not the padded one.
    out[2] = static_cast<uint8_t>(value.size());
    out[3] = static_cast<uint8_t>(value.size() >> 8);
    std::copy(value.begin(), value.end(), out.begin() + 4);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Block {
    uint32_t type;
    size_t offset;
    // The whole block with its type and both length fields, so offsets into it count from the
    // type.
    Bytes bytes;
};

// The file's blocks, by their leading lengths.
std::vector<Block> Blocks(const Bytes& file) {
    std::vector<Block> blocks;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        const uint32_t length = Le32(file, at + 4);
        // Type, leading length and trailing length make 12 bytes, the least a block can have.
        // Without this check a length of 0 would keep the loop in place for ever. A block that
        // runs past the end stops the walk, so tests check the number of blocks they get.
        if (length < 12 || at + length > file.size()) break;
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
        blocks.push_back({Le32(file, at), at, Bytes(begin, begin + length)});
        at += length;
    }
    return blocks;
}

// The device side: takes every output report, answers each with an input report whose
// bytes are the output report's with the marker 0x83, or fails every write.
class EchoPeer : public VirtualHidPeer {
public:
    // Returning false makes the device's WriteReport give 0, and no answer is sent. Otherwise the
    // answer is queued from inside this call, so it can be on its way before the writer's call has
    // returned.
    bool OnOutputReport(const uint8_t* report, size_t length) override {
        if (m_failWrites.load()) return false;
        if (auto device = m_device.lock()) {
            Bytes answer(report, report + length);
            // Byte 0 is the report ID, so the marker sits at index 1. The rest is echoed, which
            // lets a test match an answer to its request.
            answer[1] = 0x83;
            device->SendInputReport(answer.data(), answer.size());
        }
        return true;
    }
    // Weak, so that the peer does not keep its device alive. It is empty until Plug has filled it,
    // and the peer sends no answers before that.
    std::weak_ptr<VirtualHidDevice> m_device;
    std::atomic<bool> m_failWrites{false};
};

class ReportTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SelectHidBackend(&m_bus);
        // The process ID keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = std::filesystem::temp_directory_path() /
                ("orvane12-trace-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "trace.pcapng").string();
    }
    // The trace and the chosen backend are state of the whole process, so both are reset for the
    // next test. Recording ends before its folder is removed, and the devices are closed while the
    // bus they were opened on still exists.
    void TearDown() override {
        StopReportTrace();
        for (CHidDevice& device : m_devices) device.CloseDevice();
        SelectHidBackend(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    // The bus names its devices in the order they are plugged: the first is virtual/1, the second
    // virtual/2. Callers that do not steer the peer may drop the returned pointer; the device goes
    // on answering.
    std::shared_ptr<EchoPeer> Plug(uint16_t productId) {
        auto peer = std::make_shared<EchoPeer>();
        VirtualHidDeviceConfig config;
        config.vendorId = VID;
        config.productId = productId;
        peer->m_device = m_bus.Plug(config, peer);
        return peer;
    }
    // Returns the result because gtest's ASSERT macros need a void function. Tests wrap the call
    // in ASSERT_TRUE to stop there, while the EXPECT inside adds the error text.
    bool Start() {
        std::string error;
        const bool started = StartReportTrace(m_path, "orvane12-test", "9.8.7.6", error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    Bytes FileBytes() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A payload carries no report ID. In the trace the ID byte stands in front, so the marker is
    // found at byte 1, the next value at byte 2, and the report is 65 bytes long.
    static Bytes Payload(uint8_t marker, uint8_t first) {
        Bytes payload(64, 0);
        payload[0] = marker;
        payload[1] = first;
        return payload;
    }

    VirtualHidBus m_bus;
    std::filesystem::path m_dir;
    std::string m_path;
    // Separate handles, so that one test can have the same product open on two of them at once.
    CHidDevice m_devices[3];
};

TEST_F(ReportTraceTest, TheSectionHeaderNamesTheProgramAndNothingElse) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(StopReportTrace(), "");
    // The length adds up as 24 fixed bytes, options of 28 and 120, 4 for the end of options and 4
    // for the repeated length: 180. No interface block follows, as no device has sent a report.
    const Bytes expected = Concat({
        {0x0A, 0x0D, 0x0D, 0x0A},  // section header block
        Le32Bytes(180),
        {0x4D, 0x3C, 0x2B, 0x1A},  // byte-order magic, little-endian
        {0x01, 0x00, 0x00, 0x00},  // version 1.0
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        Option(4, "orvane12-test 9.8.7.6"),  // shb_userappl
        Option(1,
               "ORVANE-12 report trace recorded by orvane12-test 9.8.7.6: the HID reports "
               "between the program and the speakerphone"),
        {0x00, 0x00, 0x00, 0x00},
        Le32Bytes(180),
    });
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(ReportTraceTest, EachReportIsAPacketWithItsDirectionAfterItsDevicesInterface) {
    Plug(PID);
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    // The device was opened before the trace began; its interface block must appear all the same,
    // ahead of its first report.
    ASSERT_TRUE(Start());
    const auto before = std::chrono::system_clock::now();
    const Bytes request = Payload(0x80, 0x11);
    ASSERT_EQ(m_devices[0].WriteReport(request.data(), 500), 1);
    Bytes answer(64, 0);
    ASSERT_EQ(m_devices[0].ReadReport(answer.data(), 500), 1);
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(StopReportTrace(), "");

    const std::vector<Block> blocks = Blocks(FileBytes());
    // Section header, interface, request and answer.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
    // 16 fixed bytes, options of 16, 20, 8 and 100, then 4 for the end of options and 4 for the
    // repeated length make 168. Changing a text here changes this sum once the text crosses a
    // multiple of four.
    const Bytes interface = Concat({
        {0x01, 0x00, 0x00, 0x00},
        Le32Bytes(168),
        {0x93, 0x00, 0x00, 0x00},  // LINKTYPE_USER0 (147)
        {0xFF, 0xFF, 0x00, 0x00},  // snap length 65535
        Option(2, "virtual/1"),
        Option(3, "HID 4F52:0C12"),
        {0x09, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00},  // if_tsresol: microseconds
        Option(1,
               "vendor 0x4F52, product 0x0C12, release 0x0100; input reports 65 bytes, output "
               "reports 65 bytes"),
        {0x00, 0x00, 0x00, 0x00},
        Le32Bytes(168),
    });
    EXPECT_EQ(blocks[1].bytes, interface);

    // Cut to whole microseconds, the resolution the interface declares, so a packet stamped within
    // the same microsecond does not fall below the lower bound.
    const uint64_t from =
        std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count();
    const uint64_t to =
        std::chrono::duration_cast<std::chrono::microseconds>(after.time_since_epoch()).count();
    struct Expected {
        const char* name;
        uint8_t marker;
        uint8_t flags;  // 2 outbound, 1 inbound
    } packets[] = {{"the request", 0x80, 0x02}, {"the answer", 0x83, 0x01}};
    uint64_t previous = 0;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(packets[i].name);
        const Bytes& b = blocks[2 + i].bytes;
        // 28 bytes up to the data, 65 of report, 3 of padding, 8 for the flags option, 4 for the
        // end of options and 4 for the repeated length: 112.
        ASSERT_EQ(b.size(), 112u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 12),
                  Concat({{0x06, 0x00, 0x00, 0x00}, Le32Bytes(112), Le32Bytes(0)}));
        // The timestamp is two words with the high one first, though each word is little-endian in
        // itself.
        const uint64_t micros = static_cast<uint64_t>(Le32(b, 12)) << 32 | Le32(b, 16);
        EXPECT_GE(micros, from);
        EXPECT_LE(micros, to);
        EXPECT_GE(micros, previous);
        previous = micros;
        EXPECT_EQ(Le32(b, 20), 65u);  // captured
        EXPECT_EQ(Le32(b, 24), 65u);  // original
        // Byte 0 stays 0 as the ID of an unnumbered report. 0x11 is expected in both packets
        // because the peer echoes it.
        Bytes report(65, 0);
        report[1] = packets[i].marker;
        report[2] = 0x11;
        EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 93), report);
        EXPECT_EQ(Bytes(b.begin() + 93, b.end()),
                  Concat({{0x00, 0x00, 0x00},        // padding
                          {0x02, 0x00, 0x04, 0x00},  // epb_flags
                          {packets[i].flags, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x00, 0x00},  // end of options
                          Le32Bytes(112)}));
    }
}

TEST_F(ReportTraceTest, AFailedWriteIsMarkedOnItsPacket) {
    auto peer = Plug(PID);
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    ASSERT_TRUE(Start());
    const Bytes request = Payload(0x80, 0x22);
    peer->m_failWrites.store(true);
    EXPECT_EQ(m_devices[0].WriteReport(request.data(), 500), 0);
    peer->m_failWrites.store(false);
    EXPECT_EQ(m_devices[0].WriteReport(request.data(), 500), 1);
    EXPECT_EQ(StopReportTrace(), "");

    SimTrace trace;
    std::string error;
    const Bytes file = FileBytes();
    ASSERT_TRUE(SimTrace::Parse(file, trace, error)) << error;
    // The failed write still leaves its packet. The answer to the second write is not read here
    // and is not in the trace, so the two packets are the two writes.
    ASSERT_EQ(trace.packets.size(), 2u);
    EXPECT_TRUE(trace.packets[0].writeFailed);
    EXPECT_FALSE(trace.packets[1].writeFailed);
    const std::vector<Block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), 4u);
    // The flags value lies at 28 + 65 + 3 bytes of padding + 4 of option header = 100. The failure
    // is the bit 0x00010000 on top of the direction, 2.
    EXPECT_EQ(Le32(blocks[2].bytes, 100), 0x00010002u);  // outbound, write failed
    EXPECT_EQ(Le32(blocks[3].bytes, 100), 0x00000002u);
}

TEST_F(ReportTraceTest, EachOpenedDeviceGetsItsInterfaceWithItsFirstReport) {
    Plug(PID);
    Plug(OTHER_PID);
    ASSERT_TRUE(Start());
    const Bytes request = Payload(0x80, 0x33);
    // A look that sends nothing, as the watcher's, leaves no trace.
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    m_devices[0].CloseDevice();
    struct Step {
        int device;
        uint16_t productId;
    } steps[] = {{0, PID}, {1, OTHER_PID}, {0, PID}, {2, PID}};
    // An interface stands for one opening of a handle, not for a device. Handles 0 and 1 get
    // interfaces 0 and 1, the third step reuses the open handle 0 and its interface, and handle 2
    // gets interface 2 although it opens the same product as handle 0.
    for (const Step& step : steps) {
        CHidDevice& device = m_devices[step.device];
        if (!device.IsOpen()) {
            ASSERT_TRUE(device.OpenDevice(VID, step.productId, 64, 64, 0));
        }
        ASSERT_EQ(device.WriteReport(request.data(), 500), 1);
    }
    // Closing and opening again makes a new interface, number 3, for the same handle and device.
    m_devices[0].CloseDevice();
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    ASSERT_EQ(m_devices[0].WriteReport(request.data(), 500), 1);
    EXPECT_EQ(StopReportTrace(), "");

    SimTrace trace;
    std::string error;
    ASSERT_TRUE(SimTrace::Parse(FileBytes(), trace, error)) << error;
    ASSERT_EQ(trace.interfaces.size(), 4u);
    const char* names[] = {"virtual/1", "virtual/2", "virtual/1", "virtual/1"};
    const uint16_t products[] = {PID, OTHER_PID, PID, PID};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace.interfaces[i].name, names[i]) << i;
        EXPECT_EQ(trace.interfaces[i].productId, products[i]) << i;
    }
    std::vector<uint32_t> interfaceOfPacket;
    for (const SimTracePacket& p : trace.packets) {
        // Only the writes are picked, so the list has one entry for each WriteReport call above.
        if (!p.fromDevice) interfaceOfPacket.push_back(p.interfaceIndex);
    }
    EXPECT_EQ(interfaceOfPacket, (std::vector<uint32_t>{0, 1, 0, 2, 3}));
}

// A writer and a reader on their threads, many reports: every one arrives, in order, and
// no answer comes before the request it answers, however the two threads interleave.
TEST_F(ReportTraceTest, ManyReportsFromTwoThreadsKeepTheirOrder) {
    Plug(PID);
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    ASSERT_TRUE(Start());
    constexpr uint32_t COUNT = 20000;
    std::atomic<uint32_t> read{0};
    std::thread reader([&] {
        Bytes answer(64, 0);
        // The timeout ends the loop when an answer fails to come, and the count checked after the
        // join then shows it.
        while (read.load() < COUNT && m_devices[0].ReadReport(answer.data(), 2000) == 1) {
            read.fetch_add(1);
        }
    });
    // Each answer follows a finished or running write, so read is never above i here and the
    // unsigned difference does not wrap. At most 33 answers are outstanding after a write, about
    // half the queue.
    for (uint32_t i = 0; i < COUNT; ++i) {
        // Keep within the handle's queue of 64 reports.
        while (i - read.load() > 32) std::this_thread::yield();
        Bytes request(64, 0);
        request[0] = 0x81;
        // The counter sits behind the marker, the one byte the peer overwrites, so it comes back
        // unchanged in the answer. With the ID byte in front it is found at byte 2 in the trace.
        std::memcpy(&request[1], &i, sizeof i);
        ASSERT_EQ(m_devices[0].WriteReport(request.data(), 500), 1);
    }
    reader.join();
    ASSERT_EQ(read.load(), COUNT);
    EXPECT_EQ(StopReportTrace(), "");

    SimTrace trace;
    std::string error;
    ASSERT_TRUE(SimTrace::Parse(FileBytes(), trace, error)) << error;
    // Each request and each answer has a packet; none may be dropped under load.
    ASSERT_EQ(trace.packets.size(), 2 * COUNT);
    uint32_t sent = 0;
    uint32_t answered = 0;
    for (const SimTracePacket& p : trace.packets) {
        uint32_t counter = 0;
        std::memcpy(&counter, &p.bytes[2], sizeof counter);
        if (p.fromDevice) {
            ASSERT_EQ(counter, answered) << "answers out of order";
            // An answer may be read before the write that caused it has returned, yet the request
            // must stand first in the file. When answer 7 comes up, requests 0 to 7 have passed
            // and sent is at least 8.
            ASSERT_LT(answered, sent) << "an answer before its request";
            ++answered;
        } else {
            ASSERT_EQ(counter, sent) << "requests out of order";
            ++sent;
        }
    }
}

TEST_F(ReportTraceTest, OneTraceAtATimeIntoAFileThatCanBeWritten) {
    std::string error;
    EXPECT_FALSE(StartReportTrace((m_dir / "missing" / "t.pcapng").string(), "p", "1", error));
    EXPECT_NE(error.find(test::MissingFolderText()), std::string::npos) << error;
    // A start that fails must leave no trace running, or the next start would be refused.
    EXPECT_FALSE(ReportTraceRunning());

    ASSERT_TRUE(Start());
    EXPECT_TRUE(ReportTraceRunning());
    error.clear();
    EXPECT_FALSE(StartReportTrace((m_dir / "second.pcapng").string(), "p", "1", error));
    EXPECT_EQ(error, "a trace is being recorded already");
    // The refusal must come before the second file is created, so that a rejected start leaves
    // nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "second.pcapng"));
    EXPECT_EQ(StopReportTrace(), "");
    EXPECT_FALSE(ReportTraceRunning());
    EXPECT_EQ(StopReportTrace(), "");  // nothing to stop

    // Once stopped, reports pass without a trace.
    Plug(PID);
    ASSERT_TRUE(m_devices[0].OpenDevice(VID, PID, 64, 64, 0));
    // Taken after the device is opened, so that the comparison below covers the write alone.
    const auto size = std::filesystem::file_size(m_path);
    const Bytes request = Payload(0x80, 0x44);
    EXPECT_EQ(m_devices[0].WriteReport(request.data(), 500), 1);
    EXPECT_EQ(std::filesystem::file_size(m_path), size);
}

TEST_F(ReportTraceTest, TheScopedTraceRunsOnlyWithAPath) {
    {
        ScopedReportTrace none("", "p", "1");
        EXPECT_TRUE(none.Ok());
        EXPECT_FALSE(none.Running());
        EXPECT_FALSE(ReportTraceRunning());
    }
    {
        ScopedReportTrace trace(m_path, "p", "1");
        EXPECT_TRUE(trace.Ok());
        EXPECT_TRUE(ReportTraceRunning());
        ScopedReportTrace second((m_dir / "second.pcapng").string(), "p", "1");
        EXPECT_FALSE(second.Ok());
        // Running() speaks for the object's own trace: the first one is still recording while the
        // second says no.
        EXPECT_FALSE(second.Running());
    }
    // Leaving the scope ends the recording, and the file stays.
    EXPECT_FALSE(ReportTraceRunning());
    EXPECT_TRUE(std::filesystem::exists(m_path));
}

}  // namespace
}  // namespace orvane
