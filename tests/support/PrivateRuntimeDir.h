#pragma once
// A runtime directory of the test program's own ($XDG_RUNTIME_DIR), so that the
// updater's single-instance lock of a test never meets a running updater's, or another
// test's.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::test {

class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() {
        if (const char* original = getenv("XDG_RUNTIME_DIR")) m_original = original;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvane12-runtime-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {  // mode 0700
            m_path = pattern;
            setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
        }
    }
    ~PrivateRuntimeDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

    const std::string& Path() const { return m_path; }
    // What XDG_RUNTIME_DIR said before: where a real updater of this user takes its lock.
    const std::optional<std::string>& Original() const { return m_original; }

private:
    std::string m_path;
    std::optional<std::string> m_original;
};

}  // namespace orvane::test
