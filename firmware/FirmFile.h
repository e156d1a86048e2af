#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orvane {

// Component kinds; the kind number is also the slot number of the image's five slots.
constexpr int FIRM_KIND_NONE = -1;
constexpr int FIRM_KIND_TIPA = 0;
constexpr int FIRM_KIND_UAMC = 1;
constexpr int FIRM_KIND_FWUP = 2;
constexpr int FIRM_KIND_FQI = 3;
constexpr int FIRM_KIND_AGPF = 4;
constexpr int FIRM_KIND_SIAM = 256;
constexpr int FIRM_SLOT_COUNT = 5;

// Results of ParseComponent and ParseSiamImage.
constexpr int FIRM_PARSE_OK = 0;
constexpr int FIRM_PARSE_NOT_RECOGNISED = -5;  // unknown kind, too large or short, bad header
constexpr int FIRM_PARSE_CHECK_FAILED = -7;

// Largest component (or SIAM payload) that ParseComponent (ParseSiamImage) accepts.
constexpr uint32_t FIRM_LIMIT_TIPA = 0x80000;
constexpr uint32_t FIRM_LIMIT_UAMC = 0x500000;
constexpr uint32_t FIRM_LIMIT_FWUP = 0x80000;
constexpr uint32_t FIRM_LIMIT_FQI = 0x300000;
constexpr uint32_t FIRM_LIMIT_AGPF = 0x80000;
constexpr uint32_t FIRM_LIMIT_SIAM_PAYLOAD = 0x100000;

// Layout of a UAMC, FWUP or FQI component: a 0x200-byte header, the body, a 32-byte
// trailer that starts with the scramble flag. Anything shorter than header and trailer
// cannot hold the fields that are read.
constexpr uint32_t FIRM_OFFSET_MAGIC = 0x40;
constexpr uint32_t FIRM_OFFSET_VERSION = 0x44;
constexpr uint32_t FIRM_OFFSET_LENGTH = 0x60;
constexpr uint32_t FIRM_OFFSET_SCRAMBLE_MODE = 0x100;   // 2 when scrambled
constexpr uint32_t FIRM_OFFSET_SCRAMBLE_KEY = 0x104;    // two 32-bit key words
constexpr uint32_t FIRM_OFFSET_SCRAMBLE_CHECK = 0x10C;  // 1 when scrambled
constexpr uint32_t FIRM_HEADER_SIZE = 0x200;
constexpr uint32_t FIRM_TRAILER_SIZE = 0x20;
constexpr uint32_t FIRM_MIN_SIZE = FIRM_HEADER_SIZE + FIRM_TRAILER_SIZE;
constexpr uint32_t FIRM_UNCHECKED_TAIL = 28;  // the last bytes the check does not cover

// AGPF: magic, version byte at 4, 2 at 7, length of what follows the header at 8.
constexpr uint32_t FIRM_AGPF_HEADER_SIZE = 12;
constexpr uint32_t FIRM_AGPF_OFFSET_VERSION = 4;
constexpr uint32_t FIRM_AGPF_OFFSET_FORMAT = 7;
constexpr uint32_t FIRM_AGPF_OFFSET_LENGTH = 8;

// TIPA: the version sits at fixed distances from the anchor found behind TIPA_MARKER.
constexpr uint32_t FIRM_TIPA_ANCHOR_POSITIONS = 8;
constexpr uint32_t FIRM_TIPA_OFFSET_MON = 0x48;
constexpr uint32_t FIRM_TIPA_OFFSET_VERSION = 0x4C;
constexpr uint32_t FIRM_TIPA_OFFSET_REVISION = 0x50;
constexpr uint32_t FIRM_TIPA_MIN_FROM_ANCHOR = FIRM_TIPA_OFFSET_REVISION + 1;

// SIAM image: magic, big-endian version at 4, "2000" at 0x10, payload length at 0x14.
constexpr uint32_t FIRM_SIAM_OFFSET_VERSION = 4;
constexpr uint32_t FIRM_SIAM_OFFSET_FORMAT = 0x10;
constexpr uint32_t FIRM_SIAM_OFFSET_LENGTH = 0x14;
constexpr uint32_t FIRM_SIAM_HEADER_SIZE = 0x18;

constexpr size_t FIRM_VERSION_SIZE = 8;

// The build's TIPA marker, its four bytes in file order.
#ifndef ORVANE12_TIPA_MARKER
#error "ORVANE12_TIPA_MARKER must come from the build"
#endif
constexpr std::array<uint8_t, 4> TIPA_MARKER = {
    static_cast<uint8_t>((ORVANE12_TIPA_MARKER >> 24) & 0xFF),
    static_cast<uint8_t>((ORVANE12_TIPA_MARKER >> 16) & 0xFF),
    static_cast<uint8_t>((ORVANE12_TIPA_MARKER >> 8) & 0xFF),
    static_cast<uint8_t>(ORVANE12_TIPA_MARKER & 0xFF)};
// 0xC0004000 as it lies in the file (little-endian).
constexpr std::array<uint8_t, 4> TIPA_ANCHOR = {0x00, 0x40, 0x00, 0xC0};

// What the image format knows of one kind of component. A new kind is a row of
// FirmKinds() here, and one in each of its peers: the simulated speakerphone's receiver,
// the image generator and the trace dissector.
struct FirmKind {
    int kind;          // FIRM_KIND_*, also its slot
    const char* name;  // "TIPA", "UAMC", ...
    char magic[5];
    uint32_t magicOffset;
    uint32_t limit;           // the largest component ParseComponent accepts
    uint32_t lengthFieldEnd;  // bytes that must be there to read the declared length
    uint32_t minimumSize;     // the least its fields need
    // Its declared length, from the header at p: 64 bits, so that a length field near
    // 2^32 plus a header does not wrap. left is what the image holds from p on.
    uint64_t (*declaredLength)(const uint8_t* p, uint32_t left);
    // Recognises a component that carries its magic, and reads its version bytes:
    // FIRM_PARSE_OK, FIRM_PARSE_NOT_RECOGNISED or FIRM_PARSE_CHECK_FAILED.
    int (*read)(const uint8_t* data, uint32_t size,
                std::array<uint8_t, FIRM_VERSION_SIZE>& version);

    // Whether the bytes at p (left of them) carry this kind's magic where it belongs.
    bool HasMagicAt(const uint8_t* p, uint32_t left) const;
};

// The kinds in the order they are tried, one per slot.
std::span<const FirmKind> FirmKinds();
// The row of a kind, or null.
const FirmKind* FirmKindOf(int kind);

// Largest component of that kind that ParseComponent accepts; 0 for anything else.
uint32_t FirmKindLimit(int kind);

// "TIPA", "UAMC", "FWUP", "FQI" or "AGPF"; "" for anything else.
const char* FirmKindName(int kind);

// XORs the 32-bit little-endian words of the region with key word (i mod 2), in place.
// A partial word at the end is XORed byte by byte as far as the region goes, never
// beyond it. Applying it twice with the same key restores the region.
void XorWords(uint8_t* region, size_t length, const std::array<uint32_t, 2>& key);

// Tries the start positions 0 to count - 1 in order and returns the first at which the
// pattern lies in bytes. Positions where the pattern would run past the end of bytes are
// never tried.
std::optional<size_t> FindBytes(std::span<const uint8_t> bytes, size_t count,
                                std::span<const uint8_t> pattern);

// One recognised firmware component, or the payload of a SIAM image.
class CFirmFile {
public:
    CFirmFile() = default;
    virtual ~CFirmFile() = default;
    CFirmFile(const CFirmFile&) = delete;
    CFirmFile& operator=(const CFirmFile&) = delete;

    // Recognises and checks one component. 0: valid, and a copy is kept; -5: not
    // recognised, too large, too short for its fields or a bad scramble header; -7: the
    // check failed. The bytes are only read. A failure leaves the kept copy, its size,
    // CRC and version as they were.
    int ParseComponent(const uint8_t* data, uint32_t size);

    // ParseComponent without keeping anything: the same result, and on 0 the kind and
    // version bytes found. The split uses it, as it only wants the version text.
    struct ComponentInfo {
        int kind = FIRM_KIND_NONE;
        std::array<uint8_t, FIRM_VERSION_SIZE> version{};
    };
    static int CheckComponent(const uint8_t* data, uint32_t size, ComponentInfo* info = nullptr);

    // Recognises a SIAM image and keeps a copy of its payload: 0 or -5.
    int ParseSiamImage(const uint8_t* data, uint32_t size);

    int GetKind() const { return m_kind; }
    // The kept copy; its length and CRC go to whichever output is given.
    const uint8_t* GetData(uint32_t* size = nullptr, uint16_t* crc = nullptr) const;
    std::array<uint8_t, FIRM_VERSION_SIZE> GetVersion() const { return m_version; }

private:
    bool KeepCopy(const uint8_t* data, uint32_t size);

    int m_kind = FIRM_KIND_NONE;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
    uint16_t m_crc = 0;
    std::array<uint8_t, FIRM_VERSION_SIZE> m_version{};
};

}  // namespace orvane
