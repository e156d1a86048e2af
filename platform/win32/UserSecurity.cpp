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
