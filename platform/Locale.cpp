/*
 * Turns a POSIX locale name into a Windows-style identifier. LocaleIdFromPosix picks one name, and
 * LocaleIdFromName splits it into language, script and territory. It then goes from the special
 * cases to the general: Japanese and the Chinese scripts, exact pairs in TERRITORIES, and last the
 * language alone in LANGUAGES. The first match returns, so the order of these steps decides the
 * result.
 */
#include "platform/Locale.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvane {
namespace {

constexpr uint32_t LOCALE_ENGLISH_US = 0x0409;
constexpr uint32_t LOCALE_CUSTOM_UNSPECIFIED = 0x1000;

struct LanguageEntry {
    std::string_view code;
    uint32_t primary;
};

// Primary language identifiers of the common languages (ISO 639 code to LANG_*).
constexpr auto LANGUAGES = std::to_array<LanguageEntry>({
    {"af", 0x36}, {"am", 0x5E}, {"ar", 0x01},  {"az", 0x2C}, {"be", 0x23}, {"bg", 0x02},
    {"bn", 0x45}, {"bs", 0x1A}, {"ca", 0x03},  {"cs", 0x05}, {"cy", 0x52}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09},  {"es", 0x0A}, {"et", 0x25}, {"eu", 0x2D},
    {"fa", 0x29}, {"fi", 0x0B}, {"fil", 0x64}, {"fo", 0x38}, {"fr", 0x0C}, {"ga", 0x3C},
    {"gl", 0x56}, {"gu", 0x47}, {"he", 0x0D},  {"hi", 0x39}, {"hr", 0x1A}, {"hu", 0x0E},
    {"hy", 0x2B}, {"id", 0x21}, {"is", 0x0F},  {"it", 0x10}, {"ja", 0x11}, {"ka", 0x37},
    {"kk", 0x3F}, {"km", 0x53}, {"kn", 0x4B},  {"ko", 0x12}, {"lo", 0x54}, {"lt", 0x27},
    {"lv", 0x26}, {"mk", 0x2F}, {"ml", 0x4C},  {"mn", 0x50}, {"mr", 0x4E}, {"ms", 0x3E},
    {"mt", 0x3A}, {"nb", 0x14}, {"nl", 0x13},  {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15},
    {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},  {"sk", 0x1B}, {"sl", 0x24}, {"sq", 0x1C},
    {"sr", 0x1A}, {"sv", 0x1D}, {"sw", 0x41},  {"ta", 0x49}, {"te", 0x4A}, {"th", 0x1E},
    {"tr", 0x1F}, {"uk", 0x22}, {"ur", 0x20},  {"vi", 0x2A}, {"pa", 0x46}, {"ne", 0x61},
    {"si", 0x5B}, {"ps", 0x63}, {"rm", 0x17},
});

constexpr uint32_t LOCALE_JAPANESE = 0x0411;
constexpr uint32_t LOCALE_CHINESE_PRC = 0x0804;
constexpr uint32_t LOCALE_CHINESE_TAIWAN = 0x0404;

// Territories whose sublanguage matters to the texts: English and Chinese.
struct TerritoryEntry {
    std::string_view language;
    std::string_view territory;  // upper case; empty: none given
    uint32_t localeId;
};

// Compared byte for byte with what ToLower and ToUpper return, so a row needs its language in
// lower case and its territory in upper case to be found.
constexpr auto TERRITORIES = std::to_array<TerritoryEntry>({
    {"en", "", 0x0409},
    {"en", "US", 0x0409},
    {"en", "GB", 0x0809},
    {"zh", "", LOCALE_CHINESE_PRC},  // plain "zh" is taken as Simplified Chinese, China
    {"zh", "CN", LOCALE_CHINESE_PRC},
    {"zh", "TW", LOCALE_CHINESE_TAIWAN},
    {"zh", "HK", 0x0C04},
    {"zh", "MO", 0x1404},
    {"zh", "SG", 0x1004},
});

std::string ToLower(std::string_view s) {
    std::string out(s);
    // ASCII letters only, so the result does not depend on the C library's current locale.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

std::string ToUpper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    });
    return out;
}

// The next '_' or '-' separated field of s, removed from s.
std::string_view NextField(std::string_view& s) {
    // With no separator left, the field is all of s and s becomes empty; asking again then gives
    // an empty field, which callers read as "not given".
    const size_t end = s.find_first_of("_-");
    const std::string_view field = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
    return field;
}

uint32_t LocaleIdFromName(std::string_view name) {
    // The codeset goes before the fields are split, because "UTF-8" holds a '-' that NextField
    // would split at. "en_GB.UTF-8" leaves "en_GB".
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return LOCALE_ENGLISH_US;
    }
    const std::string language = ToLower(NextField(name));
    std::string script;
    std::string territory = ToUpper(NextField(name));
    // Told apart by length alone: "zh-Hant-TW" first gives "HANT", which moves to script, and the
    // next field "TW" becomes the territory.
    if (territory.size() == 4) {  // a script ("Hans") comes before the territory
        script = territory;
        territory = ToUpper(NextField(name));
    }

    if (language == "ja") {
        return LOCALE_JAPANESE;
    }
    // Simplified script outweighs the territory: "zh_Hans_SG" gives 0x0804, while "zh_SG" gets
    // 0x1004 from the table.
    if (language == "zh" && script == "HANS") {
        return LOCALE_CHINESE_PRC;
    }
    // Traditional script decides only without a territory; "zh_Hant_HK" goes on to the table and
    // gives 0x0C04.
    if (language == "zh" && script == "HANT" && territory.empty()) {
        return LOCALE_CHINESE_TAIWAN;
    }
    for (const TerritoryEntry& entry : TERRITORIES) {
        if (entry.language == language && entry.territory == territory) {
            return entry.localeId;
        }
    }
    // The territory no longer counts here: "de_AT" gives 0x07 and "en_AU" 0x09, the bare primary
    // identifiers.
    for (const LanguageEntry& entry : LANGUAGES) {
        if (entry.code == language) {
            return entry.primary;
        }
    }
    // Chinese with a territory that TERRITORIES lacks ends here too, since LANGUAGES has no "zh".
    return LOCALE_CUSTOM_UNSPECIFIED;
}

}  // namespace

uint32_t LocaleIdFromPosix(std::string_view lcAll, std::string_view lcMessages,
                           std::string_view lang) {
    // Only the first non-empty name is looked at: if it is unknown, the result is 0x1000 even when
    // a later one would match.
    for (std::string_view name : {lcAll, lcMessages, lang}) {
        if (!name.empty()) {
            return LocaleIdFromName(name);
        }
    }
    return LOCALE_ENGLISH_US;
}

}  // namespace orvane
