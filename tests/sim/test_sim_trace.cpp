// The simulated device's reader of report traces, on pcapng files put together here
// block by block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimTrace.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// A pcapng file in the making, in either byte order.
class File {
public:
    // The byte order is chosen once and used for every field, so one File never mixes the two.
    explicit File(bool bigEndian = false) : m_big(bigEndian) {}

    // Shifts spell the order out, so the result does not depend on the machine running the test:
    // 147 (0x0093) becomes 93 00 in little-endian and 00 93 in big-endian.
    static void Put16(Bytes& out, uint16_t v, bool big) {
        if (big) {
            out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        } else {
            out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        }
    }
    // The order has to hold on two levels, between the halves here and within each half in Put16:
    // 0x1A2B3C4D comes out as 4D 3C 2B 1A or as 1A 2B 3C 4D.
    static void Put32(Bytes& out, uint32_t v, bool big) {
        Put16(out, static_cast<uint16_t>(big ? v >> 16 : v), big);
        Put16(out, static_cast<uint16_t>(big ? v : v >> 16), big);
    }
    // The length field keeps the unpadded size while the bytes are filled up to a multiple of 4.
    // The 9 letters of "virtual/1" give a length of 9 and 4 + 9 = 13 bytes, padded to 16.
    Bytes Option(uint16_t code, const Bytes& value) const {
        Bytes out;
        Put16(out, code, m_big);
        Put16(out, static_cast<uint16_t>(value.size()), m_big);
        out.insert(out.end(), value.begin(), value.end());
        out.resize((out.size() + 3) & ~size_t{3}, 0);
        return out;
    }
    Bytes Text(uint16_t code, const std::string& text) const {
        return Option(code, Bytes(text.begin(), text.end()));
    }
    // Code 2 means flags only among a packet's options; Interface uses the same code for the name.
    // The option takes 8 bytes, its head and the value.
    Bytes Flags(uint32_t flags) const {
        Bytes value;
        Put32(value, flags, m_big);
        return Option(2, value);
    }

    // The 12 extra bytes are the type and the length, which stands both before and after the body.
    // The body has to come already padded to a multiple of 4, since nothing is filled up here.
    void Block(uint32_t type, const Bytes& body) {
        const auto length = static_cast<uint32_t>(12 + body.size());
        Put32(m_bytes, type, m_big);
        Put32(m_bytes, length, m_big);
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        Put32(m_bytes, length, m_big);
    }
    void Section(const std::string& application = "recorder 1.0") {
        Bytes body;
        Put32(body, 0x1A2B3C4D, m_big);
        Put16(body, 1, m_big);
        Put16(body, 0, m_big);
        // These two words are the 64-bit section length, all ones for "not given", so blocks can
        // be appended without coming back to patch it.
        Put32(body, 0xFFFFFFFF, m_big);
        Put32(body, 0xFFFFFFFF, m_big);
        Bytes options = Text(4, application);
        body.insert(body.end(), options.begin(), options.end());
        Block(0x0A0D0D0A, body);
    }
    void Interface(const std::string& name, const std::string& description,
                   uint16_t linkType = 147) {
        Bytes body;
        Put16(body, linkType, m_big);
        Put16(body, 0, m_big);
        Put32(body, 65535, m_big);
        // The empty option of code 0 ends the list with 4 zero bytes. With "virtual/1" and "HID
        // 4F52:0C12" the block takes 12 + 8 + 16 + 20 + 4 = 60 bytes.
        for (const Bytes& option : {Text(2, name), Text(3, description), Option(0, {})}) {
            body.insert(body.end(), option.begin(), option.end());
        }
        Block(1, body);
    }
    // An enhanced packet of interface id with the given options after its bytes.
    void Packet(uint32_t id, const Bytes& report, const Bytes& options) {
        Bytes body;
        Put32(body, id, m_big);
        Put32(body, 0, m_big);
        Put32(body, 1000, m_big);
        Put32(body, static_cast<uint32_t>(report.size()), m_big);
        Put32(body, static_cast<uint32_t>(report.size()), m_big);
        body.insert(body.end(), report.begin(), report.end());
        // The fields before the report take 20 bytes, so padding the whole body pads the report:
        // 20 + 65 = 85 becomes 88. With 8 bytes of flags and the block's own 12 that makes 108.
        body.resize((body.size() + 3) & ~size_t{3}, 0);
        body.insert(body.end(), options.begin(), options.end());
        Block(6, body);
    }
    void Packet(uint32_t id, const Bytes& report, uint32_t flags) {
        Packet(id, report, Flags(flags));
    }

    // The live buffer, so that a test can damage single bytes. Called on a temporary File, it has
    // to be copied within the same statement.
    Bytes& Data() { return m_bytes; }

private:
    bool m_big;
    Bytes m_bytes;
};

// Byte 0 stays 0 in the place of the report ID, so the payload starts at index 1.
Bytes Report(uint8_t marker, uint8_t first) {
    Bytes report(65, 0);
    report[1] = marker;
    report[2] = first;
    return report;
}

bool Parse(const Bytes& bytes, SimTrace& trace, std::string& error) {
    return SimTrace::Parse(bytes, trace, error);
}

TEST(SimTrace, ReadsReportsTheirDirectionAndTheirInterfaceInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        File f(big);
        f.Section("orvane12-cli 1.0.0.0");
        f.Interface("/dev/hidraw3", "HID 4F52:0D12");
        f.Packet(0, Report(0x80, 0x00), 0x2);
        f.Packet(0, Report(0x83, 0x01), 0x1);
        // The low two bits still say "to the device"; bit 16 on top of them marks the write as
        // failed.
        f.Packet(0, Report(0x80, 0x02), 0x10002);
        SimTrace trace;
        std::string error;
        ASSERT_TRUE(Parse(f.Data(), trace, error)) << error;
        EXPECT_EQ(trace.application, "orvane12-cli 1.0.0.0");
        ASSERT_EQ(trace.interfaces.size(), 1u);
        EXPECT_EQ(trace.interfaces[0].name, "/dev/hidraw3");
        EXPECT_TRUE(trace.interfaces[0].idsKnown);
        EXPECT_EQ(trace.interfaces[0].vendorId, 0x4F52);
        EXPECT_EQ(trace.interfaces[0].productId, 0x0D12);
        ASSERT_EQ(trace.packets.size(), 3u);
        // Frames count packets from 1, not blocks: the section and interface blocks ahead of this
        // packet do not raise the number.
        EXPECT_EQ(trace.packets[0].frame, 1u);
        EXPECT_FALSE(trace.packets[0].fromDevice);
        EXPECT_FALSE(trace.packets[0].writeFailed);
        EXPECT_EQ(trace.packets[0].bytes, Report(0x80, 0x00));
        EXPECT_TRUE(trace.packets[1].fromDevice);
        EXPECT_EQ(trace.packets[1].bytes[1], 0x83);
        EXPECT_EQ(trace.packets[2].frame, 3u);
        EXPECT_TRUE(trace.packets[2].writeFailed);
    }
}

TEST(SimTrace, SectionsNumberTheirInterfacesAfreshAndOtherBlocksAreSkipped) {
    File f;
    f.Section();
    f.Interface("virtual/1", "HID 4F52:0C12");
    f.Block(4, Bytes(8, 0));  // name resolution
    f.Packet(0, Report(0x80, 0x0A), 0x2);
    f.Section();
    f.Interface("virtual/2", "HID 4f52:0d12");
    f.Block(5, Bytes(12, 0));  // interface statistics
    f.Block(0x00000BAD, Bytes(4, 0x55));
    // Names interface 0 like the packet of the first section, but means "virtual/2". The index
    // expected below is the position in the list for the whole file, hence 1.
    f.Packet(0, Report(0x80, 0x0B), 0x2);
    SimTrace trace;
    std::string error;
    ASSERT_TRUE(Parse(f.Data(), trace, error)) << error;
    ASSERT_EQ(trace.interfaces.size(), 2u);
    EXPECT_EQ(trace.interfaces[1].productId, 0x0D12);
    ASSERT_EQ(trace.packets.size(), 2u);
    EXPECT_EQ(trace.packets[0].interfaceIndex, 0u);
    EXPECT_EQ(trace.packets[1].interfaceIndex, 1u);
    EXPECT_EQ(trace.packets[1].bytes[2], 0x0B);
}

TEST(SimTrace, ADescriptionWithoutIdsLeavesThemUnknown) {
    // A dash for the colon, a product ID of three digits and another prefix each break the
    // pattern.
    for (const char* description : {"HID 4F52-0D12", "HID 4F52:0D1", "USB 4F52:0D12", ""}) {
        File f;
        f.Section();
        f.Interface("x", description);
        SimTrace trace;
        std::string error;
        // Missing IDs do not cost the trace: it still parses, and only idsKnown tells the
        // difference.
        ASSERT_TRUE(Parse(f.Data(), trace, error)) << error;
        EXPECT_FALSE(trace.interfaces.at(0).idsKnown) << description;
    }
}

// Each case breaks a good file in one place.
TEST(SimTrace, RejectsWhatIsNotAWholeReportTrace) {
    // A fresh file of 212 bytes on each call: 44 of section, 60 of interface, 108 of packet. The
    // offsets below rest on these sizes and on little-endian order, where a field's low byte comes
    // first.
    auto good = [] {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        f.Packet(0, Report(0x80, 0), 0x2);
        return f;
    };
    // Also the offset of the interface block in a good file, as both use the default application
    // name.
    const size_t sectionLength = [&] {
        File f;
        f.Section();
        return f.Data().size();
    }();
    struct Case {
        const char* name;
        Bytes bytes;
        // Only a part of the expected message, looked up with find.
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "an empty file"});
    {
        File f;
        f.Packet(0, Report(0x80, 0), 0x2);
        cases.push_back({"no section header first", f.Data(), "not a pcapng file"});
    }
    {
        Bytes b = good().Data();
        // The packet block still claims 108 bytes, but 102 are left.
        b.resize(b.size() - 6);
        cases.push_back({"cut short", b, "does not fit"});
    }
    {
        Bytes b = good().Data();
        b.resize(b.size() - 100);  // 8 of the packet block's 108 bytes stay
        cases.push_back({"cut inside a block's head", b, "ends inside a block"});
    }
    {
        Bytes b = good().Data();
        // Offset 8 lies right behind the block's type and length.
        b[8] = 0x00;  // the byte-order magic
        cases.push_back({"no magic", b, "no byte-order magic"});
    }
    {
        Bytes b = good().Data();
        b[12] = 2;  // major version
        cases.push_back({"version 2", b, "major version"});
    }
    {
        Bytes b = good().Data();
        // Only the leading length changes, from 60 to 62. The trailing one now differs too, so the
        // expected message also pins down which check comes first.
        b[sectionLength + 4] += 2;  // the interface block's length, no longer a multiple of 4
        cases.push_back({"odd length", b, "does not fit"});
    }
    {
        Bytes b = good().Data();
        // 108 becomes 112 in the trailing copy alone; the leading one still fits the file.
        b[b.size() - 4] += 4;  // the packet block's trailing length
        cases.push_back({"lengths differ", b, "two lengths differ"});
    }
    {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        f.Packet(1, Report(0x80, 0), 0x2);
        cases.push_back({"interface not described", f.Data(), "interface not described"});
    }
    {
        File f;
        f.Section();
        f.Interface("eth0", "", 1);
        f.Packet(0, Report(0x80, 0), 0x2);
        cases.push_back({"Ethernet", f.Data(), "link type 1"});
    }
    // The direction bits have to be 1 or 2; neither 0 nor 3 names one direction.
    for (uint32_t flags : {0u, 3u}) {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        f.Packet(0, Report(0x80, 0), flags);
        cases.push_back({"no direction", f.Data(), "without its direction"});
    }
    {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        // Bytes{} has to be spelled out: a bare {} would pick the overload that takes flags and
        // pass 0.
        f.Packet(0, Report(0x80, 0), Bytes{});
        cases.push_back({"no flags", f.Data(), "without its direction"});
    }
    {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        Bytes options = f.Flags(0x2);
        // Byte 2 is the low byte of the option's length, which was 4.
        options[2] = 40;  // the flags option claims 40 bytes
        f.Packet(0, Report(0x80, 0), options);
        cases.push_back({"option past the block", f.Data(), "options do not fit"});
    }
    {
        Bytes b = good().Data();
        // The packet's captured length (8 + 12 bytes into its block) grows past its block.
        const size_t packetAt = b.size() - 108;
        // The length goes from 65 to 255, while the block has only 108 - 12 - 20 = 76 bytes behind
        // its fields.
        b[packetAt + 20] = 0xFF;
        cases.push_back({"packet longer than its block", b, "longer than its block"});
    }
    {
        File f;
        f.Section();
        f.Interface("virtual/1", "HID 4F52:0C12");
        // The original length, then 65 report bytes padded to 68. This block type has no options,
        // so there is no place for a direction.
        Bytes body(4 + 68, 0);
        body[0] = 65;
        f.Block(3, body);
        cases.push_back({"simple packet", f.Data(), "cannot tell its direction"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimTrace trace;
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, trace, error));
        // Checking the message as well keeps a case from passing because the file was refused for
        // some other reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SimTrace, LoadNamesTheFileItCannotRead) {
    SimTrace trace;
    std::string error;
    EXPECT_FALSE(SimTrace::Load("/nonexistent/trace.pcapng", trace, error));
    EXPECT_EQ(error, "cannot open /nonexistent/trace.pcapng");
}

}  // namespace
}  // namespace orvane
