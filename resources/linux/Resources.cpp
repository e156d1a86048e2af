/*
 * Finds resources by scanning the table compiled into the program. The spans returned point
 * straight at the embedded bytes, so nothing is copied or freed.
 */
#include "resources/Resources.h"

#include "resources/EmbeddedResources.h"

namespace orvane {
namespace {

bool SameType(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Folds only a to z, independent of the locale: 'b' (98) becomes 'B' (66).
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::span<const uint8_t> LoadCustomResource(std::string_view type, int id) {
    for (const auto& resource : EmbeddedResources()) {
        // The first match in table order wins if two entries share type and number.
        if (resource.id == id && SameType(resource.type, type)) {
            return {resource.begin, resource.end};
        }
    }
    return {};
}

std::span<const uint8_t> LoadFirmwareImageResource() {
    return LoadCustomResource(IMAGE_RESOURCE_TYPE, IDR_FIRMWARE_IMAGE);
}

}  // namespace orvane
