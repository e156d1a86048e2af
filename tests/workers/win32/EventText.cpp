// An event as the Event Viewer shows it: the message of its ID in the message file that the
// event source's registration names, with its insertion strings.
//   orvane12-test-event-text SOURCE ID [STRING...]
// Prints the text (line ends as LF) and exits 0; exits 1 saying why where the source is not
// registered, its message file cannot be loaded or has no such message.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"

using namespace orvane;

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "%s (%lu)\n", why.c_str(), GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: orvane12-test-event-text SOURCE ID [STRING...]");
    const std::wstring key =
        L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + Widen(argv[1]);
    wchar_t file[MAX_PATH * 2] = {};
    DWORD size = sizeof file;
    // REG_EXPAND_SZ, expanded as the Event Viewer expands it.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"EventMessageFile", RRF_RT_REG_SZ, nullptr,
                     file, &size) != ERROR_SUCCESS) {
        return Fail("the source is not registered with a message file");
    }
    HMODULE module =
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return Fail("cannot load the message file " + Narrow(file));
    std::vector<std::wstring> strings;
    for (int i = 3; i < argc; ++i) strings.push_back(Widen(argv[i]));
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring& s : strings)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                           FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       module, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)), 0,
                       reinterpret_cast<wchar_t*>(&buffer), 0,
                       arguments.empty() ? nullptr : reinterpret_cast<va_list*>(arguments.data()));
    if (length == 0) return Fail("no such message in " + Narrow(file));
    std::string text = Narrow(std::wstring(buffer, length));
    LocalFree(buffer);
    FreeLibrary(module);
    std::string lf;
    for (char c : text) {
        if (c != '\r') lf.push_back(c);
    }
    std::fwrite(lf.data(), 1, lf.size(), stdout);
    return 0;
}
