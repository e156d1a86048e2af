// orvane12-installer-probe: what the installers' tests need of a running program.
//   wait-mutex NAME SECONDS   ends with 0 once the named mutex exists (1 after SECONDS)
//   hold-image PATH           maps the program file as Windows maps a running program (its
//                             file cannot be written meanwhile), says "held", and waits to be
//                             ended
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"wait-mutex" && argc == 4) {
        const DWORD deadline = GetTickCount() + 1000 * std::wcstoul(argv[3], nullptr, 10);
        do {
            HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, argv[2]);
            if (mutex != nullptr || GetLastError() == ERROR_ACCESS_DENIED) {
                if (mutex != nullptr) CloseHandle(mutex);
                return 0;
            }
            Sleep(100);
        } while (static_cast<LONG>(deadline - GetTickCount()) > 0);
        std::fputs("the mutex did not come\n", stderr);
        return 1;
    }
    if (command == L"hold-image" && argc == 3) {
        if (LoadLibraryExW(argv[2], nullptr, DONT_RESOLVE_DLL_REFERENCES) == nullptr) {
            std::fprintf(stderr, "cannot map the program: error %lu\n", GetLastError());
            return 1;
        }
        std::puts("held");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    std::fputs("usage: orvane12-installer-probe wait-mutex NAME SECONDS | hold-image PATH\n",
               stderr);
    return 2;
}
