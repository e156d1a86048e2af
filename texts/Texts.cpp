/*
 * Finds texts by language and number, and builds the program's longer sentences from them.
 * LoadLocalizedString is the one way to a text: it adds the language's offset and asks the
 * installed source, or else the compiled table. The sentence functions pass what it returns
 * through Fill, which puts in names and numbers. The source pointer is the only state shared
 * between calls.
 */
#include "texts/Texts.h"

#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "firmware/FirmFile.h"
#include "texts/StringTable.h"
#include "texts/SystemAdvice.h"

namespace orvane {
namespace {

constexpr uint32_t TEXT_TITLE_FIRST = 502;
constexpr uint32_t TEXT_TITLE_MIDDLE = 503;
constexpr uint32_t TEXT_TITLE_LAST = 504;

// Set before the program's first text and read from any thread after.
std::atomic<StringSource> g_stringSource{nullptr};

}  // namespace

int32_t LanguageIndexFromLocale(uint32_t localeId) {
    // The low 16 bits hold the primary language in bits 0 to 9 and the sublanguage above them:
    // 0x0411 splits into primary 0x11 and sublanguage 1.
    const uint32_t langId = localeId & 0xFFFF;
    const uint32_t primary = langId & 0x3FF;
    const auto sublanguage = static_cast<int32_t>(langId >> 10);
    // The first matching row wins, so a row for one sublanguage has to stand before an
    // ANY_SUBLANGUAGE row of the same primary language.
    for (const Language& language : LANGUAGES) {
        if (language.primaryLanguage == primary &&
            (language.sublanguage == ANY_SUBLANGUAGE || language.sublanguage == sublanguage)) {
            return language.index;
        }
    }
    return LANG_INDEX_OTHER;
}

std::string LoadLocalizedString(int32_t language, uint32_t n) {
    // Added in 64 bits: in 32 bits, 4294967295 plus 10000 would come out as text 9999.
    const uint64_t id = uint64_t{n} + LanguageOf(language).textOffset;
    // A number past the table's range must not wrap round onto another text.
    if (id > UINT32_MAX) {
        return {};
    }
    // Loaded once, so that the pointer tested is the pointer called even if another thread stores
    // a new one in between.
    if (const StringSource source = g_stringSource.load()) {
        return source(static_cast<uint32_t>(id));
    }
    return std::string(FindStringResource(static_cast<uint32_t>(id)));
}

void UseStringSource(StringSource source) { g_stringSource.store(source); }

namespace {
// The text with %1, %2, ... replaced by the arguments, in order.
std::string Fill(std::string text, std::initializer_list<std::string> arguments) {
    int number = 1;
    for (const std::string& argument : arguments) {
        const std::string mark = "%" + std::to_string(number++);
        // Only the first place of a mark is filled; a text without the mark stays as it is and the
        // argument is dropped.
        if (const size_t at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), argument);
        }
    }
    return text;
}
}  // namespace

std::string UpdatePhaseWords(int32_t language, const UpdateProgress& progress) {
    switch (progress.phase) {
        case UpdatePhase::SwitchingToUpdateMode:
            return LoadLocalizedString(language, IDS_PHASE_SWITCHING);
        case UpdatePhase::WaitingForDevice:
            return LoadLocalizedString(language, IDS_PHASE_WAITING);
        case UpdatePhase::Preparing:
            return LoadLocalizedString(language, IDS_PHASE_PREPARING);
        case UpdatePhase::Writing:
            // The index counts from 0, so component 0 of 2 is shown as 1 of 2.
            return Fill(
                LoadLocalizedString(language, IDS_PHASE_WRITING),
                {FirmKindName(progress.componentKind), std::to_string(progress.componentIndex + 1),
                 std::to_string(progress.componentCount)});
        case UpdatePhase::SwitchingBack:
            return LoadLocalizedString(language, IDS_PHASE_SWITCHING_BACK);
        case UpdatePhase::Idle:
        case UpdatePhase::Finished:
            break;
    }
    return {};
}

std::string TimeLeftWords(int32_t language, int32_t seconds) {
    char clock[16];
    // 65 seconds give "1:05"; the largest int32_t has eight digits of minutes, which still fits
    // the 16 bytes.
    std::snprintf(clock, sizeof clock, "%d:%02d", seconds / 60, seconds % 60);
    return Fill(LoadLocalizedString(language, IDS_TIME_LEFT), {clock});
}

std::string NoPermissionWords(int32_t language) {
    return Fill(LoadLocalizedString(language, IDS_NO_PERMISSION),
                {LoadLocalizedString(language, NoPermissionAdviceId())});
}

std::string DeviceBusyWords(int32_t language, const std::string& holder) {
    return Fill(LoadLocalizedString(language, IDS_DEVICE_BUSY), {holder});
}

std::string GetAppTitle(int32_t language) {
    // Joined without a separator, so any blank between the parts has to be in the texts.
    return LoadLocalizedString(language, TEXT_TITLE_FIRST) +
           LoadLocalizedString(language, TEXT_TITLE_MIDDLE) +
           LoadLocalizedString(language, TEXT_TITLE_LAST);
}

}  // namespace orvane
