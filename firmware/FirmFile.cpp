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

const char* FirmKindName(int kind) {
    static constexpr const char* NAMES[FIRM_SLOT_COUNT] = {"TIPA", "UAMC", "FWUP", "FQI", "AGPF"};
    return kind >= 0 && kind < FIRM_SLOT_COUNT ? NAMES[kind] : "";
}

uint32_t FirmKindLimit(int kind) {
    switch (kind) {
        case FIRM_KIND_TIPA:
            return FIRM_LIMIT_TIPA;
        case FIRM_KIND_UAMC:
            return FIRM_LIMIT_UAMC;
        case FIRM_KIND_FWUP:
            return FIRM_LIMIT_FWUP;
        case FIRM_KIND_FQI:
            return FIRM_LIMIT_FQI;
        case FIRM_KIND_AGPF:
            return FIRM_LIMIT_AGPF;
        default:
            return 0;
    }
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
    int kind = FIRM_KIND_NONE;
    std::array<uint8_t, FIRM_VERSION_SIZE> version{};

    if (size >= 4 && HasMagic(data, "TIPA")) {
        const auto base = FindTipaAnchor(data, size);
        if (base && HasMagic(data + *base + FIRM_TIPA_OFFSET_MON, "MON1") &&
            data[*base + FIRM_TIPA_OFFSET_REVISION] == 0x32 && size <= FIRM_LIMIT_TIPA) {
            kind = FIRM_KIND_TIPA;
            std::memcpy(version.data(), data + *base + FIRM_TIPA_OFFSET_VERSION, 4);
        }
    }

    if (kind == FIRM_KIND_NONE && size >= FIRM_AGPF_HEADER_SIZE && HasMagic(data, "AGPF") &&
        data[FIRM_AGPF_OFFSET_FORMAT] == 2 && size <= FIRM_LIMIT_AGPF) {
        kind = FIRM_KIND_AGPF;
        const uint8_t digits = data[FIRM_AGPF_OFFSET_VERSION];
        version[0] = static_cast<uint8_t>('0' + (digits >> 4));
        version[1] = static_cast<uint8_t>('0' + (digits & 0x0F));
    }

    if (kind == FIRM_KIND_NONE) {
        if (size < FIRM_OFFSET_VERSION + 4) {
            return FIRM_PARSE_NOT_RECOGNISED;
        }
        const uint8_t* magic = data + FIRM_OFFSET_MAGIC;
        if (HasMagic(magic, "UAMC") && size <= FIRM_LIMIT_UAMC) {
            kind = FIRM_KIND_UAMC;
        } else if (HasMagic(magic, "FWUP") && size <= FIRM_LIMIT_FWUP) {
            kind = FIRM_KIND_FWUP;
        } else if (HasMagic(magic, "FQI ") && size <= FIRM_LIMIT_FQI) {
            kind = FIRM_KIND_FQI;
        } else {
            return FIRM_PARSE_NOT_RECOGNISED;
        }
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
    }

    if (info != nullptr) {
        info->kind = kind;
        info->version = version;
    }
    return FIRM_PARSE_OK;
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
