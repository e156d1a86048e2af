/*
 * Treats the parameter record as raw bytes: a test writes to it, copies it out with Bytes and
 * compares offsets. The tests pin the size and the zeroed start, the byte order of the fields, and
 * the limit of the field area. Accesses that would cross that limit must read zero and change
 * nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "protocol/CommandParams.h"

namespace orvane {
namespace {

std::array<uint8_t, 188> Bytes(const CommandParams& params) {
    std::array<uint8_t, 188> bytes{};
    std::memcpy(bytes.data(), &params, bytes.size());
    return bytes;
}

TEST(CommandParams, Is188ZeroBytesWithTargetByteAt184) {
    CommandParams params;
    ASSERT_EQ(sizeof(params), 188u);
    EXPECT_EQ(Bytes(params), (std::array<uint8_t, 188>{}));
    params.targetByte = 0x5A;
    const auto bytes = Bytes(params);
    EXPECT_EQ(bytes[184], 0x5A);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 187);
}

TEST(CommandParams, FieldsAreLittleEndianAndAddressesTakeEightBytes) {
    CommandParams params;
    // The 0xEE filler exposes stray writes: bytes 10, 11 and 20 sit right beside the 2-byte count
    // and the 8-byte address.
    params.Fill(0, 0xEE, 184);
    params.SetU32(4, 0x00012345);
    params.SetU16(8, 100);
    uint8_t buffer[4] = {};
    params.SetPointer<uint8_t*>(12, buffer);

    const auto bytes = Bytes(params);
    const uint8_t fields[] = {0x45, 0x23, 0x01, 0x00, 100, 0};
    EXPECT_TRUE(std::equal(std::begin(fields), std::end(fields), bytes.begin() + 4));
    EXPECT_EQ(bytes[10], 0xEE);
    EXPECT_EQ(bytes[11], 0xEE);
    EXPECT_EQ(bytes[20], 0xEE);
    uint8_t* address = nullptr;
    std::memcpy(&address, bytes.data() + 12, 8);
    EXPECT_EQ(address, buffer);
    EXPECT_EQ(params.GetPointer<uint8_t*>(12), buffer);
}

TEST(CommandParams, AccessBeyondTheCommandFieldsReadsZeroAndWritesNothing) {
    CommandParams params;
    params.targetByte = 0x11;
    // 181 + 4 = 185 crosses the limit of 184 and would reach targetByte, so the whole write is
    // dropped, not cut short.
    params.SetU32(181, 0xFFFFFFFF);
    params.SetPointer<void*>(180, &params);
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    params.CopyIn(180, block, 8);
    params.Fill(184, 0xFF, 1);

    EXPECT_EQ(params.GetU32(181), 0u);
    EXPECT_EQ(params.GetPointer<void*>(180), nullptr);
    auto expected = std::array<uint8_t, 188>{};
    expected[184] = 0x11;
    EXPECT_EQ(Bytes(params), expected);
}

}  // namespace
}  // namespace orvane
