/*
 * Turns what hidraw enumeration and opening yield into the backend's terms: IDs parsed from a
 * property string, node paths put in numeric order, and an errno sorted into a class. The
 * functions keep no state between calls and touch no device; they work on their arguments alone.
 */
#include "hid/hidraw/HidrawNodes.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <tuple>

namespace orvane {

namespace {

// A whole field of hexadecimal digits, no sign, no prefix.
bool ParseHexField(std::string_view field, uint32_t& value) {
    // Eight hex digits fill a uint32_t exactly, so a longer field is refused even when its extra
    // digits are zeros.
    if (field.empty() || field.size() > 8) return false;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value, 16);
    // from_chars succeeds on "12G4" by stopping at the G; only the end check refuses it.
    return ec == std::errc() && ptr == end;
}

// The number behind the last non-digit, e.g. 10 for "/dev/hidraw10".
bool NodeNumber(const std::string& node, uint64_t& number) {
    const size_t digits = node.find_last_not_of("0123456789");
    const size_t start = digits == std::string::npos ? 0 : digits + 1;
    const char* end = node.data() + node.size();
    const auto [ptr, ec] = std::from_chars(node.data() + start, end, number);
    return start < node.size() && ec == std::errc() && ptr == end;
}

}  // namespace

bool ParseHidId(std::string_view hidId, uint16_t& vendorId, uint16_t& productId) {
    const size_t first = hidId.find(':');
    if (first == std::string_view::npos) return false;
    const size_t second = hidId.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    uint32_t bus = 0;
    uint32_t vendor = 0;
    uint32_t product = 0;
    // "0003:00004F52:00000C12" gives 0x4F52 and 0x0C12. A third colon lands in the last field and
    // fails there. The outputs are written only after all checks pass.
    if (!ParseHexField(hidId.substr(0, first), bus) ||
        !ParseHexField(hidId.substr(first + 1, second - first - 1), vendor) ||
        !ParseHexField(hidId.substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF) {
        return false;
    }
    vendorId = static_cast<uint16_t>(vendor);
    productId = static_cast<uint16_t>(product);
    return true;
}

void SortHidrawNodes(std::vector<std::string>& nodes) {
    // False sorts before true, so numbered nodes lead: hidraw2 has (false, 2), hidraw10 (false,
    // 10).
    auto key = [](const std::string& node) {
        uint64_t number = 0;
        const bool numbered = NodeNumber(node, number);
        // Unnumbered names (none expected) go last, by name.
        return std::make_tuple(!numbered, number, std::string_view(node));
    };
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
}

HidOpenError OpenErrorOf(int error) {
    switch (error) {
        case 0:
            return HidOpenError::None;
        case EACCES:
        case EPERM:
            return HidOpenError::AccessDenied;
        case EBUSY:
            return HidOpenError::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return HidOpenError::Gone;
        default:
            return HidOpenError::Other;
    }
}

}  // namespace orvane
