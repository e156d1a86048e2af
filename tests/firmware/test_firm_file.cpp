/*
 * Checks how one firmware component or SIAM image is judged, copied and described, from the XOR
 * and byte search helpers up to whole parses. Input comes from two sources: arrays assembled here
 * field by field, which pin the layout independently, and imagegen, which supplies components of a
 * wanted kind and size that tests then damage. Result 0 means accepted, -5 a magic, header field
 * or size that does not fit, and -7 a body that fails its check. A CFirmFile is expected to
 * replace its contents only on success, so some tests inspect an object after a failed parse.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;
using Version = std::array<uint8_t, FIRM_VERSION_SIZE>;

// Writes v lowest byte first, the byte order of the component fields: 0x226 is stored as 26 02 00
// 00. The caller makes sure that at + 4 lies within b.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Copies the characters without a terminator, because fields such as the magic at 0x40 and the
// version at 0x44 touch each other.
void PutText(Bytes& b, size_t at, const char* text) {
    std::memcpy(&b[at], text, std::strlen(text));
}

// Pads with zeros up to FIRM_VERSION_SIZE, so a comparison also fails on stray bytes behind the
// version text. The text must not be longer than the array.
Version VersionOf(const char* text) {
    Version v{};
    std::memcpy(v.data(), text, std::strlen(text));
    return v;
}

// A 0x226-byte UAMC component worked out by hand: body 11 22 33 44 55 66, key 0x04030201 /
// 0xD0C0B0A0, flag 1. The body is 6 bytes, so the scrambler's last word also covers the
// flag; check bytes 3F 65 make the CRC come out 0 that way (E2 4C would if it did not).
Bytes HandMadeScrambled(uint8_t check0 = 0x3F, uint8_t check1 = 0x65) {
    // The size is 0x200 header bytes, 6 body bytes and a 32-byte trailer. The trailer therefore
    // starts at 0x206 with the flag, and the check bytes follow at 0x208.
    Bytes b(0x226, 0);
    PutText(b, 0x40, "UAMC");
    PutText(b, 0x44, "1.04");
    PutU32(b, 0x60, 0x226);
    PutU32(b, 0x100, 2);
    PutU32(b, 0x104, 0x04030201);
    PutU32(b, 0x108, 0xD0C0B0A0);
    PutU32(b, 0x10C, 1);
    const uint8_t body[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(&b[0x200], body, sizeof(body));
    b[0x206] = 1;
    b[0x208] = check0;
    b[0x209] = check1;
    return b;
}

// "TIPA", the build's marker, the anchor `distance` bytes behind the marker, then MON1, the
// version and the digit 2 at their places from the anchor.
Bytes TipaWithAnchorAt(size_t distance, size_t size = 0x200) {
    Bytes b(size, 0);
    PutText(b, 0, "TIPA");
    size_t marker = 0;
    // The marker may itself be the word "TIPA", in which case the magic at 0 already serves as
    // marker. Otherwise a separate marker goes to 0x10, clear of the magic.
    if (std::memcmp(b.data(), TIPA_MARKER.data(), 4) != 0) {
        marker = 0x10;
        std::memcpy(&b[marker], TIPA_MARKER.data(), 4);
    }
    const size_t anchor = marker + distance;
    std::memcpy(&b[anchor], TIPA_ANCHOR.data(), 4);
    // The last field is one byte at anchor + 0x50, so 0x51 bytes must remain. In a smaller buffer
    // the three fields are left out instead of being written past the end.
    if (anchor + 0x51 <= size) {
        PutText(b, anchor + 0x48, "MON1");
        PutText(b, anchor + 0x4C, "2.10");
        b[anchor + 0x50] = 0x32;
    }
    return b;
}

TEST(XorWords, LittleEndianWordsAlternateKeysAndStopAtTheEnd) {
    Bytes region = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xEE, 0xEE};
    // The first key word is stored low byte first, so 01 ^ 44 gives 45 and 02 ^ 33 gives 31. The
    // second word takes the other key (05 ^ DD = D8), and the third returns to the first key. Only
    // two bytes remain there, so 09 and 0A meet 44 and 33, and the EE bytes beyond the length stay
    // as they were.
    XorWords(region.data(), 10, {0x11223344, 0xAABBCCDD});
    const Bytes expected = {0x45, 0x31, 0x21, 0x15, 0xD8, 0xCA, 0xBC, 0xA2, 0x4D, 0x39, 0xEE, 0xEE};
    EXPECT_EQ(region, expected);
}

TEST(XorWords, TwiceRestores) {
    // 37 bytes are nine whole words and one odd byte, so the round trip covers a partial last word
    // too.
    Bytes region(37);
    for (size_t i = 0; i < region.size(); ++i) {
        region[i] = static_cast<uint8_t>(i * 7);
    }
    const Bytes original = region;
    XorWords(region.data(), region.size(), {0xDEADBEEF, 0x01234567});
    // Without this, an XorWords that did nothing would pass the final comparison.
    EXPECT_NE(region, original);
    XorWords(region.data(), region.size(), {0xDEADBEEF, 0x01234567});
    EXPECT_EQ(region, original);
}

struct FindCase {
    // Becomes the last part of the test's name. GoogleTest needs it to be unique within the suite
    // and made of letters, digits and underscores.
    const char* name;
    std::string bytes;
    // Number of start positions to try, not a length of bytes. With count 4 in "xxxabc" the
    // positions are 0 to 3, so the match at 3 counts although it ends at byte 5; with count 3 it
    // is missed.
    size_t count;
    std::string pattern;
    std::optional<size_t> expected;
};

class FindBytesTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindBytesTest, FirstPositionWithinCount) {
    const auto& c = GetParam();
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                         c.bytes.size());
    const std::span<const uint8_t> pattern(reinterpret_cast<const uint8_t*>(c.pattern.data()),
                                           c.pattern.size());
    EXPECT_EQ(FindBytes(bytes, c.count, pattern), c.expected);
}

// Besides the count rule, the cases cover inputs where a search could run past the end: a count of
// 100 over four bytes, and a pattern longer than the bytes searched.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindBytesTest,
    ::testing::Values(FindCase{"AtStart", "abcabc", 6, "abc", 0},
                      FindCase{"FirstOfTwo", "xabcabc", 7, "abc", 1},
                      FindCase{"LastPositionInCount", "xxxabc", 4, "abc", 3},
                      FindCase{"JustOutsideCount", "xxxabc", 3, "abc", std::nullopt},
                      FindCase{"CountZero", "abc", 0, "abc", std::nullopt},
                      FindCase{"CountBeyondEnd", "xxab", 100, "abc", std::nullopt},
                      FindCase{"PatternLongerThanBytes", "ab", 8, "abc", std::nullopt},
                      FindCase{"Absent", "aaaaaaaa", 8, "ab", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFirmFile, NewObjectHoldsNothing) {
    CFirmFile file;
    // Starting from 99 shows that GetData writes zeros to both outputs even when it has no data to
    // return.
    uint32_t size = 99;
    uint16_t crc = 99;
    EXPECT_EQ(file.GetKind(), FIRM_KIND_NONE);
    EXPECT_EQ(file.GetData(&size, &crc), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(file.GetVersion(), Version{});
}

TEST(CFirmFile, HandMadeScrambledComponentPasses) {
    const Bytes component = HandMadeScrambled();
    CFirmFile file;
    ASSERT_EQ(file.ParseComponent(component.data(), component.size()), 0);
    uint32_t size = 0;
    uint16_t crc = 0;
    const uint8_t* data = file.GetData(&size, &crc);
    EXPECT_EQ(file.GetKind(), FIRM_KIND_UAMC);
    EXPECT_EQ(size, 0x226u);
    EXPECT_EQ(crc, 0x32BB);
    ASSERT_NE(data, nullptr);
    // The returned bytes equal the input, still scrambled. Unscrambling serves the check only and
    // must not leak into the stored copy.
    EXPECT_EQ(Bytes(data, data + size), component);
    EXPECT_EQ(file.GetVersion(), VersionOf("1.04"));
}

TEST(CFirmFile, CheckCoversTheWholeLastWordOfTheBody) {
    // These check bytes would be right if the scrambler stopped at the body's sixth byte. The word
    // at 0x204 holds 55 66 and then the two flag bytes, so the key changes the flag as well and
    // the check must fail.
    const Bytes component = HandMadeScrambled(0xE2, 0x4C);
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), -7);
}

TEST(CFirmFile, HandMadeAgpf) {
    // This is the 12-byte header alone, with a zero length field at offset 8, so nothing follows
    // it. The version byte 0x05 has to come out as the two characters "05".
    const Bytes component = {'A', 'G', 'P', 'F', 0x05, 0, 0, 2, 0, 0, 0, 0};
    CFirmFile file;
    ASSERT_EQ(file.ParseComponent(component.data(), component.size()), 0);
    uint16_t crc = 0;
    // Either output may be left out: here the size pointer is null, elsewhere the CRC argument is
    // omitted.
    file.GetData(nullptr, &crc);
    EXPECT_EQ(file.GetKind(), FIRM_KIND_AGPF);
    // The same value Crc16 gives for these twelve bytes, so the CRC covers the whole component
    // including its header.
    EXPECT_EQ(crc, 0x27BB);
    EXPECT_EQ(file.GetVersion(), VersionOf("05"));
}

struct KindCase {
    const char* name;
    int kind;
    uint32_t size;
    const char* version;
    // Result of ParseComponent. For a nonzero one the kind, size and version are not compared,
    // which is why those rows have an empty expectedVersion.
    int expected;
    const char* expectedVersion;
};

class ParseKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ParseKindTest, KindVersionAndLimit) {
    const auto& c = GetParam();
    const Bytes component = imagegen::MakeComponent(c.kind, c.size, c.version);
    CFirmFile file;
    ASSERT_EQ(file.ParseComponent(component.data(), component.size()), c.expected);
    if (c.expected == 0) {
        uint32_t size = 0;
        file.GetData(&size);
        EXPECT_EQ(file.GetKind(), c.kind);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(file.GetVersion(), VersionOf(c.expectedVersion));
    }
}

// Each kind has its own limit on the whole component size, and the limit itself is still accepted:
// 524288 for TIPA, FWUP and AGPF, 5242880 for UAMC and 3145728 for FQI. One byte more gives -5.
// The odd sizes 10002, 4099 and 4101 leave 2, 3 and 1 bytes after the last whole word, so every
// kind of partial word passes through the scrambler.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKindTest,
    ::testing::Values(KindCase{"Tipa", FIRM_KIND_TIPA, 4096, "3.21", 0, "3.21"},
                      KindCase{"TipaAtLimit", FIRM_KIND_TIPA, 524288, "3.21", 0, "3.21"},
                      KindCase{"TipaAboveLimit", FIRM_KIND_TIPA, 524289, "3.21", -5, ""},
                      KindCase{"UamcOddSize", FIRM_KIND_UAMC, 10002, "1.04", 0, "1.04"},
                      KindCase{"UamcAtLimit", FIRM_KIND_UAMC, 5242880, "1.04", 0, "1.04"},
                      KindCase{"UamcAboveLimit", FIRM_KIND_UAMC, 5242881, "1.04", -5, ""},
                      KindCase{"FwupOddSize", FIRM_KIND_FWUP, 4099, "0012", 0, "0012"},
                      KindCase{"FwupAtLimit", FIRM_KIND_FWUP, 524288, "1.04", 0, "1.04"},
                      KindCase{"FwupAboveLimit", FIRM_KIND_FWUP, 524289, "1.04", -5, ""},
                      KindCase{"FqiOddSize", FIRM_KIND_FQI, 4101, "104A", 0, "104A"},
                      KindCase{"FqiAtLimit", FIRM_KIND_FQI, 3145728, "104A", 0, "104A"},
                      KindCase{"FqiAboveLimit", FIRM_KIND_FQI, 3145729, "104A", -5, ""},
                      KindCase{"Agpf", FIRM_KIND_AGPF, 100, "12", 0, "12"},
                      KindCase{"AgpfAtLimit", FIRM_KIND_AGPF, 524288, "05", 0, "05"},
                      KindCase{"AgpfAboveLimit", FIRM_KIND_AGPF, 524289, "05", -5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFirmFile, CheckComponentJudgesLikeParseButKeepsNothing) {
    const Bytes valid = HandMadeScrambled();
    const Bytes badCheck = HandMadeScrambled(0xE2, 0x4C);
    CFirmFile::ComponentInfo info;
    // CheckComponent is static and hands its findings back through info alone. That argument is
    // optional, as the second call shows.
    EXPECT_EQ(CFirmFile::CheckComponent(valid.data(), valid.size(), &info), 0);
    EXPECT_EQ(info.kind, FIRM_KIND_UAMC);
    EXPECT_EQ(info.version, VersionOf("1.04"));
    EXPECT_EQ(CFirmFile::CheckComponent(badCheck.data(), badCheck.size()), -7);
}

TEST(CFirmFile, PlainComponentPassesWhateverItsBody) {
    Bytes component = imagegen::MakeComponent(FIRM_KIND_FWUP, 8192, "1.04", false);
    // The fill stops 32 bytes before the end to leave the trailer's flag at zero. With the flag
    // clear, neither the body nor the check bytes may influence the result.
    std::fill(component.begin() + 0x200, component.end() - 32, 0xA5);
    component[component.size() - 30] = 0x12;  // where a check value would be
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), 0);
}

TEST(CFirmFile, BadScrambleHeaderRejectedBeforeTheCheck) {
    // A broken body too: -5 rather than -7 shows the fields are judged first.
    for (uint32_t field : {0x100u, 0x10Cu}) {
        Bytes component = HandMadeScrambled(0, 0);
        // The word at 0x100 has to be 2 and the word at 0x10C has to be 1. Each pass spoils just
        // one of them, with 1 or 0, and leaves the other valid.
        PutU32(component, field, field == 0x100 ? 1 : 0);
        CFirmFile file;
        EXPECT_EQ(file.ParseComponent(component.data(), component.size()), -5) << field;
    }
}

TEST(CFirmFile, ChangedBodyFailsTheCheck) {
    Bytes component = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    // Offset 0x1234 lies in the body, between the header's end at 0x200 and the trailer at 19968.
    // A single flipped bit there must be noticed.
    component[0x1234] ^= 0x01;
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), -7);
}

TEST(CFirmFile, LastTwentyEightBytesAreNotChecked) {
    Bytes component = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    // The trailer has 32 bytes; its first four hold the flag and the check value. The 28 behind
    // them can all be inverted without changing the result.
    for (size_t i = component.size() - 28; i < component.size(); ++i) {
        component[i] ^= 0xFF;
    }
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), 0);
}

TEST(CFirmFile, BytesUnchangedWhateverTheResult) {
    Bytes valid = imagegen::MakeComponent(FIRM_KIND_FQI, 9000, "1.04");
    Bytes badHeader = valid;
    PutU32(badHeader, 0x100, 1);
    Bytes badCheck = valid;
    badCheck[0x300] ^= 0x40;
    // One case for each way out: accepted, refused on the header, and refused after the body has
    // been unscrambled for the check. The last is the one where an in-place XOR would show.
    const std::pair<Bytes*, int> cases[] = {{&valid, 0}, {&badHeader, -5}, {&badCheck, -7}};
    for (const auto& [component, expected] : cases) {
        const Bytes before = *component;
        CFirmFile file;
        EXPECT_EQ(file.ParseComponent(component->data(), component->size()), expected);
        EXPECT_EQ(*component, before) << "result " << expected;
    }
}

TEST(CFirmFile, FailedParseKeepsThePreviousCopy) {
    const Bytes first = imagegen::MakeComponent(FIRM_KIND_AGPF, 64, "21");
    Bytes second = imagegen::MakeComponent(FIRM_KIND_UAMC, 4096, "1.04");
    // Flips a body bit, so the second component gets through the header rules and fails only at
    // the check, the latest point at which a parse can be refused.
    second[0x400] ^= 1;
    CFirmFile file;
    ASSERT_EQ(file.ParseComponent(first.data(), first.size()), 0);
    ASSERT_EQ(file.ParseComponent(second.data(), second.size()), -7);
    uint32_t size = 0;
    const uint8_t* data = file.GetData(&size);
    ASSERT_EQ(size, 64u);
    // Bytes, size and version must all still belong to the first component; a parse that stored
    // its copy before the check would mix the two.
    EXPECT_EQ(Bytes(data, data + size), first);
    EXPECT_EQ(file.GetVersion(), VersionOf("21"));
}

TEST(CFirmFile, OneObjectParsesManyComponents) {
    const Bytes first = imagegen::MakeComponent(FIRM_KIND_UAMC, 5000, "1.01");
    // The second component is smaller and of another kind, so a size or version left over from the
    // first would show.
    const Bytes second = imagegen::MakeComponent(FIRM_KIND_FWUP, 3000, "2.02");
    CFirmFile file;
    ASSERT_EQ(file.ParseComponent(first.data(), first.size()), 0);
    ASSERT_EQ(file.ParseComponent(second.data(), second.size()), 0);
    uint32_t size = 0;
    file.GetData(&size);
    EXPECT_EQ(file.GetKind(), FIRM_KIND_FWUP);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(file.GetVersion(), VersionOf("2.02"));
}

TEST(CFirmFile, TipaAnchorWithinEightPositionsOfTheMarker) {
    // The marker takes four bytes, so 4 is the nearest distance at which the anchor does not
    // overwrite it. Distances up to 7 are found; 8 is the first one out of reach.
    for (size_t distance = 4; distance < 8; ++distance) {
        const Bytes component = TipaWithAnchorAt(distance);
        CFirmFile file;
        EXPECT_EQ(file.ParseComponent(component.data(), component.size()), 0) << distance;
        EXPECT_EQ(file.GetVersion(), VersionOf("2.10"));
    }
    const Bytes tooFar = TipaWithAnchorAt(8);
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(tooFar.data(), tooFar.size()), -5);
}

TEST(CFirmFile, TipaNeedsMonAndRevisionTwo) {
    Bytes noMon = TipaWithAnchorAt(4);
    // Repeats the marker choice of TipaWithAnchorAt, as the fields are placed relative to the
    // anchor; the two must be changed together.
    const size_t anchor = (std::memcmp(noMon.data(), TIPA_MARKER.data(), 4) == 0 ? 0 : 0x10) + 4;
    noMon[anchor + 0x48] = 'X';
    Bytes wrongRevision = TipaWithAnchorAt(4);
    // 0x33 is the digit 3 where 0x32, the digit 2, is required. All other fields stay valid, so
    // this byte alone causes the refusal.
    wrongRevision[anchor + 0x50] = 0x33;
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(noMon.data(), noMon.size()), -5);
    EXPECT_EQ(file.ParseComponent(wrongRevision.data(), wrongRevision.size()), -5);
}

TEST(CFirmFile, AgpfNeedsFormatTwo) {
    Bytes component = imagegen::MakeComponent(FIRM_KIND_AGPF, 32, "05");
    // Byte 7 of the AGPF header has to be 2; the generated component is otherwise left whole.
    component[7] = 3;
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), -5);
}

TEST(CFirmFile, NoKnownMagic) {
    const Bytes component(4096, 0x55);
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), -5);
    EXPECT_EQ(file.GetKind(), FIRM_KIND_NONE);
}

// Each buffer is exactly as long as the component, so that a read past its end shows
// under AddressSanitizer.
struct ShortCase {
    const char* name;
    Bytes bytes;
};

Bytes Truncated(Bytes b, size_t size) {
    // Only meant for shortening. A size above the current one would append zeros instead.
    b.resize(size);
    return b;
}

Bytes UamcMagicOnly(size_t size) {
    Bytes b(size, 0);
    PutText(b, 0x40, "UAMC");
    return b;
}

class ShortComponentTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortComponentTest, RejectedWithoutReadingPastTheEnd) {
    const Bytes& b = GetParam().bytes;
    CFirmFile file;
    // An empty vector may return any pointer from data(), so null is passed explicitly: a null
    // pointer with length 0 has to be refused without being read.
    EXPECT_EQ(file.ParseComponent(b.empty() ? nullptr : b.data(), b.size()), -5);
}

// Each cut ends just before something the parser needs. A length of 0x42 leaves half of the magic
// at 0x40, and 0x47 lacks the last version character. 0x48 holds magic and version but no room for
// a trailer. 0x21F is one byte less than the 0x200-byte header plus the 32-byte trailer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortComponentTest,
    ::testing::Values(
        ShortCase{"Empty", {}}, ShortCase{"ThreeBytes", {'T', 'I', 'P'}},
        ShortCase{"TipaMagicOnly", {'T', 'I', 'P', 'A'}},
        ShortCase{"TipaCutBeforeRevision", Truncated(TipaWithAnchorAt(4), 0x4 + 0x50)},
        ShortCase{"TipaCutInsideAnchor", Truncated(TipaWithAnchorAt(4), 0x6)},
        ShortCase{"AgpfShorterThanHeader", {'A', 'G', 'P', 'F', 0x05, 0, 0, 2, 0, 0, 0}},
        ShortCase{"MagicCut", Truncated(UamcMagicOnly(0x100), 0x42)},
        ShortCase{"VersionCut", Truncated(UamcMagicOnly(0x100), 0x47)},
        ShortCase{"NoTrailer", UamcMagicOnly(0x48)},
        ShortCase{"OneByteShortOfHeaderAndTrailer",
                  Truncated(imagegen::MakeComponent(FIRM_KIND_UAMC, 0x220, "1.04"), 0x21F)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFirmFile, SmallestScrambledComponent) {
    // 0x220 is exactly header plus trailer, so the body is empty. It is the accepted neighbour of
    // the 0x21F case above.
    const Bytes component = imagegen::MakeComponent(FIRM_KIND_UAMC, 0x220, "1.04");
    CFirmFile file;
    EXPECT_EQ(file.ParseComponent(component.data(), component.size()), 0);
}

// Builds a 24-byte header with the payload length at 0x14. The declared length and the real size
// are separate arguments so that cases can make them disagree.
Bytes Siam(uint32_t declaredLength, size_t size) {
    Bytes b(size, 0);
    PutText(b, 0, "SIAM");
    PutText(b, 0x10, "2000");
    PutU32(b, 0x14, declaredLength);
    return b;
}

TEST(ParseSiamImage, PayloadCopyCrcAndKind) {
    Bytes image = Siam(9, 24 + 9);
    image[4] = 0x01;  // big-endian version 0x01020304
    image[5] = 0x02;
    image[6] = 0x03;
    image[7] = 0x04;
    std::memcpy(&image[24], "123456789", 9);
    CFirmFile file;
    ASSERT_EQ(file.ParseSiamImage(image.data(), image.size()), 0);
    uint32_t size = 0;
    uint16_t crc = 0;
    const uint8_t* data = file.GetData(&size, &crc);
    EXPECT_EQ(file.GetKind(), FIRM_KIND_SIAM);
    EXPECT_EQ(size, 9u);
    // This is the CRC of "123456789" alone. Size, bytes and CRC all describe the payload, and the
    // 24 header bytes are not kept.
    EXPECT_EQ(crc, 0xD64E);
    EXPECT_EQ(std::memcmp(data, "123456789", 9), 0);
}

struct SiamCase {
    const char* name;
    Bytes bytes;
    int expected;
};

class SiamTest : public ::testing::TestWithParam<SiamCase> {};

TEST_P(SiamTest, LengthAndHeaderRules) {
    const auto& c = GetParam();
    CFirmFile file;
    EXPECT_EQ(file.ParseSiamImage(c.bytes.data(), c.bytes.size()), c.expected);
}

Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// The payload may be at most 0x100000 bytes, and the image must be exactly 24 bytes longer than
// the declared length: for 0x10 only 40 bytes fit, so both 39 and 41 are refused. A zero length
// with a bare header is valid. WrongFormat turns "2000" at 0x10 into "2001".
INSTANTIATE_TEST_SUITE_P(
    Cases, SiamTest,
    ::testing::Values(SiamCase{"LargestPayload", Siam(0x100000, 0x100000 + 24), 0},
                      SiamCase{"PayloadAboveLimit", Siam(0x100001, 0x100001 + 24), -5},
                      SiamCase{"OneByteTooMany", Siam(0x10, 0x10 + 25), -5},
                      SiamCase{"OneByteTooFew", Siam(0x10, 0x10 + 23), -5},
                      SiamCase{"EmptyPayload", Siam(0, 24), 0},
                      SiamCase{"HeaderCut", Truncated(Siam(0, 24), 23), -5},
                      SiamCase{"WrongMagic", WithByte(Siam(0, 24), 0, 'X'), -5},
                      SiamCase{"WrongFormat", WithByte(Siam(0, 24), 0x13, '1'), -5},
                      SiamCase{"LengthWraps", Siam(0xFFFFFFF8, 16 + 8), -5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSiamImage, GeneratedImage) {
    const Bytes image = imagegen::MakeSiamImage(5000, 7);
    CFirmFile file;
    ASSERT_EQ(file.ParseSiamImage(image.data(), image.size()), 0);
    uint32_t size = 0;
    const uint8_t* data = file.GetData(&size);
    ASSERT_EQ(size, 5000u);
    // The payload starts at offset 24, so the copy is compared with everything behind the header.
    EXPECT_EQ(Bytes(data, data + size), Bytes(image.begin() + 24, image.end()));
}

}  // namespace
}  // namespace orvane
