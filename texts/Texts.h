#pragma once
#include <cstdint>
#include <string>

#include "texts/Languages.h"
#include "texts/TextIds.h"
#include "workers/UpdateProgress.h"

namespace orvane {

// Language index for a locale identifier (the languages' rows in texts/Languages.h);
// only its low 16 bits (the language identifier) count. Traditional Chinese and every
// unknown language get LANG_INDEX_OTHER, and so English texts.
int32_t LanguageIndexFromLocale(uint32_t localeId);

// Text n in the given language (UTF-8): n plus the language's offset (10000 for Japanese,
// 20000 for Chinese), n for LANG_INDEX_NONE and LANG_INDEX_OTHER. A missing text is empty;
// there is no fallback to English.
std::string LoadLocalizedString(int32_t language, uint32_t n);

// Where LoadLocalizedString reads a text by its number (n plus the language's offset): the
// string table compiled in (texts/StringTable.h), unless the program carries the table in
// a form its users edit and says so once, before its first text. The Windows desktop
// program reads its own string resources, which translators edit with the system's tools.
// Null goes back to the compiled table.
using StringSource = std::string (*)(uint32_t id);
void UseStringSource(StringSource source);

// Caption of the main window and of every message box: texts 502, 503 and 504 joined.
std::string GetAppTitle(int32_t language);

// An update's phase in that language, for the window and the tool alike: "writing UAMC
// (1 of 2)" and the like; empty before the first phase and after the last.
std::string UpdatePhaseWords(int32_t language, const UpdateProgress& progress);
// "1:05 left" in that language.
std::string TimeLeftWords(int32_t language, int32_t seconds);
// The speakerphone is connected but this user may not open it, with what the user of this
// system does about it, in that language.
std::string NoPermissionWords(int32_t language);
// The speakerphone is in use by another program, named by holder ("orvane12-cli, PID
// 1234"), in that language.
std::string DeviceBusyWords(int32_t language, const std::string& holder);

}  // namespace orvane
