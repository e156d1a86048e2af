/*
 * Checks the texts shown to the user, from choosing a language to the finished words. A locale id,
 * or a POSIX locale name turned into one, gives a language index; that index and a text's base
 * number give the number looked up in the string table. The base number itself is the English
 * text, 10000 more the Japanese, 20000 more the Chinese. The title, progress and permission words
 * are checked as whole phrases, and the licence files byte by byte. The string source is shared
 * state: the test that replaces it must put the compiled table back for the tests that run after
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "platform/Locale.h"
#include "texts/StringTable.h"
#include "texts/Texts.h"

namespace orvane {
namespace {

struct LanguageCase {
    const char* name;
    uint32_t localeId;
    int32_t language;
};

// A Windows locale id holds the primary language in its low 10 bits, the sublanguage in the next 6
// and the sort order above them. 0x0804 is thus primary 0x04 with sublanguage 2, and 0x0404 the
// same primary with sublanguage 1: of the Chinese rows only sublanguage 2 gets the Chinese texts.
// 0x0409 and 0x0809 differ in the sublanguage alone and both stay English. 0x00010411 is 0x0411
// with a sort order of 1, which must not change the result.
const LanguageCase LANGUAGE_CASES[] = {
    {"EnglishUs", 0x0409, LANG_INDEX_ENGLISH},
    {"EnglishUk", 0x0809, LANG_INDEX_ENGLISH},
    {"Japanese", 0x0411, LANG_INDEX_JAPANESE},
    {"ChinesePrc", 0x0804, LANG_INDEX_CHINESE},
    {"ChineseTaiwan", 0x0404, LANG_INDEX_OTHER},
    {"ChineseHongKong", 0x0C04, LANG_INDEX_OTHER},
    {"ChineseSingapore", 0x1004, LANG_INDEX_OTHER},
    {"German", 0x0407, LANG_INDEX_OTHER},
    {"SortOrderBitsIgnored", 0x00010411, LANG_INDEX_JAPANESE},
};

TEST(LanguageIndexFromLocale, FollowsThePrimaryLanguageAndChineseSublanguage) {
    for (const LanguageCase& c : LANGUAGE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LanguageIndexFromLocale(c.localeId), c.language);
    }
}

struct PosixLanguageCase {
    const char* locale;
    int32_t language;
};

// Runs the two steps together: the POSIX name becomes a locale id, and the id a language index.
// The name is passed as the third argument with the first two empty, so this covers only that way
// of giving it. "C" names no language and still has to come out as English, not as
// LANG_INDEX_OTHER.
TEST(LanguageIndexFromLocale, ChosenFromThePosixLocale) {
    const PosixLanguageCase cases[] = {
        {"ja_JP.UTF-8", LANG_INDEX_JAPANESE}, {"zh_CN.UTF-8", LANG_INDEX_CHINESE},
        {"zh_TW.UTF-8", LANG_INDEX_OTHER},    {"de_DE.UTF-8", LANG_INDEX_OTHER},
        {"en_GB.UTF-8", LANG_INDEX_ENGLISH},  {"C", LANG_INDEX_ENGLISH},
    };
    for (const PosixLanguageCase& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageIndexFromLocale(LocaleIdFromPosix("", "", c.locale)), c.language);
    }
}

struct TextCase {
    const char* name;
    int32_t language;
    // The base number, the same for each language; the lookup adds the language's offset, so 607
    // in Chinese reads 20607.
    uint32_t n;
    const char* text;
};

// The blanks, "&" mnemonics, line breaks and full-width marks are part of the expected text, so
// tidying a translation's spacing or punctuation fails here. Rows with LANG_INDEX_NONE and
// LANG_INDEX_OTHER expect the English words.
const TextCase TEXT_CASES[] = {
    {"LeadingBlank", LANG_INDEX_ENGLISH, 503, " FW-"},
    {"LeadingBlankJapanese", LANG_INDEX_JAPANESE, 503, " FW-"},
    {"Mnemonic", LANG_INDEX_ENGLISH, 501, "&About ORVANE-12 FW-Updater"},
    {"MnemonicJapanese", LANG_INDEX_JAPANESE, 501, "ORVANE-12 FW-Updaterについて(&A)"},
    {"MnemonicChinese", LANG_INDEX_CHINESE, 607, "开始(&S)"},
    {"QuotesInEnglish", LANG_INDEX_ENGLISH, 4000,
     "After closing all applications using ORVANE-12, press the \"Start\" button."},
    {"CornerBrackets", LANG_INDEX_JAPANESE, 4000,
     "ORVANE-"
     "12を使用している全てのアプリケーションを終了してから、「開始」ボタンを押してください。"},
    {"FullWidthCommaAndQuotes", LANG_INDEX_CHINESE, 4000,
     "关闭使用 ORVANE-12 的所有应用程序后，按“开始”按钮。"},
    {"BlankBeforeLineBreaks", LANG_INDEX_ENGLISH, 4003, "No update needed. \r\n\r\nStart update?"},
    {"LineBreaksJapanese", LANG_INDEX_JAPANESE, 4003,
     "更新の必要はありません。\r\n\r\n更新しますか？"},
    {"LineBreaksChinese", LANG_INDEX_CHINESE, 4003, "无需更新。\r\n\r\n开始更新？"},
    {"LineBreakEnglish", LANG_INDEX_ENGLISH, 5001,
     "Cannot find ORVANE-12.\r\nCheck your connection and try again."},
    {"LineBreakChinese", LANG_INDEX_CHINESE, 5001, "找不到 ORVANE-12。\r\n请检查连接并重试。"},
    {"CancelEnglish", LANG_INDEX_ENGLISH, 601, "Cancel"},
    {"CancelJapanese", LANG_INDEX_JAPANESE, 601, "キャンセル"},
    {"CancelChinese", LANG_INDEX_CHINESE, 601, "取消"},
    {"CloseEnglish", LANG_INDEX_ENGLISH, 600, "Close"},
    {"CloseJapanese", LANG_INDEX_JAPANESE, 600, "閉じる"},
    {"CloseChinese", LANG_INDEX_CHINESE, 600, "关闭"},
    {"OkChinese", LANG_INDEX_CHINESE, 599, "确定"},
    {"AlreadyRunningJapanese", LANG_INDEX_JAPANESE, 5000,
     "ORVANE-12 FW-Updaterは既に起動しています。"},
    {"AlreadyRunningBeforeStartUp", LANG_INDEX_NONE, 5000,
     "ORVANE-12 FW-Updater is already running."},
    {"AlreadyRunningOtherLocale", LANG_INDEX_OTHER, 5000,
     "ORVANE-12 FW-Updater is already running."},
    {"WarningChinese", LANG_INDEX_CHINESE, 4002, "!!! 不要断开 ORVANE-12 与 USB 端口的连接 !!!"},
    {"ImageErrorJapanese", LANG_INDEX_JAPANESE, 5002,
     "アップデートするファームウェアの初期化に失敗しました。"},
    // The phases and the time left under the progress bar.
    {"SwitchingEnglish", LANG_INDEX_ENGLISH, 4100, "switching to update mode"},
    {"WaitingJapanese", LANG_INDEX_JAPANESE, 4101, "ORVANE-12を待っています"},
    {"WaitingOtherLocale", LANG_INDEX_OTHER, 4101, "waiting for the speakerphone"},
    {"PreparingChinese", LANG_INDEX_CHINESE, 4102, "正在准备"},
    {"WritingEnglish", LANG_INDEX_ENGLISH, 4103, "writing %1 (%2 of %3)"},
    {"WritingJapanese", LANG_INDEX_JAPANESE, 4103, "%1を書き込み中（%2/%3）"},
    {"WritingChinese", LANG_INDEX_CHINESE, 4103, "正在写入 %1（%2/%3）"},
    {"SwitchingBackJapanese", LANG_INDEX_JAPANESE, 4104, "通常モードに切り替え中"},
    {"TimeLeftEnglish", LANG_INDEX_ENGLISH, 4105, "%1 left"},
    {"TimeLeftChinese", LANG_INDEX_CHINESE, 4105, "剩余 %1"},
};

TEST(LoadLocalizedString, GivesTheTextOfTheLanguage) {
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadLocalizedString(c.language, c.n), c.text);
    }
}

// Spelled as bytes, so that an editor that folds punctuation to ASCII cannot hide it.
TEST(LoadLocalizedString, KeepsFullWidthPunctuation) {
    EXPECT_NE(LoadLocalizedString(LANG_INDEX_JAPANESE, 4003).find("\xEF\xBC\x9F"),
              std::string::npos);  // U+FF1F
    EXPECT_NE(LoadLocalizedString(LANG_INDEX_JAPANESE, 4000).find("\xE3\x80\x8C"),
              std::string::npos);  // U+300C
    EXPECT_NE(LoadLocalizedString(LANG_INDEX_CHINESE, 4000).find("\xEF\xBC\x8C"),
              std::string::npos);  // U+FF0C
    EXPECT_NE(LoadLocalizedString(LANG_INDEX_CHINESE, 4000).find("\xE2\x80\x9C"),
              std::string::npos);  // U+201C
    // Compared whole, where the checks above only search for one mark, so a change anywhere in
    // this text shows.
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_CHINESE, 4005),
              "\xE5\x9B\xBA\xE4\xBB\xB6\xE5\xB7\xB2"
              "\xE6\x9B\xB4\xE6\x96\xB0\xE3\x80\x82");
}

// The numbers 0, 508 and 4007 lie outside the table or in its gaps. 30501 is past the Chinese
// range, whether taken as it is for English or raised to 50501 for Chinese. Each must give an
// empty string, not an error or another text.
TEST(LoadLocalizedString, MissingTextIsEmptyWithoutFallingBackToEnglish) {
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_ENGLISH, 0), "");
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_ENGLISH, 508), "");
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_JAPANESE, 4007), "");
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_CHINESE, 30501), "");
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_ENGLISH, 30501), "");
    // A number near the top of the range must not wrap round onto text 501.
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_CHINESE, UINT32_MAX - 20000 + 502), "");
}

// FindStringResource takes the final number with the language's offset already in it: 10600 is
// 10000 + 600, the Japanese text 600.
TEST(LoadLocalizedString, SelectsByNumberAlone) {
    EXPECT_EQ(FindStringResource(10600), "閉じる");
    EXPECT_EQ(FindStringResource(20600), "关闭");
    EXPECT_EQ(FindStringResource(600), "Close");
}

TEST(StringTable, HoldsEveryTextInAllThreeLanguages) {
    const uint32_t ids[] = {501,  502,  503,  504,  505,  506,  507,  599,  600,  601,  602,  603,
                            604,  605,  606,  607,  4000, 4001, 4002, 4003, 4004, 4005, 4006, 4010,
                            4011, 4012, 4013, 4100, 4101, 4102, 4103, 4104, 4105, 5000, 5001, 5002};
    std::vector<uint32_t> tableIds;
    for (const StringTableRow& row : StringTableRows()) {
        tableIds.push_back(row.id);
    }
    // Compares order as well as content, so a text that is added, removed, repeated or moved in
    // the table needs the same change in ids.
    EXPECT_EQ(tableIds, std::vector<uint32_t>(std::begin(ids), std::end(ids)));
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(FindStringResource(id).empty());
        // Only asks that a translation is there; the wording of selected texts is checked in
        // TEXT_CASES.
        EXPECT_FALSE(FindStringResource(id + 10000).empty());
        EXPECT_FALSE(FindStringResource(id + 20000).empty());
    }
}

// A speakerphone that this user may not open: said so, with what to do about it on this
// system, in each language. Linux points to the udev rule and the manual page; Windows, where
// the system refuses the device while another program holds it, to that program.
TEST(NoPermissionWords, SayWhatTheUserOfThisSystemDoesAboutIt) {
    struct Case {
        int32_t language;
        const char* onLinux;
        const char* onWindows;
    };
    // Both systems' words stand in each build, though only one column is compared. The English
    // sentences are joined with a blank and the Japanese ones without, so the joint depends on the
    // language.
    const Case cases[] = {
        {LANG_INDEX_ENGLISH,
         "ORVANE-12 is connected, but this user may not open it. See the udev rule and "
         "\"man orvane12-cli\".",
         "ORVANE-12 is connected, but this user may not open it. Close any call or meeting app, "
         "then replug it."},
        {LANG_INDEX_JAPANESE,
         "ORVANE-12は接続されていますが、このユーザーには開く権限がありません。"
         "udevルールと「man orvane12-cli」を確認してください。",
         "ORVANE-12は接続されていますが、このユーザーには開く権限がありません。"
         "通話・会議アプリを閉じてから、抜き差ししてください。"},
        {LANG_INDEX_CHINESE,
         "ORVANE-12 已连接，但当前用户无权打开它。请查看 udev 规则和“man orvane12-cli”。",
         "ORVANE-12 已连接，但当前用户无权打开它。请关闭通话或会议应用，然后重新插拔。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
#ifdef _WIN32
        EXPECT_EQ(NoPermissionWords(c.language), c.onWindows);
#else
        EXPECT_EQ(NoPermissionWords(c.language), c.onLinux);
#endif
    }
    // Both systems' advice is in the table, so that each system's translators have it.
    EXPECT_EQ(FindStringResource(4012), "See the udev rule and \"man orvane12-cli\".");
    // 20000 + 4013, the Windows advice in Chinese. It is looked up by number because
    // NoPermissionWords gives only the advice of the system it was built for.
    EXPECT_EQ(FindStringResource(24013), "请关闭通话或会议应用，然后重新插拔。");
}

// A program that carries the table elsewhere reads every text from there, by the number
// the language gives it; without one, the compiled table answers again.
TEST(UseStringSource, ReadsEveryTextFromTheProgramsOwnSource) {
    // Static, so that the lambda below can reach it without a capture. It therefore outlives one
    // run of the test, and has to be cleared in case the test is repeated in the same process.
    static std::vector<uint32_t> asked;
    asked.clear();
    UseStringSource([](uint32_t id) {
        asked.push_back(id);
        return "edited " + std::to_string(id);
    });
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_JAPANESE, 4001), "edited 14001");
    // The title is texts 502, 503 and 504 joined with nothing between them; the space in the
    // finished title is the leading blank of text 503.
    EXPECT_EQ(GetAppTitle(LANG_INDEX_CHINESE), "edited 20502edited 20503edited 20504");
    std::sort(asked.begin(), asked.end());  // the title's parts in any order
    // Also shows that each number was asked for exactly once, with the offset already added.
    EXPECT_EQ(asked, (std::vector<uint32_t>{14001, 20502, 20503, 20504}));
    // The checks above are EXPECT and not ASSERT, so a failure still reaches this line; returning
    // earlier would leave later tests reading "edited" texts.
    UseStringSource(nullptr);
    EXPECT_EQ(LoadLocalizedString(LANG_INDEX_JAPANESE, 4001),
              "USBポートにORVANE-12を接続してください。");
}

TEST(GetAppTitle, IsTheSameInEveryLanguage) {
    for (int32_t language : {LANG_INDEX_NONE, LANG_INDEX_ENGLISH, LANG_INDEX_JAPANESE,
                             LANG_INDEX_CHINESE, LANG_INDEX_OTHER}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(GetAppTitle(language), "ORVANE-12 FW-Updater");
    }
}

// The licence dialog skips the first unit unchecked and shows the rest as UTF-16 text.
TEST(LicenceText, IsUtf16LittleEndianWithByteOrderMarkAndCrLf) {
    for (const char* file : {"licence-en.txt", "licence-ja.txt", "licence-zh.txt"}) {
        SCOPED_TRACE(file);
        std::ifstream in(std::string(ORVANE12_LICENCE_DIR) + "/" + file, std::ios::binary);
        // A file that cannot be opened gives no bytes, and so fails at the size check below.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Four bytes are the byte-order mark and one unit, so units.back() below has something to
        // read.
        ASSERT_GE(bytes.size(), 4u);
        // The loop below reads bytes in pairs; an odd count would take it one past the end.
        ASSERT_EQ(bytes.size() % 2, 0u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xFE);

        std::vector<uint16_t> units;
        // Starts after the mark, so the unit numbers in the failure messages count from the first
        // unit of text. The low byte comes first: 0x0D 0x00 becomes 0x000D.
        for (size_t i = 2; i < bytes.size(); i += 2) {
            units.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        EXPECT_EQ(units.back(), u'\n');
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i] == u'\n') {
                ASSERT_TRUE(i > 0 && units[i - 1] == u'\r') << "bare line feed at unit " << i;
            }
            if (units[i] == u'\r') {
                ASSERT_TRUE(i + 1 < units.size() && units[i + 1] == u'\n')
                    << "bare carriage return at unit " << i;
            }
            // Only the first unit is skipped by the dialog, so a second mark would become part of
            // the text.
            ASSERT_NE(units[i], 0xFEFF) << "second byte-order mark at unit " << i;
        }
    }
}

}  // namespace
}  // namespace orvane

// The progress line's words, which the window and the tool share.
TEST(UpdatePhaseWords, NamesThePhaseAndTheComponentInEachLanguage) {
    using namespace orvane;
    UpdateProgress writing;
    writing.phase = UpdatePhase::Writing;
    writing.componentKind = FIRM_KIND_FWUP;
    // Counted from 0 but shown from 1: index 1 of 2 reads "2 of 2".
    writing.componentIndex = 1;
    writing.componentCount = 2;
    EXPECT_EQ(UpdatePhaseWords(LANG_INDEX_ENGLISH, writing), "writing FWUP (2 of 2)");
    EXPECT_EQ(UpdatePhaseWords(LANG_INDEX_JAPANESE, writing), "FWUPを書き込み中（2/2）");
    EXPECT_EQ(UpdatePhaseWords(LANG_INDEX_CHINESE, writing), "正在写入 FWUP（2/2）");

    UpdateProgress other;
    // These phases have no words, and the result is empty rather than a placeholder.
    for (UpdatePhase phase : {UpdatePhase::Idle, UpdatePhase::Finished}) {
        other.phase = phase;
        EXPECT_EQ(UpdatePhaseWords(LANG_INDEX_ENGLISH, other), "");
    }
    other.phase = UpdatePhase::SwitchingBack;
    EXPECT_EQ(UpdatePhaseWords(LANG_INDEX_OTHER, other), "switching back");

    // 65 seconds are 1 minute and 5 seconds; the seconds are padded to two digits, and the minutes
    // are shown even when 0, as in "0:09".
    EXPECT_EQ(TimeLeftWords(LANG_INDEX_ENGLISH, 65), "1:05 left");
    EXPECT_EQ(TimeLeftWords(LANG_INDEX_JAPANESE, 9), "残り 0:09");
}
