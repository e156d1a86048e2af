#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win32/UserSecurity.h"
#include "platform/win32/WideText.h"

namespace orvane {
namespace {

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    return wide.empty() ? "error " + std::to_string(error) : Narrow(wide);
}

}  // namespace

int OpenFileOfOwnForWriting(const std::string& path, std::string& error) {
    // A reparse point (a symbolic link, a junction) is opened as itself, never followed. The
    // access list applies only to a file this makes.
    PrivateSecurity privateFile(PrivateSecurity::Kind::File);
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                              privateFile.Get(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
        error = path + ((attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                            ? std::string(": a directory")
                            : ": " + ErrorText(openError));
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const char* refusal = nullptr;
    // A pipe or a device first: they tell nothing of links.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        refusal = "not a regular file";
    } else if (!GetFileInformationByHandle(file, &info)) {
        refusal = "cannot be examined";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = "a symbolic link, which is never followed";
    } else if (!OwnedByThisUser(file)) {
        refusal = "a file of another user, which is never overwritten";
    } else if (info.nNumberOfLinks != 1) {
        refusal = "a file with other names (hard links), which is never overwritten";
    } else if (!SetEndOfFile(file)) {
        refusal = "cannot be emptied";
    }
    if (refusal != nullptr) {
        error = path + ": " + refusal;
        CloseHandle(file);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = path + ": cannot be written";
        CloseHandle(file);
    }
    return fd;
}

RegularFileOpen OpenRegularFileForReading(const std::string& path, int& fd, uint64_t& size) {
    fd = -1;
    const std::wstring wide = Widen(path);
    // A directory is told by its attributes (it cannot be opened as a file). Where the
    // system tells none (a pipe), the open below and its type tell.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        return RegularFileOpen::CannotOpen;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RegularFileOpen::Directory;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return RegularFileOpen::CannotOpen;
    LARGE_INTEGER length{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length) ||
        length.QuadPart < 0) {
        CloseHandle(file);
        return RegularFileOpen::NotAFile;
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return RegularFileOpen::CannotOpen;
    }
    size = static_cast<uint64_t>(length.QuadPart);
    return RegularFileOpen::Opened;
}

}  // namespace orvane
