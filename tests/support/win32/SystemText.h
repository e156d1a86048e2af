#pragma once
// The system's own words that the programs pass on, as this system says them: its message
// for the error, in the user's language, without the full stop and line end.
#include <windows.h>

#include <string>

namespace orvane::test {

// Why a file cannot be made in a folder that does not exist.
inline std::string MissingFolderText() {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, ERROR_PATH_NOT_FOUND, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        --length;
    }
    return std::string(text, length);
}

}  // namespace orvane::test
