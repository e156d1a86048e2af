#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Deterministic firmware images for the build and for tests. The generator has its own
// CRC and scrambler, so that a fault in the updater's check cannot hide by being copied.
namespace orvane::imagegen {

struct ComponentOptions {
    int kind = 0;           // FIRM_KIND_TIPA to FIRM_KIND_AGPF
    uint32_t size = 0;      // whole component in bytes
    std::string version;    // up to four characters; for AGPF two hexadecimal digits ("05")
    bool scrambled = true;  // UAMC, FWUP and FQI only: flag set, body scrambled, check passes
    uint32_t seed = 1;      // varies the body bytes and the scramble key
};

// One component of that kind and size. Throws std::invalid_argument for a size that
// cannot hold the kind's fields (MinimumComponentSize) or a version that does not fit.
std::vector<uint8_t> MakeComponent(const ComponentOptions& options);
std::vector<uint8_t> MakeComponent(int kind, uint32_t size, std::string_view version,
                                   bool scrambled = true);

// Components laid end to end.
std::vector<uint8_t> MakeImage(std::span<const std::vector<uint8_t>> components);
std::vector<uint8_t> MakeImage(std::initializer_list<std::vector<uint8_t>> components);

// This build's image: UAMC of 2,738,684 bytes then FWUP of 290,380 bytes, both "1.04".
std::vector<uint8_t> MakeBuildImage();

// A SIAM image: 24-byte header, then payloadLength bytes.
std::vector<uint8_t> MakeSiamImage(uint32_t payloadLength, uint32_t version = 1, uint32_t seed = 1);

// Smallest component of that kind that the generator can make.
uint32_t MinimumComponentSize(int kind);

// CRC-16/GENIBUS, bit by bit.
uint16_t ReferenceCrc16(std::span<const uint8_t> bytes);

// "tipa", "uamc", "fwup", "fqi", "agpf" (any case) to the kind number; -1 when unknown.
int KindFromName(std::string_view name);

}  // namespace orvane::imagegen
