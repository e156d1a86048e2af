#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The fixed block of a version resource: each version is two 32-bit halves, the most
// significant holding the first two numbers, the least significant the last two.
struct VersionFixedInfo {
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
};

// One string value, found by its full path, e.g. u"\\StringFileInfo\\040904b0\\ProductName".
struct VersionStringValue {
    std::u16string_view path;
    std::u16string_view value;
};

// A program's version information as the build writes it. Each translation holds the
// language in its low 16 bits and the code page in its high 16 bits.
struct VersionResource {
    std::span<const uint32_t> translations;
    std::span<const VersionStringValue> strings;
    const VersionFixedInfo* fixed = nullptr;
};

// The version resource of this program; null when the build gave it none.
const VersionResource* ProgramVersionResource();

// The longest product name that start-up keeps, in UTF-16 units.
constexpr size_t PRODUCT_NAME_MAX_UNITS = 64;

// What start-up reads from a version resource. Where the resource has nothing to say,
// the name is empty and the numbers are 0.
struct ProductVersionInfo {
    std::u16string productName;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
};

// Reads the product name for the first translation and the product version from the
// fixed block. A name longer than PRODUCT_NAME_MAX_UNITS is cut (never inside a
// surrogate pair).
ProductVersionInfo ReadProductVersion(const VersionResource* resource);

}  // namespace orvane
