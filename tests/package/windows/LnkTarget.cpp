// orvane12-lnk-target: prints the program a shortcut (.lnk) starts, as the shell reads it.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: orvane12-lnk-target SHORTCUT.lnk\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    // Stays 1 until the path is printed, so a failure at any step below ends with 1, apart from
    // the usage error's 2.
    int status = 1;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    wchar_t target[MAX_PATH] = L"";
    // The order matters: each call needs the pointer or the loaded shortcut from the one before,
    // and && stops at the first failure.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(argv[1], STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0))) {
        // A UTF-16 unit takes at most 3 bytes in UTF-8, so 4 per unit also holds the terminator,
        // which -1 converts too.
        char utf8[4 * MAX_PATH];
        WideCharToMultiByte(CP_UTF8, 0, target, -1, utf8, sizeof utf8, nullptr, nullptr);
        std::printf("%s\n", utf8);
        status = 0;
    }
    // Interfaces must be released before CoUninitialize.
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
    return status;
}
