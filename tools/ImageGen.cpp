/*
 * Builds firmware components and whole images in memory, the same bytes for the same options.
 * MakeComponent picks a builder by kind; the builder checks version and size first, then writes
 * the fields at the offsets from firmware/FirmFile.h and fills the body from a seeded Random.
 * Scrambled kinds end with a search for two bytes that make their CRC pass. MakeImage only joins
 * finished components. Options that do not fit throw std::invalid_argument, and nothing is kept
 * between calls.
 */
#include "tools/ImageGen.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "firmware/FirmFile.h"

namespace orvane::imagegen {
namespace {

constexpr uint32_t BUILD_UAMC_SIZE = 2738684;
constexpr uint32_t BUILD_FWUP_SIZE = 290380;

// Where the generator puts a TIPA marker that does not already lie at offset 0.
constexpr size_t TIPA_MARKER_PLACE = 0x10;

// Uses only 64-bit unsigned arithmetic, which wraps the same way on every platform, so a seed
// gives the same bytes wherever the generator runs.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    // splitmix64
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    void Fill(uint8_t* p, size_t n) {
        // Each number yields eight bytes, lowest first, whatever the host's byte order. The inner
        // bound cuts the last one: 10 bytes take two numbers and use two bytes of the second.
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t v = Next();
            for (size_t b = 0; b < 8 && i + b < n; ++b) {
                p[i + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
    }

private:
    uint64_t m_state;
};

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void PutU32Le(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b) {
        p[b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

// Highest byte first: 0x12345678 is stored as 12 34 56 78.
void PutU32Be(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b) {
        p[b] = static_cast<uint8_t>(v >> (8 * (3 - b)));
    }
}

// Copies no terminator and checks no room; callers test the version's length and the component's
// size beforehand.
void PutText(uint8_t* p, std::string_view text) { std::memcpy(p, text.data(), text.size()); }

uint16_t CrcStep(uint16_t reg, uint8_t byte) {
    // The byte enters at the high end and its top bit is handled first. The casts drop what is
    // shifted beyond 16 bits.
    reg = static_cast<uint16_t>(reg ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
        reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    return reg;
}

// The bare register, without the final complement that ReferenceCrc16 applies. MakeScrambleKind
// needs this form to go on from the middle of a component.
uint16_t CrcRegister(const uint8_t* p, size_t n) {
    uint16_t reg = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        reg = CrcStep(reg, p[i]);
    }
    return reg;
}

// The scrambler as the device's tools apply it: whole 32-bit words while 4i < length.
void Scramble(uint8_t* region, size_t length, uint32_t key0, uint32_t key1) {
    // A length that is no multiple of 4 still changes a whole last word: length 5 touches 8 bytes,
    // so the caller needs room behind the region. Being an XOR, a second run with the same keys
    // undoes the first.
    for (size_t i = 0; 4 * i < length; ++i) {
        const uint32_t key = (i % 2 == 0) ? key0 : key1;
        for (int b = 0; b < 4; ++b) {
            region[4 * i + b] ^= static_cast<uint8_t>(key >> (8 * b));
        }
    }
}

std::optional<size_t> Find(const std::vector<uint8_t>& bytes, size_t from, size_t count,
                           const std::array<uint8_t, 4>& pattern) {
    // count is the number of starting positions tried, not of bytes searched: a match may reach
    // past from + count, but not past the end of the vector.
    for (size_t i = from; i < from + count && i + 4 <= bytes.size(); ++i) {
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + i)) {
            return i;
        }
    }
    return std::nullopt;
}

uint64_t SeedFor(const ComponentOptions& options) {
    // The seed fills the upper 32 bits, the kind starts at bit 24 and the size lies below. Seed 1,
    // kind number 0 and size 0x1000 give 0x101001000.
    return (uint64_t{options.seed} << 32) ^ (uint64_t(options.kind + 1) << 24) ^ options.size;
}

void CheckVersion(std::string_view version, size_t most) {
    if (version.size() > most) {
        throw std::invalid_argument("version text too long: " + std::string(version));
    }
}

void CheckSize(const ComponentOptions& options, uint32_t minimum) {
    if (options.size < minimum) {
        throw std::invalid_argument("component of " + std::to_string(options.size) +
                                    " bytes is shorter than its fields (" +
                                    std::to_string(minimum) + ")");
    }
}

// The TIPA marker, then the anchor within the 8 positions from it; returns the anchor's
// position. With the default marker "TIPA" the magic itself is the marker.
size_t PlaceTipaAnchor(std::vector<uint8_t>& out) {
    PutText(out.data(), "TIPA");
    size_t marker = 0;
    // Tries starting positions 0 to 15; the magic just written counts as a find at 0 when it is
    // the marker.
    if (auto early = Find(out, 0, TIPA_MARKER_PLACE, TIPA_MARKER)) {
        marker = *early;
    } else {
        std::copy(TIPA_MARKER.begin(), TIPA_MARKER.end(), out.begin() + TIPA_MARKER_PLACE);
        // One position more than before, to take in TIPA_MARKER_PLACE itself. The marker was just
        // copied there, so the search has a result.
        marker = *Find(out, 0, TIPA_MARKER_PLACE + 1, TIPA_MARKER);
    }
    std::copy(TIPA_ANCHOR.begin(), TIPA_ANCHOR.end(), out.begin() + marker + 4);
    // A marker that overlaps its own anchor could move the first match; refuse it.
    const auto found = Find(out, 0, out.size(), TIPA_MARKER);
    // The first match from the marker counts, even if it comes before the place just written,
    // since the caller measures its fields from the returned position.
    const auto anchor = Find(out, marker, FIRM_TIPA_ANCHOR_POSITIONS, TIPA_ANCHOR);
    if (!found || *found != marker || !anchor) {
        throw std::invalid_argument("this build's TIPA marker cannot anchor a test component");
    }
    return *anchor;
}

std::vector<uint8_t> MakeTipa(const ComponentOptions& options) {
    CheckVersion(options.version, 4);
    // Must come before PlaceTipaAnchor, which writes without looking at the buffer's size.
    CheckSize(options, MinimumComponentSize(FIRM_KIND_TIPA));
    std::vector<uint8_t> out(options.size, 0);
    const size_t anchor = PlaceTipaAnchor(out);
    PutText(out.data() + anchor + FIRM_TIPA_OFFSET_MON, "MON1");
    PutText(out.data() + anchor + FIRM_TIPA_OFFSET_VERSION, options.version);
    out[anchor + FIRM_TIPA_OFFSET_REVISION] = 0x32;
    // The size check placed the same marker and anchor in a probe, so the body cannot start beyond
    // the end. At the minimum size it is empty.
    const size_t bodyFrom = anchor + FIRM_TIPA_MIN_FROM_ANCHOR;
    Random(SeedFor(options)).Fill(out.data() + bodyFrom, out.size() - bodyFrom);
    return out;
}

uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    throw std::invalid_argument(std::string("not a hexadecimal digit: ") + c);
}

std::vector<uint8_t> MakeAgpf(const ComponentOptions& options) {
    if (options.version.size() != 2) {
        throw std::invalid_argument("an AGPF version is two hexadecimal digits");
    }
    CheckSize(options, FIRM_AGPF_HEADER_SIZE);
    std::vector<uint8_t> out(options.size, 0);
    PutText(out.data(), "AGPF");
    // Two digits share one byte, the first in the high half: "1A" becomes 0x1A.
    out[FIRM_AGPF_OFFSET_VERSION] =
        static_cast<uint8_t>(HexDigit(options.version[0]) << 4 | HexDigit(options.version[1]));
    out[FIRM_AGPF_OFFSET_FORMAT] = 2;
    // This length leaves the header out, while the one MakeScrambleKind writes is the whole
    // component's.
    PutU32Le(out.data() + FIRM_AGPF_OFFSET_LENGTH, options.size - FIRM_AGPF_HEADER_SIZE);
    Random(SeedFor(options))
        .Fill(out.data() + FIRM_AGPF_HEADER_SIZE, out.size() - FIRM_AGPF_HEADER_SIZE);
    return out;
}

std::vector<uint8_t> MakeScrambleKind(const ComponentOptions& options, std::string_view magic) {
    CheckVersion(options.version, 4);
    CheckSize(options, FIRM_MIN_SIZE);
    const uint32_t size = options.size;
    std::vector<uint8_t> out(size, 0);
    Random random(SeedFor(options));
    // Fills everything behind the header, trailer included; the fields written afterwards
    // overwrite their part. Header bytes that get no field stay 0.
    random.Fill(out.data() + FIRM_HEADER_SIZE, size - FIRM_HEADER_SIZE);
    PutText(out.data() + FIRM_OFFSET_MAGIC, magic);
    PutText(out.data() + FIRM_OFFSET_VERSION, options.version);
    PutU32Le(out.data() + FIRM_OFFSET_LENGTH, size);

    // The two flag bytes open the trailer. An unscrambled component is finished once they are 0:
    // it gets no keys and no adjusted CRC.
    uint8_t* flag = out.data() + size - FIRM_TRAILER_SIZE;
    if (!options.scrambled) {
        flag[0] = 0;
        flag[1] = 0;
        return out;
    }
    // Drawn from the same sequence after the body. Drawing the keys first would change the body of
    // every scrambled component.
    const uint64_t keys = random.Next();
    const auto key0 = static_cast<uint32_t>(keys);
    const auto key1 = static_cast<uint32_t>(keys >> 32);
    PutU32Le(out.data() + FIRM_OFFSET_SCRAMBLE_MODE, 2);
    PutU32Le(out.data() + FIRM_OFFSET_SCRAMBLE_KEY, key0);
    PutU32Le(out.data() + FIRM_OFFSET_SCRAMBLE_KEY + 4, key1);
    PutU32Le(out.data() + FIRM_OFFSET_SCRAMBLE_CHECK, 1);
    flag[0] = 1;
    flag[1] = 0;

    // Unscramble, pick the two bytes behind the flag so that the CRC over the first
    // size - 28 bytes comes out 0 (register 0xFFFF before the final complement), scramble
    // again. The stored flag stays 1 whichever bytes the scrambler's last word covers.
    const size_t bodyLength = size - FIRM_MIN_SIZE;
    // out holds the bytes as they are to be stored, so one pass of the XOR yields the plain form
    // that the CRC covers.
    std::vector<uint8_t> plain = out;
    Scramble(plain.data() + FIRM_HEADER_SIZE, bodyLength, key0, key1);
    const size_t checkAt = size - FIRM_TRAILER_SIZE + 2;
    // Worked out once for all bytes before the two free ones, so each try below costs two steps
    // instead of a pass over the component.
    const uint16_t reg = CrcRegister(plain.data(), checkAt);
    // For a given register exactly one of the 65536 pairs leads to 0xFFFF, so the loop always
    // finds it. The counter is 32 bits wide because a 16-bit one would wrap and never exceed
    // 0xFFFF.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        if (CrcStep(CrcStep(reg, static_cast<uint8_t>(v >> 8)), static_cast<uint8_t>(v)) ==
            0xFFFF) {
            plain[checkAt] = static_cast<uint8_t>(v >> 8);
            plain[checkAt + 1] = static_cast<uint8_t>(v);
            break;
        }
    }
    // Same region and keys as above, so that unscrambling the result gives back exactly the bytes
    // the CRC was fitted to.
    Scramble(plain.data() + FIRM_HEADER_SIZE, bodyLength, key0, key1);
    return plain;
}

}  // namespace

uint32_t MinimumComponentSize(int kind) {
    switch (kind) {
        case FIRM_KIND_TIPA: {
            // The anchor's position depends on the build's marker, so it is measured by placing
            // both in a zeroed buffer of 32 bytes. This throws when the marker cannot be used.
            std::vector<uint8_t> probe(TIPA_MARKER_PLACE + 16, 0);
            return static_cast<uint32_t>(PlaceTipaAnchor(probe) + FIRM_TIPA_MIN_FROM_ANCHOR);
        }
        case FIRM_KIND_AGPF:
            return FIRM_AGPF_HEADER_SIZE;
        case FIRM_KIND_UAMC:
        case FIRM_KIND_FWUP:
        case FIRM_KIND_FQI:
            return FIRM_MIN_SIZE;
        default:
            // No minimum for an unknown kind; MakeComponent refuses such a kind itself.
            return 0;
    }
}

std::vector<uint8_t> MakeComponent(const ComponentOptions& options) {
    switch (options.kind) {
        case FIRM_KIND_TIPA:
            return MakeTipa(options);
        case FIRM_KIND_UAMC:
            return MakeScrambleKind(options, "UAMC");
        case FIRM_KIND_FWUP:
            return MakeScrambleKind(options, "FWUP");
        case FIRM_KIND_FQI:
            // The blank fills the magic up to four characters.
            return MakeScrambleKind(options, "FQI ");
        case FIRM_KIND_AGPF:
            return MakeAgpf(options);
        default:
            throw std::invalid_argument("unknown component kind " + std::to_string(options.kind));
    }
}

std::vector<uint8_t> MakeComponent(int kind, uint32_t size, std::string_view version,
                                   bool scrambled) {
    // The seed is left out and so keeps its default of 1.
    return MakeComponent(ComponentOptions{kind, size, std::string(version), scrambled});
}

std::vector<uint8_t> MakeImage(std::span<const std::vector<uint8_t>> components) {
    std::vector<uint8_t> image;
    for (const auto& component : components) {
        image.insert(image.end(), component.begin(), component.end());
    }
    return image;
}

std::vector<uint8_t> MakeImage(std::initializer_list<std::vector<uint8_t>> components) {
    // The span only looks at the list's elements, which live until the call is over.
    return MakeImage(std::span<const std::vector<uint8_t>>(components.begin(), components.size()));
}

std::vector<uint8_t> MakeBuildImage() {
    // The second component starts at offset 2738684 and the image has 3029064 bytes. Size, version
    // and seed all shape the bytes, so changing one changes the build's image.
    return MakeImage({MakeComponent({FIRM_KIND_UAMC, BUILD_UAMC_SIZE, "1.04", true, 1}),
                      MakeComponent({FIRM_KIND_FWUP, BUILD_FWUP_SIZE, "1.04", true, 2})});
}

std::vector<uint8_t> MakeSiamImage(uint32_t payloadLength, uint32_t version, uint32_t seed) {
    // Widened before the addition, so that with a 64-bit size_t a payload near 4 GiB does not wrap
    // to a tiny buffer.
    std::vector<uint8_t> out(size_t{FIRM_SIAM_HEADER_SIZE} + payloadLength, 0);
    PutText(out.data(), "SIAM");
    // The two numbers differ in byte order: version 1 is stored as 00 00 00 01, a length of 1 as
    // 01 00 00 00.
    PutU32Be(out.data() + FIRM_SIAM_OFFSET_VERSION, version);
    PutText(out.data() + FIRM_SIAM_OFFSET_FORMAT, "2000");
    PutU32Le(out.data() + FIRM_SIAM_OFFSET_LENGTH, payloadLength);
    // The version is not part of the seed, so images that differ only in version have the same
    // payload.
    Random((uint64_t{seed} << 32) ^ payloadLength ^ 0x5349414Dull)
        .Fill(out.data() + FIRM_SIAM_HEADER_SIZE, payloadLength);
    return out;
}

uint16_t ReferenceCrc16(std::span<const uint8_t> bytes) {
    // For no bytes the register is still 0xFFFF and the result 0.
    return static_cast<uint16_t>(CrcRegister(bytes.data(), bytes.size()) ^ 0xFFFF);
}

int KindFromName(std::string_view name) {
    std::string lower(name);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "tipa") return FIRM_KIND_TIPA;
    if (lower == "uamc") return FIRM_KIND_UAMC;
    if (lower == "fwup") return FIRM_KIND_FWUP;
    if (lower == "fqi") return FIRM_KIND_FQI;
    if (lower == "agpf") return FIRM_KIND_AGPF;
    return FIRM_KIND_NONE;
}

}  // namespace orvane::imagegen
