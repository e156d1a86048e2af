#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "texts/Languages.h"

namespace orvane {

// Every text the program shows, in every language. A text's number selects its language:
// base number n plus the language's offset (texts/Languages.h). One row is a base
// number with its texts in the order of LANGUAGES (UTF-8; "\r\n" and '&' mnemonics as
// shown).
struct StringTableRow {
    uint32_t id;
    std::array<std::string_view, LANGUAGE_COUNT> texts;
};

// The text with that number, or an empty view when the table has none.
std::string_view FindStringResource(uint32_t id);

// The whole table, in ascending base number.
std::span<const StringTableRow> StringTableRows();

}  // namespace orvane
