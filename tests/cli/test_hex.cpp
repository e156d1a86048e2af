/*
 * Checks the two directions of the command line's hex notation: ParseHex from text to bytes,
 * judged by its return value and the vector it fills, and Hex from bytes to lower-case text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Hex.h"

namespace orvane::cli {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexArguments, TakesPairsOfDigitsInEitherCase) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"", {}},
        {"00", {0x00}},
        {"00ff7f80", {0x00, 0xFF, 0x7F, 0x80}},
        {"DEADbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"0123456789abcdefABCDEF",
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The 0xEE already in the vector must be gone afterwards: the empty text succeeds with no
        // bytes, so ParseHex replaces what it is given and does not append to it.
        Bytes bytes = {0xEE};
        EXPECT_TRUE(ParseHex(c.text, bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(HexArguments, RefusesAnythingElseWhole) {
    const char* const texts[] = {"0", "abc", "0g", "g0", "0x12", " 12", "12 ", "1-", "+1", "１２"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Bytes bytes = {0xEE};
        EXPECT_FALSE(ParseHex(text, bytes));
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(HexArguments, WritesTwoLowerCaseDigitsPerByte) {
    const uint8_t bytes[] = {0x00, 0x0F, 0x7F, 0x80, 0xAB, 0xFF};
    EXPECT_EQ(Hex(bytes, sizeof bytes), "000f7f80abff");
    EXPECT_EQ(Hex(bytes, 0), "");
}

}  // namespace
}  // namespace orvane::cli
