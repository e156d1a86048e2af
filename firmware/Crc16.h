#pragma once
#include <cstddef>
#include <cstdint>

namespace orvane {

// CRC-16/GENIBUS: polynomial 0x1021, most significant bit first, preset 0xFFFF, result
// complemented. Check value over "123456789" is 0xD64E; over no bytes it is 0. The image
// check and every firmware transfer request use it.
uint16_t Crc16(const uint8_t* data, size_t length);

// The same CRC fed piece by piece: start from CRC16_PRESET, pass the register through
// Crc16Update for each piece, and finish with Crc16Final.
constexpr uint16_t CRC16_PRESET = 0xFFFF;
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t length);
constexpr uint16_t Crc16Final(uint16_t crc) { return static_cast<uint16_t>(crc ^ 0xFFFF); }

}  // namespace orvane
