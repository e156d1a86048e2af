#include "platform/DeviceLock.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/PrintableText.h"
#include "platform/win32/UserSecurity.h"
#include "platform/win32/WideText.h"

namespace orvane {
namespace {

// Under the machine's folder for programs' data (shared by every user), else the user's own.
constexpr const wchar_t* LOCK_FOLDER_PARENT = L"ORVANE-12 FW-Updater";
constexpr const wchar_t* LOCK_FOLDER = L"locks";
// What the holder writes of itself: "PID program".
constexpr DWORD HOLDER_TEXT_LIMIT = 512;
// Each round loses only to a holder that let go in between, or to a file on its way out.
constexpr int ACQUIRE_ROUNDS = 16;

std::mutex g_locationLock;
std::string g_location;

std::string ErrorText(DWORD error) { return "Windows error " + std::to_string(error); }

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool IsAbsolute(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = path.size() >= 3 && (path[0] == L'\\' || path[0] == L'/') &&
                       (path[1] == L'\\' || path[1] == L'/');
    return drive || share;
}

// A folder, looked at without following it: where it is a link (a symbolic link, a
// junction), FILE_ATTRIBUTE_REPARSE_POINT says so.
enum class FolderState { Folder, Link, NotAFolder, Missing };

FolderState StateOf(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::Missing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderState::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderState::Folder
                                                        : FolderState::NotAFolder;
}

// The folder at path, made when missing (with security, when given); false where it is
// not a folder of its own (a link, a file) or cannot be made.
bool UseFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
    if (!CreateDirectoryW(path.c_str(), security) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
    }
    return StateOf(path) == FolderState::Folder;
}

// Whether the folder at path belongs to this user.
bool OwnFolder(const std::wstring& path) {
    HANDLE folder = CreateFileW(
        path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool own = OwnedByThisUser(folder);
    CloseHandle(folder);
    return own;
}

// A folder of this user's own: absolute, no link, this user's, made (for this user alone)
// when missing. Empty, with why in error, otherwise.
std::wstring PrivateFolder(const std::wstring& path, std::string& error) {
    const std::string shown = Narrow(path);
    if (!IsAbsolute(path)) {
        error = "the lock folder \"" + shown + "\" is not an absolute path";
        return {};
    }
    PrivateSecurity security(PrivateSecurity::Kind::Folder);
    if (!CreateDirectoryW(path.c_str(), security.Get()) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot make the lock folder " + shown + ": " + ErrorText(GetLastError());
        return {};
    }
    switch (StateOf(path)) {
        case FolderState::Folder:
            break;
        case FolderState::Link:
            error = "the lock folder " + shown + " is a link: not used";
            return {};
        default:
            error = "the lock folder " + shown + " is not a folder: not used";
            return {};
    }
    if (!OwnFolder(path)) {
        error = "the lock folder " + shown + " is not this user's own: not used";
        return {};
    }
    return path;
}

// The shared folder under root (the machine's or the user's folder for programs' data),
// each level made when missing and none a link.
std::wstring SharedFolder(const std::wstring& root) {
    if (root.empty() || !IsAbsolute(root) || StateOf(root) != FolderState::Folder) return {};
    const std::wstring parent = root + L"\\" + LOCK_FOLDER_PARENT;
    const std::wstring folder = parent + L"\\" + LOCK_FOLDER;
    return UseFolder(parent, nullptr) && UseFolder(folder, nullptr) ? folder : std::wstring();
}

// The folder in use: the one set, else the environment's where it is this user's own, else
// the machine's (shared by every user), else this user's.
std::wstring LockFolder(std::string& error) {
    std::string location;
    {
        std::lock_guard lock(g_locationLock);
        location = g_location;
    }
    if (!location.empty()) return PrivateFolder(Widen(location), error);
    if (const std::wstring named = EnvironmentValue(L"ORVANE12_LOCK_DIR"); !named.empty()) {
        std::string ignored;
        if (std::wstring folder = PrivateFolder(named, ignored); !folder.empty()) return folder;
    }
    for (const wchar_t* root : {L"ProgramData", L"LOCALAPPDATA"}) {
        if (std::wstring folder = SharedFolder(EnvironmentValue(root)); !folder.empty()) {
            return folder;
        }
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

// What lies at a lock file's name, looked at without opening it for reading or writing and
// without following it.
enum class AtName { Nothing, LockFile, SomethingElse, Unknown };

bool IsLockFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               0 &&
           info.nNumberOfLinks == 1;
}

AtName LookAt(const std::wstring& path) {
    HANDLE file = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? AtName::Nothing : AtName::Unknown;
    }
    const bool lockFile = IsLockFile(file);
    CloseHandle(file);
    return lockFile ? AtName::LockFile : AtName::SomethingElse;
}

// Who holds the lock, as its holder wrote.
enum class HolderRead { Read, Unreadable, Missing };

HolderRead ReadHolder(const std::wstring& path, DeviceLockHolder& holder) {
    holder = {};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? HolderRead::Missing : HolderRead::Unreadable;
    }
    char text[HOLDER_TEXT_LIMIT];
    DWORD got = 0;
    const bool read = IsLockFile(file) && ReadFile(file, text, sizeof text, &got, nullptr);
    CloseHandle(file);
    if (!read) return HolderRead::Unreadable;
    const std::string line(text, got);
    const size_t space = line.find(' ');
    const long long pid = std::strtoll(line.c_str(), nullptr, 10);
    holder.pid = pid > 0 ? pid : 0;
    if (space != std::string::npos) {
        // Another user's program writes it: only printable text is taken.
        holder.program = PrintableText(std::string_view(line).substr(space + 1));
    }
    return HolderRead::Read;
}

}  // namespace

DeviceLock::~DeviceLock() { Release(); }

void DeviceLock::SetLocation(const std::string& directory) {
    std::lock_guard lock(g_locationLock);
    g_location = directory;
}

std::string DeviceLock::Directory(std::string& error) { return Narrow(LockFolder(error)); }

DeviceLock::Status DeviceLock::TryAcquire(const std::string& key) {
    m_holder = {};
    m_error.clear();
    if (IsHeld() && key == m_key) return Status::Acquired;
    Release();

    const std::wstring folder = LockFolder(m_error);
    if (folder.empty()) return Status::Failed;
    const std::string name = DeviceLockFileName(key);
    const std::wstring path = folder + L"\\" + Widen(name);
    const std::string shown = Narrow(path);
    for (int round = 0; round < ACQUIRE_ROUNDS; ++round) {
        if (round > 0) Sleep(0);
        // Only a file of its own will do: what else lies at the name (a folder, a link, a
        // file with other names) is left as it is.
        if (LookAt(path) == AtName::SomethingElse) {
            m_error = "cannot lock " + shown + ": not a file of its own";
            return Status::Failed;
        }
        // Held open with its writing shared with nobody: a second taker's open fails with a
        // sharing violation, from this process too. The system closes it, and so removes
        // it, when the holder ends, however it ends. Readers may look at who holds it; nobody
        // may rename or remove it meanwhile. A link is opened as itself, never followed.
        HANDLE file = CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
            OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE,
            nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                ReadHolder(path, m_holder);
                return Status::Held;
            }
            if (error != ERROR_ACCESS_DENIED) {
                m_error = "cannot lock " + shown + ": " + ErrorText(error);
                return Status::Failed;
            }
            // Another user's lock this one may not open, or one on its way out (its holder
            // let go while someone still looked at it): tried again while it is so.
            if (ReadHolder(path, m_holder) == HolderRead::Read) return Status::Held;
            continue;
        }
        // The name may have changed hands since it was looked at: made into a link or given
        // another name. Closing removes only this name of it.
        if (!IsLockFile(file)) {
            CloseHandle(file);
            m_error = "cannot lock " + shown + ": not a file of its own";
            return Status::Failed;
        }
        const std::string self = std::to_string(GetCurrentProcessId()) + " " + ThisProgram();
        DWORD written = 0;
        (void)SetEndOfFile(file);
        (void)WriteFile(file, self.data(), static_cast<DWORD>(self.size()), &written, nullptr);
        m_handle = file;
        m_key = key;
        m_directory = Narrow(folder);
        m_file = name;
        return Status::Acquired;
    }
    // Still refused: another user's lock whose holder cannot be read is held all the same;
    // a folder this user may make nothing in is no place for a lock.
    DeviceLockHolder unknown;
    if (ReadHolder(path, unknown) == HolderRead::Unreadable) return Status::Held;
    m_error = "cannot lock " + shown + ": access denied";
    return Status::Failed;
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
