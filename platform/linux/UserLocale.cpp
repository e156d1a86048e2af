#include <cstdlib>

#include "platform/Locale.h"

namespace orvane {

namespace {
std::string_view Env(const char* name) {
    // Read once at start-up; nothing in the program sets the environment.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr ? std::string_view(value) : std::string_view{};
}
}  // namespace

uint32_t GetUserDefaultLocaleId() {
    return LocaleIdFromPosix(Env("LC_ALL"), Env("LC_MESSAGES"), Env("LANG"));
}

}  // namespace orvane
