#include "platform/DeviceLock.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "platform/win32/WideText.h"

namespace orvane {
namespace {

constexpr const wchar_t* LOCK_FOLDER = L"ORVANE-12 FW-Updater\\locks";
// What the holder writes of itself: "PID program".
constexpr DWORD HOLDER_TEXT_LIMIT = 512;

std::mutex g_locationLock;
std::string g_location;

std::string ErrorText(DWORD error) { return "Windows error " + std::to_string(error); }

std::string EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? Narrow(std::wstring_view(value, length))
                                            : std::string();
}

// A folder that is no link to elsewhere, made when missing (its parents too).
bool MakeFolder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
    const size_t slash = path.find_last_of(L"\\/");
    return slash != std::wstring::npos && slash > 0 && MakeFolder(path.substr(0, slash)) &&
           MakeFolder(path);
}

// The folder in use: the one set, the environment's, else the machine's (shared by every
// user), else this user's own.
std::string LockFolder(std::string& error) {
    std::string folder;
    {
        std::lock_guard lock(g_locationLock);
        folder = g_location;
    }
    if (folder.empty()) folder = EnvironmentValue(L"ORVANE12_LOCK_DIR");
    if (!folder.empty()) {
        if (MakeFolder(Widen(folder))) return folder;
        error = "cannot use the lock folder " + folder;
        return {};
    }
    for (const wchar_t* base : {L"ProgramData", L"LOCALAPPDATA"}) {
        const std::string root = EnvironmentValue(base);
        if (root.empty()) continue;
        const std::wstring path = Widen(root) + L"\\" + LOCK_FOLDER;
        if (MakeFolder(path)) return Narrow(path);
    }
    error = "no folder for the speakerphones' locks";
    return {};
}

std::string ThisProgram() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    std::wstring name(path, length <= MAX_PATH ? length : 0);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    return Narrow(name);
}

// What the holder wrote of itself.
DeviceLockHolder HolderOf(const std::wstring& path) {
    DeviceLockHolder holder;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return holder;
    char text[HOLDER_TEXT_LIMIT];
    DWORD got = 0;
    if (ReadFile(file, text, sizeof text - 1, &got, nullptr)) {
        const std::string line(text, got);
        const size_t space = line.find(' ');
        holder.pid = std::strtoll(line.c_str(), nullptr, 10);
        if (space != std::string::npos) holder.program = line.substr(space + 1);
    }
    CloseHandle(file);
    return holder;
}

}  // namespace

DeviceLock::~DeviceLock() { Release(); }

void DeviceLock::SetLocation(const std::string& directory) {
    std::lock_guard lock(g_locationLock);
    g_location = directory;
}

std::string DeviceLock::Directory(std::string& error) { return LockFolder(error); }

DeviceLock::Status DeviceLock::TryAcquire(const std::string& key) {
    m_holder = {};
    m_error.clear();
    if (IsHeld() && key == m_key) return Status::Acquired;
    Release();

    const std::string folder = LockFolder(m_error);
    if (folder.empty()) return Status::Failed;
    const std::string name = DeviceLockFileName(key);
    const std::wstring path = Widen(folder) + L"\\" + Widen(name);
    // Held open with its writing shared with nobody: a second taker's open fails with a
    // sharing violation, from this process too, and the system closes it, and so removes
    // it, when the holder ends, however it ends. Readers may look at who holds it.
    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            m_holder = HolderOf(path);
            return Status::Held;
        }
        // Another user's lock that this one may not open, or one on its way out: held
        // either way, for now.
        if (error == ERROR_ACCESS_DENIED) return Status::Held;
        m_error = "cannot lock " + folder + "\\" + name + ": " + ErrorText(error);
        return Status::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        m_error = "cannot lock " + folder + "\\" + name + ": not a file of its own";
        return Status::Failed;
    }
    const std::string self = std::to_string(GetCurrentProcessId()) + " " + ThisProgram();
    DWORD written = 0;
    (void)SetEndOfFile(file);
    (void)WriteFile(file, self.data(), static_cast<DWORD>(self.size()), &written, nullptr);
    (void)FlushFileBuffers(file);
    m_handle = file;
    m_key = key;
    m_directory = folder;
    m_file = name;
    return Status::Acquired;
}

void DeviceLock::Release() {
    if (m_handle == nullptr) return;
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_key.clear();
    m_directory.clear();
    m_file.clear();
}

}  // namespace orvane
