#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hid/hidraw/ReportDescriptor.h"

using namespace orvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Vendor-defined page, 64-byte input and output reports, no report IDs.
const Bytes VENDOR_64_NO_IDS = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// The same with report ID 1 on both reports.
const Bytes VENDOR_64_ID_1 = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// Several numbered reports of different lengths, as vendor control interfaces have.
const Bytes SEVERAL_REPORT_IDS = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input: 8 bytes
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x20,        //   Report Count (32)
    0x09, 0x02,        //   Usage (2)
    0x81, 0x02,        //   Input: 32 bytes
    0x85, 0x03,        //   Report ID (3)
    0x95, 0x10,        //   Report Count (16)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output: 16 bytes
    0x85, 0x04,        //   Report ID (4)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x04,        //   Usage (4)
    0x91, 0x02,        //   Output: 63 bytes
    0x85, 0x05,        //   Report ID (5)
    0x95, 0x02,        //   Report Count (2)
    0x09, 0x05,        //   Usage (5)
    0xB1, 0x02,        //   Feature: 2 bytes
    0x85, 0x01,        //   Report ID (1) again
    0x95, 0x01,        //   Report Count (1)
    0x09, 0x06,        //   Usage (6)
    0x81, 0x02,        //   Input: 1 more byte in report 1, 9 in all
    0xC0,              // End Collection
};

// The boot keyboard of the HID class definition.
const Bytes BOOT_KEYBOARD = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x06,  // Usage (Keyboard)
    0xA1, 0x01,  // Collection (Application)
    0x05, 0x07,  //   Usage Page (Key Codes)
    0x19, 0xE0,  //   Usage Minimum (224)
    0x29, 0xE7,  //   Usage Maximum (231)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x08,  //   Report Count (8)
    0x81, 0x02,  //   Input (Data, Var, Abs): modifier byte
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x08,  //   Report Size (8)
    0x81, 0x01,  //   Input (Const): reserved byte
    0x95, 0x05,  //   Report Count (5)
    0x75, 0x01,  //   Report Size (1)
    0x05, 0x08,  //   Usage Page (LEDs)
    0x19, 0x01,  //   Usage Minimum (1)
    0x29, 0x05,  //   Usage Maximum (5)
    0x91, 0x02,  //   Output (Data, Var, Abs): LED report
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x03,  //   Report Size (3)
    0x91, 0x01,  //   Output (Const): LED report padding
    0x95, 0x06,  //   Report Count (6)
    0x75, 0x08,  //   Report Size (8)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x65,  //   Logical Maximum (101)
    0x05, 0x07,  //   Usage Page (Key Codes)
    0x19, 0x00,  //   Usage Minimum (0)
    0x29, 0x65,  //   Usage Maximum (101)
    0x81, 0x00,  //   Input (Data, Array): key array (6 bytes)
    0xC0,        // End Collection
};

// Push keeps report 1's globals while a short report 2 is declared; Pop brings them back.
const Bytes PUSH_POP = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x01,        //   Report ID (1)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0xA4,              //   Push
    0x85, 0x02,        //     Report ID (2)
    0x95, 0x04,        //     Report Count (4)
    0x09, 0x02,        //     Usage (2)
    0x81, 0x02,        //     Input: report 2, 4 bytes
    0xB4,              //   Pop: report 1, 8 bits x 64 again
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output: report 1, 64 bytes
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input: report 1, 64 bytes
    0xC0,              // End Collection
};

// Long items carry no layout; a parser must step over them whole.
const Bytes LONG_ITEM_THEN_VENDOR = {
    0xFE, 0x03, 0xF0, 0x81, 0x02, 0x91,  // Long item, 3 data bytes that look like items
    0x75, 0x08,                          // Report Size (8)
    0x95, 0x40,                          // Report Count (64)
    0x81, 0x02,                          // Input
    0x91, 0x02,                          // Output
};

// Output fields in three reports: a padding field in 4, a value field in 2, a
// one-bit button field in 3. The first button decides the output report ID.
const Bytes OUTPUT_BUTTON_BEFORE_VALUE = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, 0x04,        //   Report ID (4)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x01,        //   Report Count (1)
    0x91, 0x01,        //   Output (Const): padding
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x02,        //   Report Count (2)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Var): 8-bit values
    0x85, 0x03,        //   Report ID (3)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Var): one-bit buttons
    0xC0,              // End Collection
};

struct WellFormedCase {
    const char* name;
    const Bytes* descriptor;
    uint16_t input;
    uint16_t output;
    uint16_t feature;
    bool usesReportIds;
    uint8_t outputReportId;
};

void PrintTo(const WellFormedCase& c, std::ostream* os) { *os << c.name; }

const WellFormedCase WELL_FORMED[] = {
    {"Vendor64NoIds", &VENDOR_64_NO_IDS, 65, 65, 0, false, 0},
    {"Vendor64ReportId1", &VENDOR_64_ID_1, 65, 65, 0, true, 1},
    {"SeveralReportIdsLongestWins", &SEVERAL_REPORT_IDS, 33, 64, 3, true, 3},
    {"BootKeyboard", &BOOT_KEYBOARD, 9, 2, 0, false, 0},
    {"PushPopRestoresReportId", &PUSH_POP, 65, 65, 0, true, 1},
    {"LongItemSkipped", &LONG_ITEM_THEN_VENDOR, 65, 65, 0, false, 0},
    {"OutputButtonBeforeValue", &OUTPUT_BUTTON_BEFORE_VALUE, 0, 3, 0, true, 3},
};

class WellFormedDescriptor : public ::testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormedDescriptor, GivesLengthsAndOutputReportId) {
    const WellFormedCase& c = GetParam();
    const ReportDescriptorInfo info = ParseReportDescriptor(*c.descriptor);
    EXPECT_EQ(info.error, ReportDescriptorError::None);
    EXPECT_EQ(info.inputReportByteLength, c.input);
    EXPECT_EQ(info.outputReportByteLength, c.output);
    EXPECT_EQ(info.featureReportByteLength, c.feature);
    EXPECT_EQ(info.usesReportIds, c.usesReportIds);
    EXPECT_EQ(info.outputReportId, c.outputReportId);
}

INSTANTIATE_TEST_SUITE_P(RealWorld, WellFormedDescriptor, ::testing::ValuesIn(WELL_FORMED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, InputOnlyDeviceHasNoOutputReport) {
    const Bytes inputOnly = {
        0x85, 0x07,  // Report ID (7)
        0x75, 0x08,  // Report Size (8)
        0x95, 0x10,  // Report Count (16)
        0x81, 0x02,  // Input
    };
    const ReportDescriptorInfo info = ParseReportDescriptor(inputOnly);
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.inputReportByteLength, 17);
    EXPECT_EQ(info.outputReportByteLength, 0);
    EXPECT_EQ(info.outputReportId, 0);
}

TEST(ReportDescriptor, BitFieldsRoundUpToWholeBytes) {
    const Bytes twelveBits = {
        0x75, 0x03,  // Report Size (3)
        0x95, 0x04,  // Report Count (4): 12 bits
        0x81, 0x02,  // Input
    };
    EXPECT_EQ(ParseReportDescriptor(twelveBits).inputReportByteLength, 3);
}

struct MalformedCase {
    const char* name;
    Bytes descriptor;
    ReportDescriptorError error;
    uint16_t input;  // of the items before the fault
    uint16_t output;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

const MalformedCase MALFORMED[] = {
    // Cut inside Logical Maximum's two data bytes.
    {"TruncatedShortItem",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF},
     ReportDescriptorError::Truncated,
     0,
     0},
    // Cut after the input item: what came before still counts.
    {"TruncatedAfterInput",
     {0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x91},
     ReportDescriptorError::Truncated,
     65,
     0},
    {"TruncatedLongItemHeader", {0x75, 0x08, 0xFE, 0x10}, ReportDescriptorError::Truncated, 0, 0},
    {"LongItemDataPastEnd", {0xFE, 0xFF, 0x00, 0x81, 0x02}, ReportDescriptorError::Truncated, 0, 0},
    {"PopWithoutPush",
     {0x75, 0x08, 0xB4, 0x95, 0x01, 0x81, 0x02},
     ReportDescriptorError::PopUnderflow,
     0,
     0},
    {"PushSeventeenDeep", Bytes(17, 0xA4), ReportDescriptorError::PushOverflow, 0, 0},
    {"EndCollectionWithoutCollection", {0xC0}, ReportDescriptorError::CollectionUnderflow, 0, 0},
    {"UnclosedCollection",
     {0xA1, 0x01, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02},
     ReportDescriptorError::UnclosedCollection,
     65,
     0},
    {"ReportIdZero",
     {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02},
     ReportDescriptorError::BadReportId,
     0,
     0},
    {"ReportIdAbove255",
     {0x86, 0x00, 0x01},  // Report ID (256), two data bytes
     ReportDescriptorError::BadReportId,
     0,
     0},
    // Size and count at their 32-bit maximum: the product must not wrap into a small length.
    {"HugeSizeTimesCount",
     {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
     ReportDescriptorError::ReportTooLong,
     0,
     0},
    // 16383 bytes fit the kernel's buffer with the ID byte; one byte more does not.
    {"LongestReportThenOneByteMore",
     {0x75, 0x08, 0x96, 0xFF, 0x3F, 0x91, 0x02, 0x95, 0x01, 0x91, 0x02},
     ReportDescriptorError::ReportTooLong,
     0,
     16384},
};

class MalformedDescriptor : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, IsRejectedWithItsFault) {
    const MalformedCase& c = GetParam();
    const ReportDescriptorInfo info = ParseReportDescriptor(c.descriptor);
    EXPECT_EQ(info.error, c.error);
    EXPECT_FALSE(info.Valid());
    EXPECT_EQ(info.inputReportByteLength, c.input);
    EXPECT_EQ(info.outputReportByteLength, c.output);
}

INSTANTIATE_TEST_SUITE_P(Faults, MalformedDescriptor, ::testing::ValuesIn(MALFORMED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, EmptyAndZeroFilledDescriptorsHaveNoReports) {
    for (const Bytes& descriptor : {Bytes{}, Bytes(REPORT_DESCRIPTOR_MAX_BYTES, 0x00)}) {
        const ReportDescriptorInfo info = ParseReportDescriptor(descriptor);
        EXPECT_TRUE(info.Valid());
        EXPECT_EQ(info.inputReportByteLength, 0);
        EXPECT_EQ(info.outputReportByteLength, 0);
        EXPECT_EQ(info.featureReportByteLength, 0);
        EXPECT_FALSE(info.usesReportIds);
    }
}

// Garbage of the kernel's largest size: whatever it holds, the lengths stay within
// the kernel's buffer and a device without IDs never gets an output report ID.
TEST(ReportDescriptor, GarbageGivesBoundedResults) {
    uint32_t state = 0x12345678;
    Bytes garbage(REPORT_DESCRIPTOR_MAX_BYTES);
    for (int round = 0; round < 2000; ++round) {
        for (uint8_t& b : garbage) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
        const size_t length = state % (garbage.size() + 1);
        const ReportDescriptorInfo info =
            ParseReportDescriptor(std::span<const uint8_t>(garbage.data(), length));
        ASSERT_LE(info.inputReportByteLength, REPORT_MAX_BYTE_LENGTH);
        ASSERT_LE(info.outputReportByteLength, REPORT_MAX_BYTE_LENGTH);
        ASSERT_LE(info.featureReportByteLength, REPORT_MAX_BYTE_LENGTH);
        if (!info.usesReportIds) {
            ASSERT_EQ(info.outputReportId, 0);
        }
        ASSERT_NE(info.inputReportByteLength, 1);  // a report of 0 bits is no report
    }
}

}  // namespace
