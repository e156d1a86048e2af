#pragma once
#include <cstddef>
#include <cstdint>

// The speakerphone's side of the wire, written from the device's point of view.
// Deliberately independent of protocol/: the simulated device decodes what the
// program sends with its own code, so an encoding fault in the program shows up
// as a failing test instead of being mirrored here.
namespace orvane::sim {

// Every report carries 64 payload bytes: a marker and 63 message bytes.
constexpr size_t REPORT_PAYLOAD = 64;
constexpr size_t REPORT_MESSAGE_BYTES = REPORT_PAYLOAD - 1;

// Host to device.
constexpr uint8_t MARK_REQUEST_FIRST = 0x80;
constexpr uint8_t MARK_REQUEST_MIDDLE = 0x81;
constexpr uint8_t MARK_REQUEST_LAST = 0x82;
// Device to host.
constexpr uint8_t MARK_RESPONSE_FIRST = 0x83;
constexpr uint8_t MARK_RESPONSE_MIDDLE = 0x84;
constexpr uint8_t MARK_RESPONSE_LAST = 0x85;
constexpr uint8_t MARK_NOTICE = 0x90;  // low four bits free
constexpr uint8_t MARK_DATA_FIRST = 0xA0;
constexpr uint8_t MARK_DATA_MIDDLE = 0xA1;
constexpr uint8_t MARK_DATA_LAST = 0xA2;

// Message types.
constexpr uint8_t TYPE_SET = 0;
constexpr uint8_t TYPE_ACK = 1;
constexpr uint8_t TYPE_GET = 2;
constexpr uint8_t TYPE_REPLY = 3;
constexpr uint8_t TYPE_NOTICE = 4;

// Header: type, code (LE), value, target or status, second status, data length (LE).
constexpr size_t HEADER_BYTES = 8;
constexpr size_t MAX_DATA_BYTES = 0xFFFF;
constexpr size_t MAX_MESSAGE_BYTES = HEADER_BYTES + MAX_DATA_BYTES;

// Notification kind whose value travels big-endian in two bytes.
constexpr uint8_t NOTIFY_KIND_WIDE = 3;

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace orvane::sim
