#include "firmware/Crc16.h"

#include <array>

namespace orvane {
namespace {

constexpr uint16_t CRC16_POLYNOMIAL = 0x1021;
// Bytes taken per step: one table lookup each, independent of one another, so the
// processor overlaps them instead of waiting on the register after every byte.
constexpr size_t CRC16_SLICE = 8;

using Crc16Tables = std::array<std::array<uint16_t, 256>, CRC16_SLICE>;

// Table k gives a byte's contribution with k zero bytes after it.
constexpr Crc16Tables MakeCrc16Tables() {
    Crc16Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC16_POLYNOMIAL : crc << 1);
        }
        tables[0][i] = crc;
    }
    for (size_t k = 1; k < CRC16_SLICE; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

constexpr Crc16Tables CRC16_TABLES = MakeCrc16Tables();

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t length) {
    const auto& t = CRC16_TABLES;
    size_t i = 0;
    // The register's two bytes go into the first two of each step's eight.
    for (; i + CRC16_SLICE <= length; i += CRC16_SLICE) {
        const uint8_t* p = data + i;
        crc =
            static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                  t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; i < length; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[i]]);
    }
    return crc;
}

uint16_t Crc16(const uint8_t* data, size_t length) {
    return Crc16Final(Crc16Update(CRC16_PRESET, data, length));
}

}  // namespace orvane
