/*
 * Decodes the text one UTF-8 character at a time and returns the part before the first one that is
 * malformed, cut short or a control character.
 */
#include "platform/PrintableText.h"

#include <cstdint>

namespace orvane {

std::string PrintableText(std::string_view text) {
    // The smallest code point each length may carry: anything below is an overlong form.
    static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        size_t length = 0;
        uint32_t point = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07u;
        } else {
            break;
        }
        // Checked before the continuation bytes are read, which would otherwise run past the end
        // of the text.
        if (end + length > text.size()) break;
        bool whole = true;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[end + i]);
            whole = whole && (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            point = (point << 6) | (next & 0x3Fu);
        }
        const bool character = whole && point >= SMALLEST[length] &&
                               !(point >= 0xD800 && point <= 0xDFFF) && point <= 0x10FFFF;
        // Tested on the decoded point, because C1 controls take two bytes in UTF-8: C2 9B is 0x9B.
        const bool control = point < 0x20 || (point >= 0x7F && point < 0xA0);
        if (!character || control) break;
        end += length;
    }
    return std::string(text.substr(0, end));
}

}  // namespace orvane
