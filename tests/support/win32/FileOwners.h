#pragma once
// What a test on Windows makes of a file that is not what it seems: a symbolic link, and a
// file or folder of another owner.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Whether this runs under Wine.
inline bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Under Wine: runs a program of the host with these arguments, files given as Windows
// paths and passed as the host's names, as Wine runs any program; then waits until done
// holds, as Wine gives no handle of a host program. False outside Wine, or when done never
// held.
inline bool RunOnHost(const char* program, const std::vector<std::wstring>& options,
                      const std::vector<std::filesystem::path>& files,
                      const std::function<bool()>& done) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    using DosName = WCHAR*(CDECL*)(LPCSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    const auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (unixName == nullptr || dosName == nullptr) return false;
    WCHAR* dos = dosName(program);
    if (dos == nullptr) return false;
    const std::wstring path = dos;
    HeapFree(GetProcessHeap(), 0, dos);
    std::wstring commandLine = L"host";
    for (const std::wstring& option : options) commandLine += L" " + option;
    for (const std::filesystem::path& file : files) {
        char* name = unixName(file.wstring().c_str());
        if (name == nullptr) return false;
        commandLine += L" \"";
        for (const char* c = name; *c != '\0'; ++c) commandLine.push_back(*c);
        commandLine += L"\"";
        HeapFree(GetProcessHeap(), 0, name);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

inline bool Exists(const std::filesystem::path& path) {
    return GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Under Wine, whose CreateSymbolicLinkW makes none: a symbolic link of the host's own at
// link, made by the host's ln. The target must exist, so that the link is seen (one that
// leads nowhere: remove the target after). False elsewhere, or when none came.
inline bool MakeHostSymbolicLink(const std::filesystem::path& link,
                                 const std::filesystem::path& target) {
    return RunOnHost("/bin/ln", {L"-s"}, {target, link}, [&] { return Exists(link); });
}

// Removes such links, by the host's rm: Wine would remove what a link leads to instead,
// and sees no link that leads nowhere. The last one must lead somewhere, to be waited for.
inline bool RemoveHostSymbolicLinks(const std::vector<std::filesystem::path>& links) {
    return RunOnHost("/bin/rm", {L"-f"}, links, [&] { return !Exists(links.back()); });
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
