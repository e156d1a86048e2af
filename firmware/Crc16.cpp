#include "firmware/Crc16.h"

#include <array>

namespace orvane {
namespace {

constexpr uint16_t CRC16_POLYNOMIAL = 0x1021;

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC16_POLYNOMIAL : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC16_TABLE = MakeCrc16Table();

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ CRC16_TABLE[(crc >> 8) ^ data[i]]);
    }
    return crc;
}

uint16_t Crc16(const uint8_t* data, size_t length) {
    return Crc16Final(Crc16Update(CRC16_PRESET, data, length));
}

}  // namespace orvane
