#pragma once
// Who owns what, and things made for this user alone: what the file rules on Windows stand on.
#include <windows.h>

#include <string>

namespace orvane {

// Whether the open object (opened with READ_CONTROL) belongs to this process's user: its
// owner is the user, or the owner the process gives what it makes (the Administrators group
// when it runs elevated).
bool OwnedByThisUser(HANDLE object);

// Why a folder with this owner and access list is not one that only the administrators may
// change: owned by the administrators (or the system), and nobody else may remove it, rename
// it, empty it or change who may use it; empty when it is so. Where lockFolder (the folder
// in which every user's programs keep the speakerphones' lock files, as the installer makes
// it), others may make files in it but no folders, and the files' makers may neither remove
// them nor change who may use them (an OWNER RIGHTS entry takes that right from an owner).
std::string SharedFolderAccessFault(PSID owner, PACL dacl, bool lockFolder);

// Security attributes that make a new file or folder this user's alone: an access list
// that allows the user and nobody else, and inherits nothing. Where they cannot be made,
// Get() is null and what is made inherits its folder's access list. A folder's entry is
// inherited by what is made in it.
class PrivateSecurity {
public:
    enum class Kind { File, Folder };
    explicit PrivateSecurity(Kind kind);
    ~PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    SECURITY_ATTRIBUTES* Get() {
        return m_attributes.lpSecurityDescriptor ? &m_attributes : nullptr;
    }

private:
    SECURITY_ATTRIBUTES m_attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace orvane
