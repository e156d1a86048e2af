#include "platform/win32/UserSecurity.h"

// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct ThisUser {
    std::vector<BYTE> user;
    std::vector<BYTE> owner;  // what the process makes belongs to this
};

std::vector<BYTE> TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

const ThisUser& TheUser() {
    static const ThisUser user = [] {
        ThisUser u;
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            u.user = TokenSid(token, TokenUser);
            u.owner = TokenSid(token, TokenOwner);
            CloseHandle(token);
        }
        return u;
    }();
    return user;
}

bool SameSid(PSID sid, const std::vector<BYTE>& other) {
    return !other.empty() && IsValidSid(sid) && GetLengthSid(sid) == other.size() &&
           EqualSid(sid, const_cast<BYTE*>(other.data()));
}

}  // namespace

bool OwnedByThisUser(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool own = SameSid(owner, TheUser().user) || SameSid(owner, TheUser().owner);
    LocalFree(descriptor);
    return own;
}

namespace {

// Rights with which one may replace a folder or change it: give it away, change who may
// use it, remove it, remove what is in it.
constexpr ACCESS_MASK CHANGING_RIGHTS = WRITE_DAC | WRITE_OWNER | DELETE | FILE_DELETE_CHILD;

// The administrators and the system's own account.
bool IsAdministration(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
}

// What one entry gives others than the administrators that they must not have.
std::string EntryFault(const ACE_HEADER& header, bool lockFolder) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE) return {};  // takes rights away only
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
        return "its access list holds entries of an unexpected kind";
    }
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    PSID sid = const_cast<DWORD*>(&allowed.SidStart);
    if (IsAdministration(sid)) return {};
    ACCESS_MASK rights = allowed.Mask;
    GENERIC_MAPPING fileRights = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                  FILE_ALL_ACCESS};
    MapGenericMask(&rights, &fileRights);
    const bool here = (header.AceFlags & INHERIT_ONLY_ACE) == 0;
    // What the files made in the lock folder get, their makers' (OWNER RIGHTS) included.
    const bool files = lockFolder && (header.AceFlags & OBJECT_INHERIT_ACE) != 0;
    if (here && (rights & CHANGING_RIGHTS) != 0) {
        return "others than the administrators may change or remove it";
    }
    if (here && lockFolder && (rights & FILE_ADD_SUBDIRECTORY) != 0) {
        return "others than the administrators may make folders in it";
    }
    if (files && (rights & (WRITE_DAC | WRITE_OWNER | DELETE)) != 0) {
        return "others than the administrators may change or remove the files in it";
    }
    return {};
}

}  // namespace

std::string SharedFolderAccessFault(PSID owner, PACL dacl, bool lockFolder) {
    if (owner == nullptr || !IsValidSid(owner) || !IsAdministration(owner)) {
        return "it does not belong to the administrators";
    }
    ACL_SIZE_INFORMATION size{};
    if (dacl == nullptr || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
        return "everyone may change it";
    }
    bool ownersLimited = false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return "its access list cannot be read";
        const auto& header = *static_cast<const ACE_HEADER*>(entry);
        if (std::string fault = EntryFault(header, lockFolder); !fault.empty()) return fault;
        if (header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            (header.AceFlags & OBJECT_INHERIT_ACE) != 0 &&
            IsWellKnownSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart,
                           WinCreatorOwnerRightsSid)) {
            ownersLimited = true;
        }
    }
    // Without an OWNER RIGHTS entry, whoever makes a file there may change who else may use it.
    if (lockFolder && !ownersLimited) {
        return "the makers of files in it may change who else may use them";
    }
    return {};
}

PrivateSecurity::PrivateSecurity(Kind kind) {
    LPWSTR user = nullptr;
    if (TheUser().user.empty() ||
        !ConvertSidToStringSidW(const_cast<BYTE*>(TheUser().user.data()), &user)) {
        return;
    }
    // Protected (P): nothing inherited; one entry: full access (FA) for the user, passed on
    // to files (OI) and folders (CI) in a folder.
    const std::wstring text =
        std::wstring(kind == Kind::Folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + user + L")";
    LocalFree(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
        m_attributes.lpSecurityDescriptor = descriptor;
    }
}

PrivateSecurity::~PrivateSecurity() { LocalFree(m_attributes.lpSecurityDescriptor); }

}  // namespace orvane
