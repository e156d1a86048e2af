#pragma once
#include <cstdint>
#include <string_view>

namespace orvane {

// Windows-style locale identifier for the user's POSIX locale: the first non-empty of
// LC_ALL, LC_MESSAGES and LANG, as "language[_territory][.codeset][@modifier]" (a script
// such as "zh_Hans" or "zh-Hant-TW" is understood too). "C", "POSIX" and an empty locale
// give 0x0409. A language without an identifier of its own gives 0x1000, as Windows does
// for such user locales.
uint32_t LocaleIdFromPosix(std::string_view lcAll, std::string_view lcMessages,
                           std::string_view lang);

// The user's locale identifier, for the language rule: on Linux LocaleIdFromPosix of this
// process's environment; on Windows the user's UI language (GetUserDefaultUILanguage).
uint32_t GetUserDefaultLocaleId();

}  // namespace orvane
