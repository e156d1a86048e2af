/*
 * Checks how version texts are read and compared, through two tables of cases that one loop each
 * runs. The first test splits the number from ParseVersion into its four bytes; the second checks
 * the yes or no of ComponentNeedsUpdate. Both repeat a case with std::wstring arguments, so the
 * pointer and string forms must agree.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "firmware/VersionCompare.h"

namespace orvane {
namespace {

// A text that is refused expects four zero bytes, the value 0.
struct ParseCase {
    const char* name;
    const wchar_t* text;           // nullptr: no text at all
    std::array<uint8_t, 4> bytes;  // most significant first
};

// "104A" must give 0x01000441: one byte per digit, then the letter's character code. "1.04" gives
// 0x01000400, its last byte left 0.
const ParseCase PARSE_CASES[] = {
    {"Dotted", L"1.04", {0x01, 0x00, 0x04, 0x00}},
    {"DottedHighest", L"9.99", {0x09, 0x09, 0x09, 0x00}},
    {"UpperLetter", L"104A", {0x01, 0x00, 0x04, 0x41}},
    {"LowerLetter", L"123a", {0x01, 0x02, 0x03, 0x61}},
    {"ThreeDigits", L"104", {0, 0, 0, 0}},
    {"FailedRead", L"---", {0, 0, 0, 0}},
    {"DottedWithLetter", L"1.0a", {0, 0, 0, 0}},
    {"TwoDigitMajor", L"12.3", {0, 0, 0, 0}},
    {"Empty", L"", {0, 0, 0, 0}},
    {"NoText", nullptr, {0, 0, 0, 0}},
    {"FiveCharacters", L"1.045", {0, 0, 0, 0}},
    {"NotALetter", L"104!", {0, 0, 0, 0}},
    {"LetterOutsideAscii", L"104\u0141", {0, 0, 0, 0}},  // low byte 0x41, still no ASCII letter
    {"FullWidthDigit", L"\uFF11.04", {0, 0, 0, 0}},
};

TEST(ParseVersion, GivesThePartsOnePerByte) {
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(c.name);
        const auto value = static_cast<uint32_t>(ParseVersion(c.text));
        // Shifts, not a memory copy, keep the order independent of the host's endianness.
        const std::array<uint8_t, 4> bytes = {
            static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        EXPECT_EQ(bytes, c.bytes);
        // A std::wstring cannot be built from a null pointer.
        if (c.text != nullptr) {
            EXPECT_EQ(ParseVersion(std::wstring(c.text)), ParseVersion(c.text));
        }
    }
}

struct UpdateCase {
    const char* name;
    const wchar_t* device;
    const wchar_t* image;
    bool needsUpdate;
};

// Dotted and malformed texts go by value: "1.03" (0x01000300) is below "1.04" (0x01000400), and
// "---" counts as 0. Lettered ones need an update on any difference, even to an earlier letter.
const UpdateCase UPDATE_CASES[] = {
    {"SameVersion", L"1.04", L"1.04", false},
    {"DeviceOlder", L"1.03", L"1.04", true},
    {"DeviceNewer", L"1.05", L"1.04", false},
    {"OtherUpperLetter", L"104B", L"104A", true},
    {"OlderUpperLetter", L"104A", L"104B", true},
    {"SameUpperLetter", L"104A", L"104A", false},
    {"LowerAgainstUpper", L"104a", L"104A", true},
    {"DottedAgainstLetter", L"1.04", L"104A", true},
    {"FailedReadAgainstDotted", L"---", L"1.04", true},
    {"BothMalformed", L"1", L"1", false},
    {"NoDeviceText", nullptr, L"1.04", true},
    {"DottedAgainstMalformedImage", L"1.04", L"---", false},
};

TEST(ComponentNeedsUpdate, ComparesByFormAndValue) {
    for (const UpdateCase& c : UPDATE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComponentNeedsUpdate(c.device, c.image), c.needsUpdate);
        // Only the device text is tested for null, so a row with a device text needs an image text
        // too.
        if (c.device != nullptr) {
            EXPECT_EQ(ComponentNeedsUpdate(std::wstring(c.device), std::wstring(c.image)),
                      c.needsUpdate);
        }
    }
}

}  // namespace
}  // namespace orvane
