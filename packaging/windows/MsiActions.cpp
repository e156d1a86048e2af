// The Windows Installer package's custom actions (orvane12-msi-actions.dll, kept in the
// package's Binary table, never installed): the folder in which every user's programs take
// the speakerphones' locks, %ProgramData%\ORVANE-12 FW-Updater\locks, made with the access
// list of lock-folder.sddl as the NSIS installer makes it, and removed on uninstall. The
// package cannot say that access list itself (wixl writes no LockPermissions tables).
// Both run deferred and without impersonation (as the system, on Windows); their
// CustomActionData is the folder for programs' data (%ProgramData%).
#include <windows.h>
// After windows.h.
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <string>

#include "LockFolderSddl.h"

namespace {

constexpr const wchar_t* PRODUCT_FOLDER = L"ORVANE-12 FW-Updater";
constexpr const wchar_t* LOCK_FOLDER = L"locks";

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
    wchar_t none[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return {};
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
    value.resize(size);
    return value;
}

// A line in the installation's log (msiexec /l*v).
void Log(MSIHANDLE install, const std::wstring& line) {
    MSIHANDLE record = MsiCreateRecord(0);
    if (record == 0) return;
    const std::wstring text = L"ORVANE-12 FW-Updater: " + line;
    MsiRecordSetStringW(record, 0, text.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

std::wstring ErrorText(DWORD error) { return L"Windows error " + std::to_wstring(error); }

// Whatever stands at path and is not a real folder goes: a link (a symbolic link or a
// junction, which a user could have put there before the installation) as the link itself,
// never followed; a file as a file. True when nothing but a folder or nothing is left.
bool RemoveUnlessFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return folder ? RemoveDirectoryW(path.c_str()) != FALSE
                      : DeleteFileW(path.c_str()) != FALSE;
    }
    if (folder) return true;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
}

// Removes every file and link in folder (lock files left over, or put there by someone),
// never following a link and leaving real folders. False when something stays.
bool EmptyOfFiles(MSIHANDLE install, const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool emptied = true;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (!RemoveUnlessFolder(path)) {
            Log(install, L"cannot remove " + path + L": " + ErrorText(GetLastError()));
            emptied = false;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return emptied;
}

struct Folders {
    std::wstring product;  // %ProgramData%\ORVANE-12 FW-Updater
    std::wstring locks;    // and its locks
};

// The two folders under the folder for programs' data that the custom action was given;
// false when it was given none (or not an absolute path).
bool FoldersOf(MSIHANDLE install, Folders& folders) {
    std::wstring data = Property(install, L"CustomActionData");
    while (!data.empty() && data.back() == L'\\') data.pop_back();
    if (data.size() < 3 || data[1] != L':' || data[2] != L'\\') {
        Log(install, L"no folder for programs' data was given (\"" + data + L"\")");
        return false;
    }
    folders.product = data + L"\\" + PRODUCT_FOLDER;
    folders.locks = folders.product + L"\\" + LOCK_FOLDER;
    return true;
}

// The folder at path, opened without following a link, for its owner and access list to be
// set through the handle: what a user puts at its place meanwhile is never given them.
// Null where it is no real folder.
HANDLE OpenRealFolder(const std::wstring& path) {
    HANDLE folder =
        CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(folder);
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return folder;
}

// Makes the folder at path (a link or a file at its place goes first) and gives it the owner
// and the access list of descriptor. Empty, or why not.
std::wstring MakeFolder(const std::wstring& path, PSECURITY_DESCRIPTOR descriptor) {
    if (!RemoveUnlessFolder(path)) {
        return L"cannot remove what stands at " + path + L": " + ErrorText(GetLastError());
    }
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return L"cannot make " + path + L": " + ErrorText(GetLastError());
    }
    HANDLE folder = OpenRealFolder(path);
    if (folder == nullptr) return L"cannot open " + path + L": " + ErrorText(GetLastError());
    // Set on this folder alone, as it is (its entries protected from %ProgramData%'s): no
    // walk through what is in it, which a user may have made.
    const bool set =
        SetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                descriptor) != FALSE;
    const DWORD error = set ? ERROR_SUCCESS : GetLastError();
    CloseHandle(folder);
    if (error != ERROR_SUCCESS) {
        return L"the access list of " + path + L" cannot be set: " + ErrorText(error);
    }
    return {};
}

}  // namespace

// Makes the lock folder and its parent the installer's own: links and files at their places
// go, the folders are made (the parent first, so that nothing is made through a link), given
// the owner and access list of lock-folder.sddl, and emptied of files. Fails the
// installation where the folders cannot be made so.
extern "C" __declspec(dllexport) UINT __stdcall MakeLockFolder(MSIHANDLE install) {
    Folders folders;
    if (!FoldersOf(install, folders)) return ERROR_INSTALL_FAILURE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            ORVANE12_LOCK_FOLDER_SDDL, SDDL_REVISION_1, &descriptor, nullptr)) {
        Log(install, L"the lock folder's access list cannot be made: " + ErrorText(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring fault = MakeFolder(folders.product, descriptor);
    if (fault.empty()) fault = MakeFolder(folders.locks, descriptor);
    LocalFree(descriptor);
    if (!fault.empty()) {
        Log(install, fault);
        return ERROR_INSTALL_FAILURE;
    }
    EmptyOfFiles(install, folders.locks);
    EmptyOfFiles(install, folders.product);
    Log(install, L"made " + folders.locks + L" with its access list");
    return ERROR_SUCCESS;
}

// Removes the lock folder and its parent with the lock files in them (the parent first where
// it is a link, so that nothing is removed through it). What cannot go (a lock file that a
// running program holds) is logged; the uninstallation goes on.
extern "C" __declspec(dllexport) UINT __stdcall RemoveLockFolder(MSIHANDLE install) {
    Folders folders;
    if (!FoldersOf(install, folders)) return ERROR_SUCCESS;
    if (!RemoveUnlessFolder(folders.product)) {
        Log(install, L"cannot remove " + folders.product + L": " + ErrorText(GetLastError()));
        return ERROR_SUCCESS;
    }
    for (const std::wstring& path : {folders.locks, folders.product}) {
        if (!RemoveUnlessFolder(path)) {
            Log(install, L"cannot remove " + path + L": " + ErrorText(GetLastError()));
            continue;
        }
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        EmptyOfFiles(install, path);
        if (!RemoveDirectoryW(path.c_str())) {
            Log(install, L"cannot remove " + path + L": " + ErrorText(GetLastError()));
        }
    }
    return ERROR_SUCCESS;
}
