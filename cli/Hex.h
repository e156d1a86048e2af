#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

// Bytes as lower-case hexadecimal digits, two per byte.
std::string Hex(const uint8_t* bytes, size_t count);

// Two hexadecimal digits per byte, either case, nothing else: "" is no bytes. False for
// an odd count of digits or any other character, and bytes is then left empty.
bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace orvane::cli
