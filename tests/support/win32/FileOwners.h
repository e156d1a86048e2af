#pragma once
// What a test on Windows makes of a file that is not what it seems: a symbolic link, and a
// file or folder of another owner.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>

namespace orvane::test {

// Whether the system made a symbolic link at link (Wine 8 says it did and makes none).
inline bool MakeSymbolicLink(const std::filesystem::path& link, const std::filesystem::path& target,
                             DWORD flags = 0) {
    if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                             flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Gives the file or folder to the system's account; false where this process may not.
inline bool GiveToSystem(const std::filesystem::path& path) {
    PSID system = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-18", &system)) return false;
    std::wstring wide = path.wstring();
    const bool given =
        SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system,
                              nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool reads =
        GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        EqualSid(owner, system);
    LocalFree(descriptor);
    LocalFree(system);
    return given && reads;
}

}  // namespace orvane::test
