#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// The firmware image the program carries.
constexpr char IMAGE_RESOURCE_TYPE[] = "BIN";
constexpr int IDR_FIRMWARE_IMAGE = 131;
// The licence texts: of this type, the English one at this number, the Japanese and the
// Chinese ones at the number plus 10000 and 20000.
constexpr char LICENCE_RESOURCE_TYPE[] = "23";
constexpr int IDR_LICENCE = 130;

// A custom resource compiled into the program: the firmware image ("BIN" 131), the
// licence texts ("23" 130, 10130, 20130).
struct EmbeddedResource {
    std::string_view type;
    int id;
    const uint8_t* begin;
    const uint8_t* end;
};

// The bytes of the resource of that type (compared without regard to ASCII case, as
// resource type names are) and number; an empty span when the program has none.
std::span<const uint8_t> LoadCustomResource(std::string_view type, int id);

// Every embedded resource, in the order the build added them.
std::span<const EmbeddedResource> EmbeddedResources();

// The firmware image the program carries; empty when the build gave it none.
std::span<const uint8_t> LoadFirmwareImageResource();

}  // namespace orvane
