/*
 * Reads a pcapng recording into the interfaces and packets that a replay needs. Load takes in the
 * whole file and Parse walks it block by block: a section header sets the byte order and the base
 * for interface numbers, an interface block adds an interface, and a packet block adds a packet
 * that refers to one. The order matters, since a packet may only name an interface already
 * described in its own section. The first thing that does not fit ends the parse with false and a
 * message giving the block's byte offset.
 */
#include "sim/SimTrace.h"

#include <fstream>
#include <iterator>

namespace orvane {

namespace {

constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A;
constexpr uint32_t INTERFACE_DESCRIPTION = 0x00000001;
constexpr uint32_t OBSOLETE_PACKET = 0x00000002;
constexpr uint32_t SIMPLE_PACKET = 0x00000003;
constexpr uint32_t ENHANCED_PACKET = 0x00000006;
constexpr uint32_t MAGIC = 0x1A2B3C4D;
constexpr uint32_t MAGIC_SWAPPED = 0x4D3C2B1A;
constexpr uint16_t OPTION_END = 0;
constexpr uint16_t OPTION_IF_NAME = 2;
constexpr uint16_t OPTION_IF_DESCRIPTION = 3;
// The same number as OPTION_IF_NAME: what an option code means depends on the block it stands in.
constexpr uint16_t OPTION_EPB_FLAGS = 2;
constexpr uint16_t OPTION_SHB_USERAPPL = 4;
// Type, length and the repeated length at the end, 4 bytes each, with an empty body.
constexpr size_t MIN_BLOCK = 12;

// Reads numbers of the current section's byte order.
struct Reader {
    std::span<const uint8_t> bytes;
    bool bigEndian = false;

    // Does no bounds check; callers make sure that four bytes are there. The bytes are widened
    // before shifting, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    uint32_t U32(size_t at) const {
        const uint8_t* p = bytes.data() + at;
        return bigEndian
                   ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
    uint16_t U16(size_t at) const {
        const uint8_t* p = bytes.data() + at;
        return static_cast<uint16_t>(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
    }
};

// Walks the options between begin and end; fn(code, offset, length) for each, until the
// end option. False when an option runs past end.
template <typename Fn>
bool ForEachOption(const Reader& r, size_t begin, size_t end, Fn&& fn) {
    size_t at = begin;
    while (at + 4 <= end) {
        const uint16_t code = r.U16(at);
        const uint16_t length = r.U16(at + 2);
        // Values are padded to a multiple of 4: a 13-byte text takes 16 bytes, so the next option
        // starts 20 bytes on. fn still gets the unpadded 13.
        const size_t padded = (size_t{length} + 3) & ~size_t{3};
        if (code == OPTION_END) return true;
        // Written as a subtraction from end, which the loop condition keeps from going below zero.
        if (padded > end - at - 4) return false;
        fn(code, at + 4, size_t{length});
        at += 4 + padded;
    }
    // Options may also simply stop at the block's end.
    return at == end;
}

std::string Text(const Reader& r, size_t at, size_t length) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data() + at), length);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "HID VVVV:PPPP" into the two IDs.
void ReadIds(SimTraceInterface& interface) {
    const std::string& d = interface.description;
    // 13 is 4 for "HID ", 4 digits, the colon at offset 8 and 4 more digits. "HID 1234:ABCD" gives
    // vendor 0x1234 and product 0xABCD.
    if (d.size() != 13 || d.compare(0, 4, "HID ") != 0 || d[8] != ':') return;
    uint32_t vendor = 0;
    uint32_t product = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int v = HexDigit(d[4 + i]);
        const int p = HexDigit(d[9 + i]);
        if (v < 0 || p < 0) return;
        vendor = vendor << 4 | static_cast<uint32_t>(v);
        product = product << 4 | static_cast<uint32_t>(p);
    }
    // Stored only once all eight digits have proved valid, so a bad description leaves the IDs
    // untouched and idsKnown false.
    interface.vendorId = static_cast<uint16_t>(vendor);
    interface.productId = static_cast<uint16_t>(product);
    interface.idsKnown = true;
}

}  // namespace

bool SimTrace::Parse(std::span<const uint8_t> bytes, SimTrace& trace, std::string& error) {
    // Clears what the caller had in trace. A later failure leaves in it whatever was read up to
    // then.
    trace = SimTrace{};
    Reader r{bytes};
    // Interface IDs count from 0 in each section; firstInterface maps them.
    size_t firstInterface = 0;
    bool inSection = false;
    // Runs parallel to trace.interfaces across all sections, so the two must grow together.
    std::vector<uint16_t> linkTypes;
    size_t at = 0;
    auto fail = [&](const std::string& what) {
        error = what + " (at byte " + std::to_string(at) + ")";
        return false;
    };

    while (at < bytes.size()) {
        if (bytes.size() - at < MIN_BLOCK) return fail("the file ends inside a block");
        // The block type reads the same in both byte orders only for the section header.
        const uint32_t typeLe = Reader{bytes}.U32(at);
        if (typeLe == SECTION_HEADER) {
            if (bytes.size() - at < 28) return fail("the file ends inside a section header");
            const uint32_t magic = Reader{bytes}.U32(at + 8);
            if (magic != MAGIC && magic != MAGIC_SWAPPED) return fail("no byte-order magic");
            // The magic was read as little-endian: file bytes 4D 3C 2B 1A give MAGIC, the reverse
            // order gives MAGIC_SWAPPED. This has to be settled before r reads the version or the
            // block's length.
            r.bigEndian = magic == MAGIC_SWAPPED;
            if (r.U16(at + 12) != 1) return fail("pcapng major version is not 1");
            inSection = true;
            // With two interfaces from earlier sections, interface 0 of this one becomes index 2.
            firstInterface = trace.interfaces.size();
        } else if (!inSection) {
            return fail("not a pcapng file");
        }
        const uint32_t type = r.U32(at);
        const uint32_t length = r.U32(at + 4);
        // Comparing with the bytes left keeps every read below inside the file, and the minimum
        // makes sure that the loop moves on.
        if (length < MIN_BLOCK || length % 4 != 0 || length > bytes.size() - at) {
            return fail("a block's length does not fit");
        }
        if (r.U32(at + length - 4) != length) return fail("a block's two lengths differ");
        const size_t body = at + 8;
        const size_t end = at + length - 4;

        if (type == SECTION_HEADER) {
            // The options start 24 bytes in and the closing length takes 4, so from 28 on the
            // options' begin is not past their end.
            if (length < 28) return fail("a section header too short");
            const bool optionsOk =
                ForEachOption(r, at + 24, end, [&](uint16_t code, size_t v, size_t n) {
                    // With several sections, the first application name found is kept.
                    if (code == OPTION_SHB_USERAPPL && trace.application.empty()) {
                        trace.application = Text(r, v, n);
                    }
                });
            if (!optionsOk) return fail("a section header's options do not fit");
        } else if (type == INTERFACE_DESCRIPTION) {
            if (end - body < 8) return fail("an interface block too short");
            SimTraceInterface interface;
            const bool optionsOk =
                ForEachOption(r, body + 8, end, [&](uint16_t code, size_t v, size_t n) {
                    if (code == OPTION_IF_NAME) interface.name = Text(r, v, n);
                    if (code == OPTION_IF_DESCRIPTION) interface.description = Text(r, v, n);
                });
            if (!optionsOk) return fail("an interface block's options do not fit");
            ReadIds(interface);
            // Not judged here: an interface of another link type is accepted as long as no packet
            // refers to it.
            linkTypes.push_back(r.U16(body));
            trace.interfaces.push_back(std::move(interface));
        } else if (type == ENHANCED_PACKET) {
            if (end - body < 20) return fail("a packet block too short");
            const size_t index = firstInterface + r.U32(body);
            // The number is checked against this section's own count, so a packet cannot reach an
            // interface of an earlier section. With one interface described, number 1 is refused.
            if (r.U32(body) >= trace.interfaces.size() - firstInterface ||
                index >= trace.interfaces.size()) {
                return fail("a packet of an interface not described");
            }
            if (linkTypes[index] != simtrace::LINKTYPE_REPORTS) {
                return fail("a packet of link type " + std::to_string(linkTypes[index]) +
                            ", not a report");
            }
            const uint32_t captured = r.U32(body + 12);
            const size_t data = body + 20;
            if (captured > end - data) return fail("a packet longer than its block");
            // Options follow the padded data: 65 captured bytes are padded to 68.
            const size_t optionsAt = data + ((size_t{captured} + 3) & ~size_t{3});
            if (optionsAt > end) return fail("a packet's padding runs past its block");
            bool haveFlags = false;
            uint32_t flags = 0;
            const bool optionsOk =
                ForEachOption(r, optionsAt, end, [&](uint16_t code, size_t v, size_t n) {
                    if (code == OPTION_EPB_FLAGS && n == 4) {
                        flags = r.U32(v);
                        haveFlags = true;
                    }
                });
            if (!optionsOk) return fail("a packet's options do not fit");
            const uint32_t direction = flags & simtrace::FLAG_DIRECTION_MASK;
            // Without a direction a replay could not tell whether to send the packet or expect it
            // from the program, so the whole file is refused.
            if (!haveFlags ||
                (direction != simtrace::FLAG_INBOUND && direction != simtrace::FLAG_OUTBOUND)) {
                return fail("a packet without its direction");
            }
            SimTracePacket packet;
            // Counts packets only, from 1 and across sections; other blocks do not add to it.
            packet.frame = static_cast<uint32_t>(trace.packets.size() + 1);
            packet.interfaceIndex = static_cast<uint32_t>(index);
            packet.fromDevice = direction == simtrace::FLAG_INBOUND;
            packet.writeFailed = !packet.fromDevice && (flags & simtrace::FLAG_WRITE_FAILED) != 0;
            packet.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                                bytes.begin() + static_cast<std::ptrdiff_t>(data + captured));
            trace.packets.push_back(std::move(packet));
        } else if (type == SIMPLE_PACKET || type == OBSOLETE_PACKET) {
            // Refused rather than skipped, because a replay goes through the packets in order and
            // a dropped one would leave a gap.
            return fail("a packet block that cannot tell its direction");
        }
        // Other blocks (statistics, names, comments) hold nothing a replay needs.
        at += length;
    }
    // Only empty input gets here, since a first block that is not a section header has already
    // failed above.
    if (!inSection) return fail("an empty file");
    return true;
}

bool SimTrace::Load(const std::string& path, SimTrace& trace, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (!Parse(bytes, trace, error)) {
        // Puts the path in front of Parse's message, which knows only the byte offset.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace orvane
