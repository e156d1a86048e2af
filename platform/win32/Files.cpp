#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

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

namespace {

// The name of the open file or folder on its volume, as the system tells it for the handle:
// the name the open ended at, after any link it followed. Empty when it tells none.
std::wstring NameOnVolume(HANDLE handle) {
    std::vector<DWORD> storage((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD));
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(storage.size() * sizeof(DWORD)))) {
        return {};
    }
    return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// The name on its volume of what is at path itself, no link in its last part followed:
// its folder's own name, then its entry's name in that folder. Empty when it cannot be told.
std::wstring NameAtPath(const std::wstring& path) {
    wchar_t* last = nullptr;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), &last);
    if (length == 0 || length >= size || last == nullptr) return {};
    const std::wstring folder(full.data(), last);
    HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring name = NameOnVolume(handle);
    CloseHandle(handle);
    // The entry as the folder lists it: its long name, whatever form path gave.
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(full.c_str(), &entry);
    if (name.empty() || find == INVALID_HANDLE_VALUE) {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        return {};
    }
    FindClose(find);
    if (name.back() != L'\\') name.push_back(L'\\');
    return name + entry.cFileName;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Why the open file is not one the program may take, or null when it is. Asked of the
// handle itself, what was really opened: where the system follows a link that the open
// asked it not to (Wine does, for a link to a file), the name it ended at is another.
const char* Refusal(HANDLE file, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe or a device first: they tell nothing of links.
    if (GetFileType(file) != FILE_TYPE_DISK) return "not a regular file";
    if (!GetFileInformationByHandle(file, &info)) return "cannot be examined";
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "a symbolic link, which is never followed";
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
    if (!SameName(NameOnVolume(file), NameAtPath(path))) {
        return "a symbolic link, which is never followed";
    }
    if (!OwnedByThisUser(file)) return "a file of another user, which is never overwritten";
    if (info.nNumberOfLinks != 1) {
        return "a file with other names (hard links), which is never overwritten";
    }
    return nullptr;
}

std::string OpenError(const std::string& path, const std::wstring& wide, DWORD openError) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + ": a directory";
    }
    return path + ": " + ErrorText(openError);
}

bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

int OpenFileOfOwnForWriting(const std::string& path, std::string& error) {
    const std::wstring wide = Widen(path);
    // A reparse point (a symbolic link, a junction) is opened as itself, never followed;
    // only a name with nothing at it makes a new file. The access list applies only to a
    // file this makes. No right to delete: it would keep others from reading the trace
    // while it grows.
    PrivateSecurity privateFile(PrivateSecurity::Kind::File);
    auto open = [&](DWORD disposition) {
        return CreateFileW(wide.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                           privateFile.Get(), disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE file = open(OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        file = open(CREATE_NEW);
        // Something is at the name and nothing behind it: a link that leads nowhere, which
        // the open above followed (a file that came meanwhile opens now).
        if (file == INVALID_HANDLE_VALUE && NameTaken(GetLastError())) {
            file = open(OPEN_EXISTING);
            if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
                error = path + ": a symbolic link, which is never followed";
                return -1;
            }
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = OpenError(path, wide, GetLastError());
        return -1;
    }
    const char* refusal = Refusal(file, wide);
    if (refusal == nullptr && !SetEndOfFile(file)) refusal = "cannot be emptied";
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

bool MayOpenFileOfOwnForWriting(const std::string& path, std::string& error) {
    const std::wstring wide = Widen(path);
    // Opened to be looked at only: neither written nor made.
    HANDLE file =
        CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        if (openError == ERROR_FILE_NOT_FOUND) return true;
        error = OpenError(path, wide, openError);
        return false;
    }
    const char* refusal = Refusal(file, wide);
    CloseHandle(file);
    if (refusal == nullptr) return true;
    error = path + ": " + refusal;
    return false;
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
