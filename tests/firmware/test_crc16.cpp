#include <gtest/gtest.h>

#include <span>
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

// Eight bytes a step and the bytes left over: every length from 0 to 40, from every start
// within a step, and pieces that split a step.
TEST(Crc16, AnyLengthStartAndSplitMatchesBitwiseReference) {
    std::vector<uint8_t> bytes;
    bytes.reserve(64);
    for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 167 + 13));
    for (size_t start = 0; start < 8; ++start) {
        for (size_t length = 0; length <= 40; ++length) {
            const std::span<const uint8_t> piece(bytes.data() + start, length);
            EXPECT_EQ(Crc16(piece.data(), length), imagegen::ReferenceCrc16(piece))
                << "start " << start << " length " << length;
            const size_t split = length / 3;
            const uint16_t crc = Crc16Update(Crc16Update(CRC16_PRESET, piece.data(), split),
                                             piece.data() + split, length - split);
            EXPECT_EQ(Crc16Final(crc), imagegen::ReferenceCrc16(piece))
                << "start " << start << " length " << length << " split " << split;
        }
    }
}

}  // namespace
}  // namespace orvane
