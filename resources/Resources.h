#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// The firmware image the program carries.
constexpr char IMAGE_RESOURCE_TYPE[] = "BIN";
constexpr int IDR_FIRMWARE_IMAGE = 131;
// The licence texts: of this type, each language's at this number plus the language's text
// offset (texts/Languages.h), so the English one at 130.
constexpr char LICENCE_RESOURCE_TYPE[] = "23";
constexpr int IDR_LICENCE = 130;

// The bytes of the resource of that type (compared without regard to ASCII case, as
// resource type names are; a type of digits alone is a numbered type) and number; an
// empty span when the program has none. On Linux they are compiled into the program; on
// Windows they are the program file's own resources, found with FindResource.
std::span<const uint8_t> LoadCustomResource(std::string_view type, int id);

// The firmware image the program carries; empty when the build gave it none.
std::span<const uint8_t> LoadFirmwareImageResource();

}  // namespace orvane
