// The tool's hexadecimal arguments (--params, --data): any text is taken whole or refused
// whole, and bytes written out as text read back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Hex.h"

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

char Upper(char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using orvane::cli::Hex;
    using orvane::cli::ParseHex;

    // The input as an argument's text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool wellFormed = size % 2 == 0;
    for (char c : text) wellFormed = wellFormed && IsHexDigit(c);
    std::vector<uint8_t> parsed = {0xEE};  // must not survive a refusal
    const bool ok = ParseHex(text, parsed);
    if (ok != wellFormed) __builtin_trap();
    if (!ok && !parsed.empty()) __builtin_trap();
    if (ok) {
        if (parsed.size() * 2 != size) __builtin_trap();
        // Written out again, it is the same text in lower case.
        const std::string again = Hex(parsed.data(), parsed.size());
        if (again.size() != size) __builtin_trap();
        for (size_t i = 0; i < size; ++i) {
            if (again[i] != Lower(text[i])) __builtin_trap();
        }
    }

    // The input as bytes: written out and read back, in either case.
    const std::string hex = Hex(data, size);
    std::vector<uint8_t> back;
    if (!ParseHex(hex, back) || back != std::vector<uint8_t>(data, data + size)) {
        __builtin_trap();
    }
    std::string upper = hex;
    for (char& c : upper) c = Upper(c);
    if (!ParseHex(upper, back) || back != std::vector<uint8_t>(data, data + size)) {
        __builtin_trap();
    }
    // One digit more or less is refused.
    if (size > 0 && (ParseHex(hex.substr(1), back) || !back.empty())) __builtin_trap();
    if (ParseHex(hex + "0", back) || !back.empty()) __builtin_trap();
    return 0;
}
