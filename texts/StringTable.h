#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// Every text the program shows, in its three languages. A text's number selects its
// language: n English, n + 10000 Japanese, n + 20000 Simplified Chinese.
constexpr uint32_t STRING_OFFSET_JAPANESE = 10000;
constexpr uint32_t STRING_OFFSET_CHINESE = 20000;

// One base number with its three texts (UTF-8; "\r\n" and '&' mnemonics as shown).
struct StringTableRow {
    uint32_t id;
    std::string_view english;
    std::string_view japanese;
    std::string_view chinese;
};

// The text with that number, or an empty view when the table has none.
std::string_view FindStringResource(uint32_t id);

// The whole table, in ascending base number.
std::span<const StringTableRow> StringTableRows();

}  // namespace orvane
