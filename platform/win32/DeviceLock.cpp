#include "platform/DeviceLock.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/PrintableText.h"
#include "platform/win32/UserSecurity.h"
#include "platform/win32/WideText.h"

namespace orvane {
namespace {

// Under the machine's folder for programs' data (the installer makes it for every user's
// programs), else the user's own.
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

// The file or folder at path, opened for access only to look at it, never followed, and
// in nobody's way.
HANDLE OpenToLookAt(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the folder at path belongs to this user.
bool OwnFolder(const std::wstring& path) {
    HANDLE folder = OpenToLookAt(path, READ_CONTROL);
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

// Why the folder at path is not as the installer makes it (SharedFolderAccessFault); empty
// when it is.
std::string MachineFolderFault(const std::wstring& path, bool lockFolder) {
    switch (StateOf(path)) {
        case FolderState::Folder:
            break;
        case FolderState::Link:
            return "it is a link";
        case FolderState::Missing:
            return "it is missing";
        case FolderState::NotAFolder:
            return "it is not a folder";
    }
    HANDLE folder = OpenToLookAt(path, READ_CONTROL);
    if (folder == INVALID_HANDLE_VALUE) return "its access list cannot be read";
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(folder, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(folder);
    if (read != ERROR_SUCCESS) return "its access list cannot be read";
    std::string fault = SharedFolderAccessFault(owner, dacl, lockFolder);
    LocalFree(descriptor);
    return fault;
}

// Where the lock files are.
struct LockPlace {
    std::wstring folder;  // empty: none can be used (see the error)
    bool shared = false;  // the folder of every user's programs
    std::string limit;    // what a lock there does not hold off
};

// The machine's folder, which the installer makes for every user's programs: used where it
// is as the installer makes it, refused where it is not. Where there is none (no
// installer), the user's own stands in, and says that only this user's programs meet there.
LockPlace MachinePlace(std::string& error) {
    const std::wstring root = EnvironmentValue(L"ProgramData");
    const std::wstring parent = root + L"\\" + LOCK_FOLDER_PARENT;
    const std::wstring folder = parent + L"\\" + LOCK_FOLDER;
    const bool installed = IsAbsolute(root) && StateOf(parent) != FolderState::Missing;
    if (installed) {
        for (const auto& [path, lockFolder] : {std::pair{parent, false}, std::pair{folder, true}}) {
            if (const std::string fault = MachineFolderFault(path, lockFolder); !fault.empty()) {
                error = "the folder of the speakerphones' locks, " + Narrow(path) +
                        ", is not as the installer makes it (" + fault +
                        "); installing ORVANE-12 FW-Updater again makes it anew";
                return {};
            }
        }
        return {folder, true, {}};
    }
    const std::wstring own = EnvironmentValue(L"LOCALAPPDATA");
    const std::wstring ownParent = own + L"\\" + LOCK_FOLDER_PARENT;
    LockPlace place;
    if (!IsAbsolute(own) || StateOf(own) != FolderState::Folder) {
        error = "this user has no folder of its own (%LOCALAPPDATA%)";
    } else if (!PrivateFolder(ownParent, error).empty()) {
        place.folder = PrivateFolder(ownParent + L"\\" + LOCK_FOLDER, error);
    }
    if (place.folder.empty()) {
        error = "no folder for the speakerphones' locks: " + Narrow(folder) +
                " is missing (the installer makes it), and " + error;
        return {};
    }
    place.limit =
        "Only this user's programs are held off the speakerphone: the folder in which "
        "every user's programs meet, " +
        Narrow(folder) + ", is missing (the installer makes it).";
    return place;
}

// The folder in use: the one set, else the environment's where it is this user's own, else
// the machine's (shared by every user), else (no installer) this user's.
LockPlace LockFolder(std::string& error) {
    std::string location;
    {
        std::lock_guard lock(g_locationLock);
        location = g_location;
    }
    if (!location.empty()) return {PrivateFolder(Widen(location), error)};
    if (const std::wstring named = EnvironmentValue(L"ORVANE12_LOCK_DIR"); !named.empty()) {
        std::string ignored;
        if (std::wstring folder = PrivateFolder(named, ignored); !folder.empty()) return {folder};
    }
    return MachinePlace(error);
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
    HANDLE file = OpenToLookAt(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? AtName::Nothing : AtName::Unknown;
    }
    const bool lockFile = IsLockFile(file);
    CloseHandle(file);
    return lockFile ? AtName::LockFile : AtName::SomethingElse;
}

// Who holds the lock, as its holder wrote; nothing where that cannot be read.
void ReadHolder(const std::wstring& path, DeviceLockHolder& holder) {
    holder = {};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char text[HOLDER_TEXT_LIMIT];
    DWORD got = 0;
    const bool read = IsLockFile(file) && ReadFile(file, text, sizeof text, &got, nullptr);
    CloseHandle(file);
    if (!read) return;
    const std::string line(text, got);
    const size_t space = line.find(' ');
    const long long pid = std::strtoll(line.c_str(), nullptr, 10);
    holder.pid = pid > 0 ? pid : 0;
    if (space != std::string::npos) {
        // Another user's program writes it: only printable text is taken.
        holder.program = PrintableText(std::string_view(line).substr(space + 1));
    }
}

}  // namespace

DeviceLock::~DeviceLock() { Release(); }

void DeviceLock::SetLocation(const std::string& directory) {
    std::lock_guard lock(g_locationLock);
    g_location = directory;
}

std::string DeviceLock::Directory(std::string& error) { return Narrow(LockFolder(error).folder); }

DeviceLock::Status DeviceLock::TryAcquire(const std::string& key, int /*node*/) {
    m_holder = {};
    m_error.clear();
    if (IsHeld() && key == m_key) return Status::Acquired;
    Release();
    m_limit.clear();

    const LockPlace place = LockFolder(m_error);
    if (place.folder.empty()) return Status::Failed;
    const std::string name = DeviceLockFileName(key);
    const std::wstring path = place.folder + L"\\" + Widen(name);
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
        // sharing violation, from this process too. The system closes it when the holder
        // ends, however it ends; in a folder of this user's own that removes it, while in the
        // machine's folder nobody but the administrators may remove a file. Readers may look
        // at who holds it; nobody may rename or remove it meanwhile. A link is opened as
        // itself, never followed.
        const DWORD remove = place.shared ? 0 : DELETE;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | remove,
                                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                                      (place.shared ? 0 : FILE_FLAG_DELETE_ON_CLOSE),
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
            // One on its way out (its holder let go while someone still looked at it):
            // tried again while it is so.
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
        m_limit = place.limit;
        m_key = key;
        m_directory = Narrow(place.folder);
        m_file = name;
        return Status::Acquired;
    }
    // Still refused: a file this user may not open (nobody's lock file is so), or a folder
    // this user may make nothing in, is no place for a lock.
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
