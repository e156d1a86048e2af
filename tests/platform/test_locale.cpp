/*
 * Runs a table of POSIX locale settings through LocaleIdFromPosix and compares each result with
 * the Windows language identifier expected for it. The settings go in as arguments, so no row has
 * to change the process's environment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Locale.h"

namespace orvane {
namespace {

struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    // The primary language is in the low 10 bits, the sublanguage above them: 0x0C04 is 3 << 10 |
    // 4. A value such as 0x07 or 0x0009 has no sublanguage.
    uint32_t localeId;
};

// The last rows fix the precedence: lcAll, then lcMessages, then lang, skipping empty ones. "C"
// counts as set, so it hides the Japanese lcMessages.
const LocaleCase LOCALE_CASES[] = {
    {"Japanese", "", "", "ja_JP.UTF-8", 0x0411},
    {"JapaneseWithoutTerritory", "", "", "ja", 0x0411},
    {"ChinesePrc", "", "", "zh_CN.UTF-8", 0x0804},
    {"ChineseSimplifiedScript", "", "", "zh_Hans", 0x0804},
    {"ChineseSimplifiedScriptSingapore", "", "", "zh-Hans-SG", 0x0804},
    {"ChineseTaiwan", "", "", "zh_TW.Big5", 0x0404},
    {"ChineseHongKong", "", "", "zh_HK.UTF-8", 0x0C04},
    {"ChineseTraditionalHongKong", "", "", "zh_Hant_HK", 0x0C04},
    {"ChineseSingapore", "", "", "zh_SG.GBK", 0x1004},
    {"EnglishUs", "", "", "en_US.UTF-8", 0x0409},
    {"EnglishUk", "", "", "en_GB.ISO-8859-1", 0x0809},
    {"EnglishAustralia", "", "", "en_AU.UTF-8", 0x0009},
    {"German", "", "", "de_DE.UTF-8", 0x07},
    {"FrenchCanada", "", "", "fr_CA", 0x0C},
    {"KoreanWithModifier", "", "", "ko_KR.EUC-KR@dict", 0x12},
    {"SerbianLatin", "", "", "sr_RS@latin", 0x1A},
    {"UnknownLanguage", "", "", "xx_YY.UTF-8", 0x1000},
    {"CLocale", "", "", "C", 0x0409},
    {"CUtf8", "", "", "C.UTF-8", 0x0409},
    {"Posix", "", "", "POSIX", 0x0409},
    {"NothingSet", "", "", "", 0x0409},
    {"LcAllFirst", "fr_FR.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8", 0x0C},
    {"LcMessagesBeforeLang", "", "ja_JP.UTF-8", "de_DE.UTF-8", 0x0411},
    {"CInLcAllWins", "C", "ja_JP.UTF-8", "", 0x0409},
};

TEST(LocaleIdFromPosix, MapsTheLocaleToItsLanguageIdentifier) {
    for (const LocaleCase& c : LOCALE_CASES) {
        // Names the row in a failure, as one loop runs them all.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocaleIdFromPosix(c.lcAll, c.lcMessages, c.lang), c.localeId);
    }
}

}  // namespace
}  // namespace orvane
