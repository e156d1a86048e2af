#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A recorded report trace as the simulated device reads it: a pcapng file with one
// packet per report. The reader is the device's own, written from the file format and
// not shared with the program's writer, so that a fault in the writer shows up here.
namespace orvane {

namespace simtrace {
// The link type of a report trace (LINKTYPE_USER0) and the epb_flags bits it uses.
constexpr uint16_t LINKTYPE_REPORTS = 147;
constexpr uint32_t FLAG_DIRECTION_MASK = 0x3;
constexpr uint32_t FLAG_INBOUND = 0x1;
constexpr uint32_t FLAG_OUTBOUND = 0x2;
constexpr uint32_t FLAG_WRITE_FAILED = 0x10000;
}  // namespace simtrace

struct SimTraceInterface {
    std::string name;         // if_name: the device path
    std::string description;  // if_description: "HID VVVV:PPPP"
    bool idsKnown = false;    // the description named the IDs
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

struct SimTracePacket {
    uint32_t frame = 0;           // counted from 1 over every packet of the file, as Wireshark does
    uint32_t interfaceIndex = 0;  // into SimTrace::interfaces
    bool fromDevice = false;      // an input report; else an output report
    bool writeFailed = false;     // an output report whose write failed
    std::vector<uint8_t> bytes;   // the whole report, ID byte first
};

struct SimTrace {
    std::string application;  // shb_userappl of the first section
    std::vector<SimTraceInterface> interfaces;
    std::vector<SimTracePacket> packets;

    // Reads a report trace. False, with error set and trace left partly filled, when the
    // bytes are not one: not pcapng, cut short, a block that does not fit, a packet of
    // another link type, of an interface not described, or without a direction.
    static bool Parse(std::span<const uint8_t> bytes, SimTrace& trace, std::string& error);
    static bool Load(const std::string& path, SimTrace& trace, std::string& error);
};

}  // namespace orvane
