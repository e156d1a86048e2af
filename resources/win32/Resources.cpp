#include "resources/Resources.h"

#include <windows.h>

#include <string>

namespace orvane {
namespace {

// A type of digits alone is a numbered type (23, RT_HTML); anything else a named one.
bool IsNumberedType(std::string_view type) {
    if (type.empty() || type.size() > 5) {
        return false;
    }
    for (const char c : type) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::span<const uint8_t> LoadCustomResource(std::string_view type, int id) {
    if (type.empty() || id <= 0 || id > 0xFFFF) {
        return {};
    }
    const HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = nullptr;
    if (IsNumberedType(type)) {
        const int number = std::stoi(std::string(type));
        if (number <= 0 || number > 0xFFFF) {
            return {};
        }
        found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(number));
    } else {
        // The system compares named types without regard to case; the names are ASCII.
        const std::wstring name(type.begin(), type.end());
        found = FindResourceW(module, MAKEINTRESOURCEW(id), name.c_str());
    }
    if (found == nullptr) {
        return {};
    }
    // A module's resources stay mapped while it is loaded: nothing to free.
    const HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size == 0) {
        return {};
    }
    return {static_cast<const uint8_t*>(bytes), size};
}

std::span<const uint8_t> LoadFirmwareImageResource() {
    return LoadCustomResource(IMAGE_RESOURCE_TYPE, IDR_FIRMWARE_IMAGE);
}

}  // namespace orvane
