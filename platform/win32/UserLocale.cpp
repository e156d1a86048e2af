#include <windows.h>

#include "platform/Locale.h"

namespace orvane {

// The language the user reads Windows in; the language rule takes its identifier as a
// locale identifier's low 16 bits.
uint32_t GetUserDefaultLocaleId() { return GetUserDefaultUILanguage(); }

}  // namespace orvane
