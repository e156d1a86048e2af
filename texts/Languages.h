#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

// Language index held by the application object; -1 until start-up has chosen one, and
// LANG_INDEX_OTHER for a locale of no language below. Both get the first language's texts.
constexpr int32_t LANG_INDEX_NONE = -1;
constexpr int32_t LANG_INDEX_ENGLISH = 0;
constexpr int32_t LANG_INDEX_JAPANESE = 1;
constexpr int32_t LANG_INDEX_CHINESE = 2;
constexpr int32_t LANG_INDEX_OTHER = 3;

// A sublanguage that matches every one of its primary language.
constexpr int32_t ANY_SUBLANGUAGE = -1;

// One language of the texts. Text n of it is string n + textOffset, its licence resource
// 130 + textOffset. It is chosen for the Windows language identifiers (the low 16 bits of
// a locale identifier; the system's locale is turned into one in platform/Locale.h) of its
// primary language (the low 10 bits) and sublanguage (the upper 6 bits).
struct Language {
    int32_t index;
    std::string_view tag;
    uint32_t textOffset;
    uint32_t primaryLanguage;
    int32_t sublanguage;
    std::string_view licenceFile;  // in resources/licence/, made from utf8/ of the same name
};

// Every language, the fallback first. resources/CMakeLists.txt reads the rows too, to embed
// the licences: keep each on one line, in this shape.
// clang-format off
inline constexpr Language LANGUAGES[] = {
    {LANG_INDEX_ENGLISH, "en", 0, 0x09, ANY_SUBLANGUAGE, "licence-en.txt"},
    {LANG_INDEX_JAPANESE, "ja", 10000, 0x11, ANY_SUBLANGUAGE, "licence-ja.txt"},
    {LANG_INDEX_CHINESE, "zh", 20000, 0x04, 0x02, "licence-zh.txt"},  // Simplified: PRC only
};
// clang-format on

constexpr size_t LANGUAGE_COUNT = std::size(LANGUAGES);

// Base numbers of texts are below this; each language's offset is a multiple of it.
constexpr uint32_t TEXT_NUMBER_SPAN = 10000;

// The language with that index; the fallback (the first) for every other index.
constexpr const Language& LanguageOf(int32_t index) {
    for (const Language& language : LANGUAGES) {
        if (language.index == index) {
            return language;
        }
    }
    return LANGUAGES[0];
}

// The column of a language's texts in the string table: its place in LANGUAGES.
constexpr size_t LanguageColumn(const Language& language) {
    return static_cast<size_t>(&language - LANGUAGES);
}

namespace detail {
constexpr bool LanguagesFitTogether() {
    if (LANGUAGES[0].textOffset != 0) {
        return false;
    }
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        const Language& a = LANGUAGES[i];
        if (a.textOffset % TEXT_NUMBER_SPAN != 0 || a.index == LANG_INDEX_NONE ||
            a.index == LANG_INDEX_OTHER) {
            return false;
        }
        for (size_t j = i + 1; j < LANGUAGE_COUNT; ++j) {
            const Language& b = LANGUAGES[j];
            const bool sameIdentifiers =
                a.primaryLanguage == b.primaryLanguage &&
                (a.sublanguage == b.sublanguage || a.sublanguage == ANY_SUBLANGUAGE ||
                 b.sublanguage == ANY_SUBLANGUAGE);
            if (a.index == b.index || a.textOffset == b.textOffset || a.tag == b.tag ||
                sameIdentifiers) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::LanguagesFitTogether(),
              "the fallback first with offset 0; indexes, tags, offsets (multiples of "
              "TEXT_NUMBER_SPAN) and language identifiers each the language's own");

}  // namespace orvane
