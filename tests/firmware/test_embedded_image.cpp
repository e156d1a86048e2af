// The image this build carries as resource "BIN" 131.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/FirmwareImageSlots.h"
#include "resources/Resources.h"

namespace orvane {
namespace {

// Reads a little-endian word byte by byte, so p needs no alignment. The casts come before the
// shifts because a plain byte promotes to int, and shifting a value of 0x80 or more by 24 would
// reach the sign bit.
uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(EmbeddedImage, SplitsIntoUamcAndFwupBothVersion104) {
    const auto resource = LoadCustomResource("BIN", 131);
    // The total is the sum of the two component lengths, so no byte lies between them or after the
    // second.
    ASSERT_EQ(resource.size(), 2738684u + 290380u);
    // The split takes a writable copy, as the main dialog gives it.
    std::vector<uint8_t> copy(resource.begin(), resource.end());
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(copy.data(), copy.size()), 1);
    EXPECT_EQ(slots.m_imageSizes[1], 2738684u);
    EXPECT_EQ(slots.m_imageSizes[2], 290380u);
    EXPECT_EQ(slots.m_imageVersions[1], L"1.04");
    EXPECT_EQ(slots.m_imageVersions[2], L"1.04");
    for (int slot : {0, 3, 4}) {
        EXPECT_EQ(slots.m_imageData[slot], nullptr) << slot;
    }
}

TEST(EmbeddedImage, BothComponentsScrambledAndPassingTheCheck) {
    const auto resource = LoadCustomResource("BIN", 131);
    ASSERT_EQ(resource.size(), 2738684u + 290380u);
    const struct {
        size_t offset;
        uint32_t size;
        int kind;
    } components[] = {{0, 2738684, FIRM_KIND_UAMC}, {2738684, 290380, FIRM_KIND_FWUP}};
    for (const auto& c : components) {
        const uint8_t* p = resource.data() + c.offset;
        // The 16-bit flag opens the 32-byte trailer. OR-ing its two bytes accepts any nonzero
        // value, whichever byte holds it.
        EXPECT_NE(p[c.size - 32] | p[c.size - 31], 0) << "scramble flag";
        EXPECT_EQ(U32At(p + 0x100), 2u);
        EXPECT_EQ(U32At(p + 0x10C), 1u);
        // The declared length must equal the distance to the next component, since the split
        // relies on it.
        EXPECT_EQ(U32At(p + 0x60), c.size);
        CFirmFile file;
        EXPECT_EQ(file.ParseComponent(p, c.size), 0);
        EXPECT_EQ(file.GetKind(), c.kind);
    }
}

TEST(LoadCustomResource, TypeIgnoresCaseAndAbsentIsEmpty) {
    // Comparing pointers rather than contents shows that both spellings find the very same
    // resource.
    EXPECT_EQ(LoadCustomResource("bin", 131).data(), LoadCustomResource("BIN", 131).data());
    EXPECT_TRUE(LoadCustomResource("BIN", 132).empty());
    EXPECT_TRUE(LoadCustomResource("23", 131).empty());
    EXPECT_TRUE(LoadCustomResource("", 0).empty());
}

}  // namespace
}  // namespace orvane
