#pragma once
#include <cstdint>
#include <string>

#include "texts/TextIds.h"
#include "workers/UpdateProgress.h"

namespace orvane {

// Language index held by the application object; -1 until start-up has chosen one.
constexpr int32_t LANG_INDEX_NONE = -1;
constexpr int32_t LANG_INDEX_ENGLISH = 0;
constexpr int32_t LANG_INDEX_JAPANESE = 1;
constexpr int32_t LANG_INDEX_CHINESE = 2;
constexpr int32_t LANG_INDEX_OTHER = 3;

// Language index for a locale identifier; only its low 16 bits (the language
// identifier) count. Traditional Chinese and every unknown language get English texts.
int32_t LanguageIndexFromLocale(uint32_t localeId);

// Text n in the given language (UTF-8): n + 10000 for Japanese, n + 20000 for Chinese,
// n for every other index. A missing text is empty; there is no fallback to English.
std::string LoadLocalizedString(int32_t language, uint32_t n);

// Caption of the main window and of every message box: texts 502, 503 and 504 joined.
std::string GetAppTitle(int32_t language);

// An update's phase in that language, for the window and the tool alike: "writing UAMC
// (1 of 2)" and the like; empty before the first phase and after the last.
std::string UpdatePhaseWords(int32_t language, const UpdateProgress& progress);
// "1:05 left" in that language.
std::string TimeLeftWords(int32_t language, int32_t seconds);
// The speakerphone is in use by another program, named by holder ("orvane12-cli, PID
// 1234"), in that language.
std::string DeviceBusyWords(int32_t language, const std::string& holder);

}  // namespace orvane
