#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "firmware/Crc16.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

const uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(Crc16, StandardCheckValue) { EXPECT_EQ(Crc16(Bytes("123456789"), 9), 0xD64E); }

TEST(Crc16, OverNoBytesIsZero) { EXPECT_EQ(Crc16(nullptr, 0), 0x0000); }

TEST(Crc16, AgpfHeader) {
    const uint8_t header[] = {'A', 'G', 'P', 'F', 0x05, 0, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(Crc16(header, sizeof(header)), 0x27BB);
}

TEST(Crc16, PiecesGiveTheSameValue) {
    uint16_t crc = Crc16Update(CRC16_PRESET, Bytes("1234"), 4);
    crc = Crc16Update(crc, Bytes(""), 0);
    crc = Crc16Update(crc, Bytes("56789"), 5);
    EXPECT_EQ(Crc16Final(crc), 0xD64E);
}

// The table form against the bit-by-bit form of the image generator, over every byte value
// in every register position.
TEST(Crc16, MatchesBitwiseReference) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 31 + (i >> 8)));
    }
    EXPECT_EQ(Crc16(bytes.data(), bytes.size()), imagegen::ReferenceCrc16(bytes));
}

}  // namespace
}  // namespace orvane
