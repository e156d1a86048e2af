#include "firmware/FirmFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "firmware/Crc16.h"

namespace orvane {
namespace {

uint32_t ReadU32Le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t ReadU32Be(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

uint16_t ReadU16Le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool HasMagic(const uint8_t* p, const char (&magic)[5]) { return std::memcmp(p, magic, 4) == 0; }

// Version bytes through the TIPA anchor; nothing when any of them is missing.
std::optional<size_t> FindTipaAnchor(const uint8_t* data, uint32_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto marker = FindBytes(bytes, size, TIPA_MARKER);
    if (!marker) {
        return std::nullopt;
    }
    const auto anchor = FindBytes(bytes.subspan(*marker), FIRM_TIPA_ANCHOR_POSITIONS, TIPA_ANCHOR);
    if (!anchor) {
        return std::nullopt;
    }
    const size_t base = *marker + *anchor;
    if (size - base < FIRM_TIPA_MIN_FROM_ANCHOR) {
        return std::nullopt;
    }
    return base;
}

// CRC over the first size - 28 bytes as they read with the body unscrambled, worked out
// chunk by chunk so that the component itself is never written. The body is XORed in
// whole words, so a body length that is not a multiple of four also unscrambles up to
// three bytes of the trailer; those stay inside the checked range.
uint16_t UnscrambledCheck(const uint8_t* data, uint32_t size, const std::array<uint32_t, 2>& key) {
    const size_t bodyLength = size - FIRM_MIN_SIZE;
    const size_t xorLength = (bodyLength + 3) & ~size_t{3};
    const size_t checked = size - FIRM_UNCHECKED_TAIL;

    uint16_t crc = Crc16Update(CRC16_PRESET, data, FIRM_HEADER_SIZE);
    // A multiple of 8 keeps every chunk starting on key word 0.
    alignas(8) uint8_t chunk[4096];
    for (size_t done = 0; done < xorLength; done += sizeof(chunk)) {
        const size_t n = std::min(sizeof(chunk), xorLength - done);
        std::memcpy(chunk, data + FIRM_HEADER_SIZE + done, n);
        XorWords(chunk, n, key);
        crc = Crc16Update(crc, chunk, n);
    }
    const size_t plainFrom = FIRM_HEADER_SIZE + xorLength;
    crc = Crc16Update(crc, data + plainFrom, checked - plainFrom);
    return Crc16Final(crc);
}

}  // namespace

// ---- The kinds ---------------------------------------------------------------------

namespace {

// TIPA: its version at fixed distances from the anchor behind the build's marker.
int ReadTipa(const uint8_t* data, uint32_t size, std::array<uint8_t, FIRM_VERSION_SIZE>& version) {
    const auto base = FindTipaAnchor(data, size);
    if (!base || !HasMagic(data + *base + FIRM_TIPA_OFFSET_MON, "MON1") ||
        data[*base + FIRM_TIPA_OFFSET_REVISION] != 0x32) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    std::memcpy(version.data(), data + *base + FIRM_TIPA_OFFSET_VERSION, 4);
    return FIRM_PARSE_OK;
}

// AGPF: format 2, its version two BCD digits.
int ReadAgpf(const uint8_t* data, uint32_t size, std::array<uint8_t, FIRM_VERSION_SIZE>& version) {
    if (size < FIRM_AGPF_HEADER_SIZE || data[FIRM_AGPF_OFFSET_FORMAT] != 2) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    const uint8_t digits = data[FIRM_AGPF_OFFSET_VERSION];
    version[0] = static_cast<uint8_t>('0' + (digits >> 4));
    version[1] = static_cast<uint8_t>('0' + (digits & 0x0F));
    return FIRM_PARSE_OK;
}

// UAMC, FWUP and FQI: header, body and trailer; a scrambled body must pass the check.
int ReadHeadered(const uint8_t* data, uint32_t size,
                 std::array<uint8_t, FIRM_VERSION_SIZE>& version) {
    // Header, body and trailer must all be there before any field is read.
    if (size < FIRM_MIN_SIZE) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    std::memcpy(version.data(), data + FIRM_OFFSET_VERSION, 4);
    const uint8_t* flag = data + size - FIRM_TRAILER_SIZE;
    if (ReadU16Le(flag) != 0) {
        if (ReadU32Le(data + FIRM_OFFSET_SCRAMBLE_MODE) != 2 ||
            ReadU32Le(data + FIRM_OFFSET_SCRAMBLE_CHECK) != 1) {
            return FIRM_PARSE_NOT_RECOGNISED;
        }
        const std::array<uint32_t, 2> key = {ReadU32Le(data + FIRM_OFFSET_SCRAMBLE_KEY),
                                             ReadU32Le(data + FIRM_OFFSET_SCRAMBLE_KEY + 4)};
        if (UnscrambledCheck(data, size, key) != 0) {
            return FIRM_PARSE_CHECK_FAILED;
        }
    }
    return FIRM_PARSE_OK;
}

// A TIPA component runs to the end of the image.
uint64_t RestOfImage(const uint8_t*, uint32_t left) { return left; }
uint64_t AgpfLength(const uint8_t* p, uint32_t) {
    return uint64_t{ReadU32Le(p + FIRM_AGPF_OFFSET_LENGTH)} + FIRM_AGPF_HEADER_SIZE;
}
uint64_t HeaderedLength(const uint8_t* p, uint32_t) { return ReadU32Le(p + FIRM_OFFSET_LENGTH); }

constexpr uint32_t HEADERED_LENGTH_END = FIRM_OFFSET_LENGTH + 4;

constexpr FirmKind FIRM_KINDS[] = {
    {FIRM_KIND_TIPA, "TIPA", "TIPA", 0, FIRM_LIMIT_TIPA, 4, 4, RestOfImage, ReadTipa},
    {FIRM_KIND_AGPF, "AGPF", "AGPF", 0, FIRM_LIMIT_AGPF, FIRM_AGPF_HEADER_SIZE,
     FIRM_AGPF_HEADER_SIZE, AgpfLength, ReadAgpf},
    {FIRM_KIND_UAMC, "UAMC", "UAMC", FIRM_OFFSET_MAGIC, FIRM_LIMIT_UAMC, HEADERED_LENGTH_END,
     FIRM_MIN_SIZE, HeaderedLength, ReadHeadered},
    {FIRM_KIND_FWUP, "FWUP", "FWUP", FIRM_OFFSET_MAGIC, FIRM_LIMIT_FWUP, HEADERED_LENGTH_END,
     FIRM_MIN_SIZE, HeaderedLength, ReadHeadered},
    {FIRM_KIND_FQI, "FQI", "FQI ", FIRM_OFFSET_MAGIC, FIRM_LIMIT_FQI, HEADERED_LENGTH_END,
     FIRM_MIN_SIZE, HeaderedLength, ReadHeadered},
};

constexpr bool OneRowPerSlot() {
    if (std::size(FIRM_KINDS) != FIRM_SLOT_COUNT) return false;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        int rows = 0;
        for (const FirmKind& row : FIRM_KINDS) {
            if (row.kind == slot) ++rows;
        }
        if (rows != 1) return false;
    }
    return true;
}
static_assert(OneRowPerSlot(), "one kind for each slot");

}  // namespace

bool FirmKind::HasMagicAt(const uint8_t* p, uint32_t left) const {
    return left >= magicOffset + 4 && std::memcmp(p + magicOffset, magic, 4) == 0;
}

std::span<const FirmKind> FirmKinds() { return FIRM_KINDS; }

const FirmKind* FirmKindOf(int kind) {
    for (const FirmKind& row : FIRM_KINDS) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

const char* FirmKindName(int kind) {
    const FirmKind* row = FirmKindOf(kind);
    return row != nullptr ? row->name : "";
}

uint32_t FirmKindLimit(int kind) {
    const FirmKind* row = FirmKindOf(kind);
    return row != nullptr ? row->limit : 0;
}

void XorWords(uint8_t* region, size_t length, const std::array<uint32_t, 2>& key) {
    // Both key words as the eight bytes they cover, so that whole pairs go at once.
    uint8_t pattern[8];
    for (size_t b = 0; b < 8; ++b) {
        pattern[b] = static_cast<uint8_t>(key[b / 4] >> (8 * (b % 4)));
    }
    uint64_t pair = 0;
    std::memcpy(&pair, pattern, sizeof(pair));
    size_t offset = 0;
    for (; offset + 8 <= length; offset += 8) {
        uint64_t value = 0;
        std::memcpy(&value, region + offset, sizeof(value));
        value ^= pair;
        std::memcpy(region + offset, &value, sizeof(value));
    }
    for (size_t b = 0; offset + b < length; ++b) {
        region[offset + b] ^= pattern[b];
    }
}

std::optional<size_t> FindBytes(std::span<const uint8_t> bytes, size_t count,
                                std::span<const uint8_t> pattern) {
    if (pattern.size() > bytes.size()) {
        return std::nullopt;
    }
    count = std::min(count, bytes.size() - pattern.size() + 1);
    if (count == 0) {
        return std::nullopt;
    }
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(count + pattern.size() - 1);
    const auto found = std::search(bytes.begin(), end, pattern.begin(), pattern.end());
    if (found == end) {
        return std::nullopt;
    }
    return static_cast<size_t>(found - bytes.begin());
}

int CFirmFile::ParseComponent(const uint8_t* data, uint32_t size) {
    m_kind = FIRM_KIND_NONE;
    ComponentInfo info;
    const int result = CheckComponent(data, size, &info);
    if (result != FIRM_PARSE_OK) {
        return result;
    }
    if (!KeepCopy(data, size)) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    m_kind = info.kind;
    m_version = info.version;
    return FIRM_PARSE_OK;
}

int CFirmFile::CheckComponent(const uint8_t* data, uint32_t size, ComponentInfo* info) {
    if (data == nullptr) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    // The first kind whose magic is there and that takes the rest: a kind whose magic is
    // there but whose fields are not leaves the component to the kinds after it.
    for (const FirmKind& row : FIRM_KINDS) {
        if (!row.HasMagicAt(data, size) || size > row.limit) {
            continue;
        }
        std::array<uint8_t, FIRM_VERSION_SIZE> version{};
        const int result = row.read(data, size, version);
        if (result == FIRM_PARSE_NOT_RECOGNISED) {
            continue;
        }
        if (result == FIRM_PARSE_OK && info != nullptr) {
            info->kind = row.kind;
            info->version = version;
        }
        return result;
    }
    return FIRM_PARSE_NOT_RECOGNISED;
}

int CFirmFile::ParseSiamImage(const uint8_t* data, uint32_t size) {
    m_kind = FIRM_KIND_NONE;
    if (data == nullptr || size < FIRM_SIAM_HEADER_SIZE || !HasMagic(data, "SIAM") ||
        !HasMagic(data + FIRM_SIAM_OFFSET_FORMAT, "2000")) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    const uint32_t payloadLength = ReadU32Le(data + FIRM_SIAM_OFFSET_LENGTH);
    if (payloadLength > FIRM_LIMIT_SIAM_PAYLOAD || payloadLength + FIRM_SIAM_HEADER_SIZE != size) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    if (!KeepCopy(data + FIRM_SIAM_HEADER_SIZE, payloadLength)) {
        return FIRM_PARSE_NOT_RECOGNISED;
    }
    m_kind = FIRM_KIND_SIAM;
    // Kept in host order in the first four version bytes; nothing reads it further.
    const uint32_t version = ReadU32Be(data + FIRM_SIAM_OFFSET_VERSION);
    m_version = {};
    std::memcpy(m_version.data(), &version, sizeof(version));
    return FIRM_PARSE_OK;
}

const uint8_t* CFirmFile::GetData(uint32_t* size, uint16_t* crc) const {
    if (size != nullptr) {
        *size = m_size;
    }
    if (crc != nullptr) {
        *crc = m_crc;
    }
    return m_data.get();
}

bool CFirmFile::KeepCopy(const uint8_t* data, uint32_t size) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!copy) {
        return false;
    }
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    m_crc = Crc16(data, size);
    m_data = std::move(copy);
    m_size = size;
    return true;
}

}  // namespace orvane
