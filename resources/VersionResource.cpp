/*
 * Picks the product name and version numbers out of a version resource that the caller supplies.
 * The first translation is turned into a string path, that path is looked up among the string
 * values, and the name found is cut to the allowed length. The numbers come from the fixed block
 * independently, so either part can be absent without losing the other.
 */
#include "resources/VersionResource.h"

#include <cstdio>

namespace orvane {
namespace {

const VersionStringValue* FindString(const VersionResource& resource, std::u16string_view path) {
    for (const auto& entry : resource.strings) {
        if (entry.path == path) {
            return &entry;
        }
    }
    return nullptr;
}

std::u16string ProductNamePath(uint32_t translation) {
    char block[9];
    // The language comes first, then the code page, in lower-case hex: 0x04B00409 gives
    // "040904b0". FindString compares exactly, so the stored paths need the same digits and case.
    std::snprintf(block, sizeof block, "%04x%04x", translation & 0xFFFF, translation >> 16);
    std::u16string path = u"\\StringFileInfo\\";
    for (const char* p = block; *p != '\0'; ++p) {
        path.push_back(static_cast<char16_t>(*p));
    }
    path += u"\\ProductName";
    return path;
}

std::u16string CutName(std::u16string_view name) {
    if (name.size() <= PRODUCT_NAME_MAX_UNITS) {
        return std::u16string(name);
    }
    size_t length = PRODUCT_NAME_MAX_UNITS;
    // Half a surrogate pair would be a broken character.
    const char16_t last = name[length - 1];
    // A high surrogate as unit 64 has its partner in the part cut off, so it goes too and 63 units
    // remain.
    if (last >= 0xD800 && last <= 0xDBFF) {
        --length;
    }
    return std::u16string(name.substr(0, length));
}

}  // namespace

ProductVersionInfo ReadProductVersion(const VersionResource* resource) {
    ProductVersionInfo info;
    if (resource == nullptr) {
        return info;
    }
    if (!resource->translations.empty()) {
        const auto* name = FindString(*resource, ProductNamePath(resource->translations[0]));
        if (name != nullptr) {
            info.productName = CutName(name->value);
        }
    }
    if (resource->fixed != nullptr) {
        info.major = static_cast<int32_t>(resource->fixed->productVersionMS >> 16);
        info.minor = static_cast<int32_t>(resource->fixed->productVersionMS & 0xFFFF);
        info.build = static_cast<int32_t>(resource->fixed->productVersionLS >> 16);
    }
    return info;
}

}  // namespace orvane
