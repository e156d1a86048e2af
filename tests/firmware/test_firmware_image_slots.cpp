/*
 * Checks how a firmware image of concatenated components is cut into slots numbered by component
 * kind. The split starts at offset 0, takes each component's own length to find the next, and
 * stops after five components or at the first place it cannot recognise. Storing and judging are
 * separate: a component's bytes are kept even if CFirmFile would refuse them, while its version
 * text is set only when they are valid. SplitFirmwareImage returns 1 when it has stored something
 * and 0 otherwise, so damage behind the first component has to be read from FirstDamage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/FirmwareImageSlots.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;
using imagegen::MakeComponent;
using imagegen::MakeImage;

// Writes the length fields in little-endian order, so a case can alter them after a valid
// component has been built.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Copies a slot out for comparison. An empty slot holds a null pointer and gives an empty vector,
// so a missing component shows up as a mismatch instead of a crash.
Bytes SlotBytes(const FirmwareImageSlots& slots, int slot) {
    const uint8_t* data = slots.m_imageData[slot].get();
    return data ? Bytes(data, data + slots.m_imageSizes[slot]) : Bytes{};
}

TEST(SplitFirmwareImage, BuildImageFillsUamcAndFwup) {
    const Bytes image = imagegen::MakeBuildImage();
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(slots.m_imageSizes[1], 2738684u);
    EXPECT_EQ(slots.m_imageSizes[2], 290380u);
    EXPECT_EQ(slots.m_imageVersions[1], L"1.04");
    EXPECT_EQ(slots.m_imageVersions[2], L"1.04");
    EXPECT_EQ(SlotBytes(slots, 1), Bytes(image.begin(), image.begin() + 2738684));
    // Comparing up to the image's end proves that the second component takes every remaining byte.
    EXPECT_EQ(SlotBytes(slots, 2), Bytes(image.begin() + 2738684, image.end()));
    for (int slot : {0, 3, 4}) {
        EXPECT_EQ(slots.m_imageData[slot], nullptr) << slot;
        EXPECT_EQ(slots.m_imageSizes[slot], 0u) << slot;
        EXPECT_EQ(slots.m_imageVersions[slot], L"") << slot;
    }
}

TEST(SplitFirmwareImage, NoKnownMagicFillsNothing) {
    const Bytes image(4096, 0x5A);
    FirmwareImageSlots slots;
    EXPECT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 0);
    EXPECT_FALSE(slots.HasImageData());
}

TEST(SplitFirmwareImage, EveryKindInItsSlotAndTipaTakesTheRest) {
    const Bytes agpf = MakeComponent(FIRM_KIND_AGPF, 300, "21");
    const Bytes fqi = MakeComponent(FIRM_KIND_FQI, 5000, "3.00");
    const Bytes uamc = MakeComponent(FIRM_KIND_UAMC, 7000, "1.04");
    const Bytes fwup = MakeComponent(FIRM_KIND_FWUP, 6000, "0.50");
    const Bytes tipa = MakeComponent(FIRM_KIND_TIPA, 9000, "0012");
    FirmwareImageSlots slots;
    // TIPA has to come last because it takes all the bytes that are left; a component placed
    // behind it would be swallowed. The others stand in an order unlike that of the slots, so
    // position cannot decide where they go.
    const Bytes image = MakeImage({agpf, fqi, uamc, fwup, tipa});
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(SlotBytes(slots, 0), tipa);
    EXPECT_EQ(SlotBytes(slots, 1), uamc);
    EXPECT_EQ(SlotBytes(slots, 2), fwup);
    EXPECT_EQ(SlotBytes(slots, 3), fqi);
    EXPECT_EQ(SlotBytes(slots, 4), agpf);
    // Listed by slot: TIPA, UAMC, FWUP, FQI, AGPF. "0012" loses its leading zeros, while "0.50"
    // keeps the one before the dot.
    const std::wstring expected[] = {L"12", L"1.04", L"0.50", L"3.00", L"21"};
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        EXPECT_EQ(slots.m_imageVersions[slot], expected[slot]) << slot;
    }
}

TEST(SplitFirmwareImage, SixthComponentIsNotTakenAndDamagesTheImage) {
    const Bytes image = MakeImage(
        {MakeComponent(FIRM_KIND_AGPF, 40, "01"), MakeComponent(FIRM_KIND_UAMC, 3000, "1.01"),
         MakeComponent(FIRM_KIND_FWUP, 3000, "1.02"), MakeComponent(FIRM_KIND_FQI, 3000, "1.03"),
         MakeComponent(FIRM_KIND_AGPF, 50, "05"), MakeComponent(FIRM_KIND_UAMC, 4000, "9.99")});
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(slots.m_imageSizes[1], 3000u);
    EXPECT_EQ(slots.m_imageVersions[1], L"1.01");
    // The fifth, a second AGPF, replaced the first.
    EXPECT_EQ(slots.m_imageSizes[4], 50u);
    EXPECT_EQ(slots.m_imageVersions[4], L"5");
    // The sixth is left over: the image is damaged there.
    ASSERT_NE(slots.FirstDamage(), nullptr);
    EXPECT_EQ(slots.FirstDamage()->slot, FIRM_KIND_NONE);
    // 40 + 3 * 3000 + 50 = 9090, the first byte after the five components that were taken. All
    // 4000 bytes of the sixth are reported there.
    EXPECT_EQ(slots.FirstDamage()->offset, 40u + 3000 + 3000 + 3000 + 50);
    EXPECT_EQ(slots.FirstDamage()->bytesThere, 4000u);
    EXPECT_EQ(slots.FirstDamage()->condition, ComponentCondition::Unrecognised);
}

// Whatever follows the last component the split recognises makes the image damaged at
// that offset, fill too: a header cut before its magic reads as zeros.
struct RemainderCase {
    const char* name;
    Bytes tail;  // after a whole UAMC component of 3000 bytes
    bool damaged;
};

class RemainderTest : public ::testing::TestWithParam<RemainderCase> {};

TEST_P(RemainderTest, NothingMayFollowTheLastComponent) {
    const RemainderCase& c = GetParam();
    Bytes image = MakeComponent(FIRM_KIND_UAMC, 3000, "1.04");
    image.insert(image.end(), c.tail.begin(), c.tail.end());
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(slots.m_imageSizes[FIRM_KIND_UAMC], 3000u);
    if (!c.damaged) {
        EXPECT_EQ(slots.FirstDamage(), nullptr);
        // Findings has one entry for the single recognised component and none for the empty
        // remainder.
        EXPECT_EQ(slots.Findings().size(), 1u);
        return;
    }
    ASSERT_NE(slots.FirstDamage(), nullptr);
    // FIRM_KIND_NONE marks a finding that belongs to no slot, since the bytes there could not be
    // assigned to a component.
    EXPECT_EQ(slots.FirstDamage()->slot, FIRM_KIND_NONE);
    EXPECT_EQ(slots.FirstDamage()->offset, 3000u);
    EXPECT_EQ(slots.FirstDamage()->bytesThere, c.tail.size());
    EXPECT_EQ(slots.FirstDamage()->condition, ComponentCondition::Unrecognised);
}

Bytes FwupWithMagicByte(uint8_t value) {
    Bytes fwup = MakeComponent(FIRM_KIND_FWUP, 2000, "1.04");
    fwup[0x40] = value;  // "FWUP" becomes another word
    return fwup;
}

Bytes Prefix(Bytes bytes, size_t n) {
    // n must not exceed the component's length, or resize would pad it with zeros.
    bytes.resize(n);
    return bytes;
}

// The two cut FWUP cases stop at different stages. 50 bytes end before the magic at 0x40, whereas
// 0x62 bytes include the magic but only half of the length field at 0x60. Neither can be taken as
// a component.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemainderTest,
    ::testing::Values(RemainderCase{"Nothing", {}, false},
                      RemainderCase{"ErasedFlashFill", Bytes(4096, 0xFF), true},
                      RemainderCase{"OneZeroByte", Bytes(1, 0x00), true},
                      RemainderCase{"FwupWithAChangedMagicByte", FwupWithMagicByte('V'), true},
                      RemainderCase{"FwupCutBeforeItsMagic",
                                    Prefix(MakeComponent(FIRM_KIND_FWUP, 2000, "1.04"), 50), true},
                      RemainderCase{"FwupCutBeforeItsLength",
                                    Prefix(MakeComponent(FIRM_KIND_FWUP, 2000, "1.04"), 0x62),
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    int kind;
    const char* version;
    const wchar_t* expected;
};

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTest, LeadingZerosDroppedBeforeDigits) {
    const auto& c = GetParam();
    // A 64-byte component is enough for AGPF with its 12-byte header. The other kinds use 2048,
    // well above the 0x220 bytes that a scrambled component needs at least.
    const uint32_t size = c.kind == FIRM_KIND_AGPF ? 64 : 2048;
    const Bytes image = MakeComponent(c.kind, size, c.version);
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    // The kind number serves directly as slot index.
    EXPECT_EQ(slots.m_imageVersions[c.kind], c.expected);
}

// A zero is dropped only while a digit follows it. "0012" loses two and becomes "12", "0.50" stops
// at once because a dot follows, and "0000" keeps its last zero, so a version never turns into
// empty text.
INSTANTIATE_TEST_SUITE_P(Cases, VersionTextTest,
                         ::testing::Values(VersionCase{"Dotted", FIRM_KIND_UAMC, "1.04", L"1.04"},
                                           VersionCase{"ZeroZero", FIRM_KIND_FWUP, "0012", L"12"},
                                           VersionCase{"ZeroDot", FIRM_KIND_FQI, "0.50", L"0.50"},
                                           VersionCase{"AllZeros", FIRM_KIND_UAMC, "0000", L"0"},
                                           VersionCase{"AgpfZeroFive", FIRM_KIND_AGPF, "05", L"5"},
                                           VersionCase{"AgpfTwelve", FIRM_KIND_AGPF, "12", L"12"},
                                           VersionCase{"Lettered", FIRM_KIND_TIPA, "104A", L"104A"},
                                           VersionCase{"Short", FIRM_KIND_UAMC, "7", L"7"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageVersionText, OnlyTheFirstFourBytes) {
    // The first four characters are "0123", and dropping the zero gives "123"; the 4 and 5 are
    // ignored. In the second call a zero byte comes first and ends the text before the '1'.
    EXPECT_EQ(ImageVersionText({'0', '1', '2', '3', '4', '5', 0, 0}), L"123");
    EXPECT_EQ(ImageVersionText({0, '1', 0, 0, 0, 0, 0, 0}), L"");
}

TEST(SplitFirmwareImage, OversizedUamcStoredButItsVersionNotSet) {
    // One byte above the UAMC limit of 5242880. The split goes by the declared length only, so it
    // stores the component that ParseComponent then refuses with -5.
    const Bytes image = MakeComponent(FIRM_KIND_UAMC, 5242881, "1.04");
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(slots.m_imageSizes[1], 5242881u);
    EXPECT_EQ(slots.m_imageVersions[1], L"");
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(slots.m_imageData[1].get(), slots.m_imageSizes[1]), -5);
}

TEST(SplitFirmwareImage, InvalidComponentKeepsTheEarlierVersionText) {
    Bytes image = MakeComponent(FIRM_KIND_UAMC, 4096, "2.00");
    image[0x800] ^= 1;
    FirmwareImageSlots slots;
    // Set beforehand to tell "left alone" from "cleared". The flipped body bit makes the component
    // invalid, so its own version 2.00 must not appear either.
    slots.m_imageVersions[1] = L"1.03";
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(SlotBytes(slots, 1), image);
    EXPECT_EQ(slots.m_imageVersions[1], L"1.03");
}

TEST(SplitFirmwareImage, FreeImageDataKeepsVersions) {
    const Bytes image = MakeComponent(FIRM_KIND_FWUP, 4096, "1.04");
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    // Releases the data and resets the sizes, yet the version texts survive; they go only with
    // ClearVersions.
    slots.FreeImageData();
    EXPECT_FALSE(slots.HasImageData());
    EXPECT_EQ(slots.m_imageSizes[2], 0u);
    EXPECT_EQ(slots.m_imageVersions[2], L"1.04");
    slots.ClearVersions();
    EXPECT_EQ(slots.m_imageVersions[2], L"");
}

// A faulty component behind a good AGPF: the split ends there, keeping the AGPF. Every
// image lies in a buffer of its exact size, so an over-read shows under AddressSanitizer.
struct FaultCase {
    const char* name;
    Bytes tail;
};

// Starts from a valid component and changes its length field, so the declared length is the only
// fault. The real size is set separately and decides how many bytes stand in the image.
Bytes UamcDeclaring(uint32_t declared, size_t actual) {
    Bytes b = MakeComponent(FIRM_KIND_UAMC, 4096, "1.04");
    PutU32(b, 0x60, declared);
    b.resize(actual);
    return b;
}

// The AGPF length field is at offset 8, not 0x60 as in UAMC.
Bytes AgpfDeclaring(uint32_t declared, size_t actual) {
    Bytes b = MakeComponent(FIRM_KIND_AGPF, 64, "05");
    PutU32(b, 8, declared);
    b.resize(actual);
    return b;
}

class SplitFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SplitFaultTest, EndsTheSplitKeepingWhatCameBefore) {
    const Bytes first = MakeComponent(FIRM_KIND_AGPF, 100, "07");
    // A valid FWUP behind the fault is never reached.
    const Bytes image =
        MakeImage({first, GetParam().tail, MakeComponent(FIRM_KIND_FWUP, 600, "1")});
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(SlotBytes(slots, 4), first);
    // The empty slots 0 to 3 cover both the faulty component and the valid FWUP behind it, which
    // would be in slot 2.
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(slots.m_imageData[slot], nullptr) << slot;
    }
}

// A zero length would never move the split forward, and 0x60 would end a component before its own
// length field. 0xFFFFFFF8 plus the 12 header bytes is 4 in 32-bit arithmetic, which would pass
// for a small component if the sum were allowed to wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFaultTest,
    ::testing::Values(FaultCase{"LengthZero", UamcDeclaring(0, 4096)},
                      FaultCase{"ShorterThanHeaderAndTrailer", UamcDeclaring(0x21F, 4096)},
                      FaultCase{"ShorterThanItsLengthField", UamcDeclaring(0x60, 4096)},
                      FaultCase{"BeyondTheImage", UamcDeclaring(0x7FFFFFFF, 4096)},
                      FaultCase{"AgpfLengthWraps", AgpfDeclaring(0xFFFFFFF8, 64)},
                      FaultCase{"AgpfBeyondTheImage", AgpfDeclaring(0x100000, 64)},
                      FaultCase{"UnknownMagic", Bytes(1024, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitFirmwareImage, ComponentCutShortAtTheEndOfTheImage) {
    const Bytes first = MakeComponent(FIRM_KIND_FWUP, 1000, "1.04");
    Bytes image = MakeImage({first, MakeComponent(FIRM_KIND_UAMC, 3000, "1.04")});
    // The UAMC component still declares 3000 bytes but only 2999 are left. It is not stored in
    // part: slot 1 stays empty.
    image.resize(image.size() - 1);
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(SlotBytes(slots, 2), first);
    EXPECT_EQ(slots.m_imageData[1], nullptr);
}

struct ShortImageCase {
    const char* name;
    Bytes bytes;
};

Bytes UamcHeaderCut(size_t size) {
    Bytes b = MakeComponent(FIRM_KIND_UAMC, 1024, "1.04");
    b.resize(size);
    return b;
}

class ShortImageTest : public ::testing::TestWithParam<ShortImageCase> {};

TEST_P(ShortImageTest, ShorterThanAHeaderYieldsNothing) {
    const Bytes& image = GetParam().bytes;
    FirmwareImageSlots slots;
    EXPECT_EQ(slots.SplitFirmwareImage(image.empty() ? nullptr : image.data(), image.size()), 0);
    EXPECT_FALSE(slots.HasImageData());
}

// 0x43 bytes cut the last character of the magic and 0x63 the last byte of the length field. With
// 0x64 the length can be read in full, but it says 1024 where only 100 bytes exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortImageTest,
    ::testing::Values(ShortImageCase{"Empty", {}}, ShortImageCase{"ThreeBytes", {'T', 'I', 'P'}},
                      ShortImageCase{"AgpfHeaderCut",
                                     {'A', 'G', 'P', 'F', 0x05, 0, 0, 2, 12, 0, 0}},
                      ShortImageCase{"MagicCut", UamcHeaderCut(0x43)},
                      ShortImageCase{"LengthFieldCut", UamcHeaderCut(0x63)},
                      ShortImageCase{"OnlyUpToTheLengthField", UamcHeaderCut(0x64)}),
    [](const auto& info) { return std::string(info.param.name); });

// TIPA is stored as whatever is left, so four bytes fill slot 0. They hold no marker or version
// fields, so the version text stays empty.
TEST(SplitFirmwareImage, TipaMagicAloneIsStoredButNotValid) {
    const Bytes image = {'T', 'I', 'P', 'A'};
    FirmwareImageSlots slots;
    ASSERT_EQ(slots.SplitFirmwareImage(image.data(), image.size()), 1);
    EXPECT_EQ(SlotBytes(slots, 0), image);
    EXPECT_EQ(slots.m_imageVersions[0], L"");
}

}  // namespace
}  // namespace orvane
