// The user's locale on Linux: the environment's, by the first variable that is set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/Locale.h"

namespace orvane {
namespace {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(GetUserDefaultLocaleId, ReadsTheFirstSetVariableOfTheEnvironment) {
    ScopedEnv lcAll("LC_ALL", nullptr);
    ScopedEnv lcMessages("LC_MESSAGES", "zh_HK.UTF-8");
    ScopedEnv lang("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(GetUserDefaultLocaleId(), 0x0C04u);
}

TEST(GetUserDefaultLocaleId, SkipsEmptyVariables) {
    ScopedEnv lcAll("LC_ALL", "");
    ScopedEnv lcMessages("LC_MESSAGES", "");
    ScopedEnv lang("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(GetUserDefaultLocaleId(), 0x0411u);
}

}  // namespace
}  // namespace orvane
