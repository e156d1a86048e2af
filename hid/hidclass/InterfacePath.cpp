/*
 * Reads vendor and product IDs out of HID interface paths and trims location paths, by text alone
 * and without asking the system. IdsFromInterfacePath has HexField parse each ID, and HexField
 * finds its place with FindField.
 */
#include "hid/hidclass/InterfacePath.h"

#include <optional>

namespace orvane {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Where key ("vid_") starts, in either case, as a field of its own: after '#', '\' or '&'.
size_t FindField(std::string_view path, std::string_view key) {
    for (size_t at = 0; at + key.size() <= path.size(); ++at) {
        if (at > 0 && path[at - 1] != '#' && path[at - 1] != '&' && path[at - 1] != '\\') continue;
        bool same = true;
        // Only the path is lowered, so key must be given in lower case.
        for (size_t i = 0; i < key.size() && same; ++i) same = Lower(path[at + i]) == key[i];
        if (same) return at;
    }
    return std::string_view::npos;
}

// Empty unless exactly four hexadecimal digits follow the key. Only the first field that FindField
// reports is tried. For "vid_4F52" the value grows 4, 79, 1269, 20306, which is 0x4f52.
std::optional<uint16_t> HexField(std::string_view path, std::string_view key) {
    const size_t at = FindField(path, key);
    constexpr size_t DIGITS = 4;
    if (at == std::string_view::npos || at + key.size() + DIGITS > path.size()) return {};
    uint16_t value = 0;
    for (size_t i = 0; i < DIGITS; ++i) {
        const char c = Lower(path[at + key.size() + i]);
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return {};
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    // Exactly four digits: the field ends there.
    const size_t end = at + key.size() + DIGITS;
    if (end < path.size() && path[end] != '&' && path[end] != '#' && path[end] != '\\') return {};
    return value;
}

}  // namespace

bool IdsFromInterfacePath(std::string_view path, uint16_t& vendorId, uint16_t& productId) {
    const std::optional<uint16_t> vid = HexField(path, "vid_");
    const std::optional<uint16_t> pid = HexField(path, "pid_");
    // Both IDs or neither: the outputs are left untouched when one is missing.
    if (!vid || !pid) return false;
    vendorId = *vid;
    productId = *pid;
    return true;
}

std::string_view DeviceLocation(std::string_view locationPath) {
    const size_t last = locationPath.rfind('#');
    if (last == std::string_view::npos) return locationPath;
    const std::string_view tail = locationPath.substr(last + 1);
    // "USBMI()" has 7 characters, so a longer tail has something between the brackets.
    // "USBROOT(0)#USB(2)#USBMI(0)" becomes "USBROOT(0)#USB(2)", while "USBROOT(0)#USB(2)" comes
    // back whole.
    if (tail.size() > 7 && tail.starts_with("USBMI(") && tail.back() == ')') {
        return locationPath.substr(0, last);
    }
    return locationPath;
}

}  // namespace orvane
