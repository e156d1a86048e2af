/*
 * Reads the version information of the running program's own file through the Windows version API
 * and presents it as a VersionResource. The first call does the reading, and later calls get the
 * same object back. Everything is copied into one static ProgramVersion, whose resource member
 * consists of views and pointers into its sibling members.
 */
#include "resources/VersionResource.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace orvane {
namespace {

// What the program file's version information holds, read once: the translations, the
// product name of the first one, and the fixed block.
struct ProgramVersion {
    std::vector<uint32_t> translations;
    std::u16string namePath;
    std::u16string name;
    VersionStringValue nameValue;
    VersionFixedInfo fixed;
    // Refers to the members above, so a filled ProgramVersion must not be copied or moved, nor its
    // vector or strings changed afterwards.
    VersionResource resource;
    bool present = false;
};

std::u16string FromWide(const wchar_t* text, size_t units) {
    return std::u16string(reinterpret_cast<const char16_t*>(text), units);
}

void Read(ProgramVersion& version) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return;
        }
        // A path that does not fit is cut and the buffer's full size is returned, so only a
        // smaller length proves the path whole. Otherwise the buffer doubles, from 260 to 520 and
        // so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return;
    }
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return;
    }
    // Set before the queries below: a file with a version block counts as present even if its
    // translations, name or fixed block are missing.
    version.present = true;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) &&
        length >= 4) {
        const auto* pairs = static_cast<const WORD*>(value);
        // The length is in bytes, and each translation is two 16-bit words: 8 bytes make 4 words,
        // so i takes 0 and 2. An incomplete pair at the end is ignored.
        for (UINT i = 0; i + 1 < length / 2; i += 2) {
            version.translations.push_back(pairs[i] | (static_cast<uint32_t>(pairs[i + 1]) << 16));
        }
    }
    if (!version.translations.empty()) {
        wchar_t namePath[64];
        const uint32_t first = version.translations[0];
        swprintf(namePath, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", first & 0xFFFF,
                 first >> 16);
        version.namePath = FromWide(namePath, wcslen(namePath));
        // The value found lies inside block, which is freed on return, so the text is copied
        // before the views are made.
        if (VerQueryValueW(block.data(), namePath, &value, &length) && value != nullptr) {
            const auto* text = static_cast<const wchar_t*>(value);
            version.name = FromWide(text, wcsnlen(text, length));
            version.nameValue = {version.namePath, version.name};
        }
    }
    if (VerQueryValueW(block.data(), L"\\", &value, &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        version.fixed = {fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS,
                         fixed->dwProductVersionLS};
        version.resource.fixed = &version.fixed;
    }
    version.resource.translations = version.translations;
    if (!version.name.empty() || !version.namePath.empty()) {
        // If the name was not found, nameValue.path is still empty and the span gets length 0, so
        // no blank entry shows up.
        version.resource.strings = {&version.nameValue, version.nameValue.path.empty() ? 0u : 1u};
    }
}

}  // namespace

// The version information of the program's own file, as start-up reads it: the desktop
// programs carry it in their .rc; a program without one reads as having none.
const VersionResource* ProgramVersionResource() {
    static ProgramVersion version;
    static std::once_flag once;
    // Threads that arrive during the first read wait for it. A read that found nothing is not
    // repeated either.
    std::call_once(once, [] { Read(version); });
    return version.present ? &version.resource : nullptr;
}

}  // namespace orvane
