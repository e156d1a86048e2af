#pragma once
// Who owns what, and things made for this user alone: what the file rules on Windows stand on.
#include <windows.h>

namespace orvane {

// Whether the open object (opened with READ_CONTROL) belongs to this process's user: its
// owner is the user, or the owner the process gives what it makes (the Administrators group
// when it runs elevated).
bool OwnedByThisUser(HANDLE object);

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
