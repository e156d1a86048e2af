#pragma once
#include <cstdint>

namespace orvane {

// Message types, byte 0 of every request and answer.
// Every report carries this many bytes of a message; on the wire, a report ID byte leads.
constexpr int32_t REPORT_PAYLOAD_BYTES = 64;
constexpr uint16_t REPORT_BYTE_LENGTH = REPORT_PAYLOAD_BYTES + 1;

constexpr uint8_t MSG_SET = 0;
constexpr uint8_t MSG_ACK = 1;
constexpr uint8_t MSG_GET = 2;
constexpr uint8_t MSG_REPLY = 3;
constexpr uint8_t MSG_NOTICE = 4;

// Header: type, code (LE16), value byte, target/status byte, second status, data length (LE16).
constexpr uint32_t MSG_HEADER_SIZE = 8;
constexpr uint32_t MSG_OFFSET_TYPE = 0;
constexpr uint32_t MSG_OFFSET_CODE = 1;
constexpr uint32_t MSG_OFFSET_VALUE = 3;
constexpr uint32_t MSG_OFFSET_TARGET = 4;
constexpr uint32_t MSG_OFFSET_STATUS = 4;
constexpr uint32_t MSG_OFFSET_LENGTH = 6;

constexpr int32_t COMMAND_TIMEOUT_MS = 5000;

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace orvane
