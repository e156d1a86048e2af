/*
 * Converts between bytes and hexadecimal text for the command line and its output. Both directions
 * put the high four bits first, so what Hex writes ParseHex reads back unchanged.
 */
#include "cli/Hex.h"

namespace orvane::cli {

namespace {

int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Hex(const uint8_t* bytes, size_t count) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(DIGITS[bytes[i] >> 4]);
        text.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // An even length also keeps text[i + 1] in range below.
    if (text.size() % 2 != 0) return false;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = Nibble(text[i]);
        const int low = Nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            // Drops the bytes already parsed, so a caller never sees half a result.
            bytes.clear();
            return false;
        }
        // For "3f", 3 << 4 | 15 gives 63.
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

}  // namespace orvane::cli
