// The files the tool reads and writes, on Windows: named pipes, devices, directories, links
// and files with other names or owners.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/WideText.h"
#include "tests/cli/CliFilesTest.h"
#include "tests/support/win32/FileOwners.h"

namespace orvane::test {
namespace {

// A named pipe with two instances waiting for a client each, for the tool's two runs.
class NamedPipe {
public:
    explicit NamedPipe(const std::string& name) : m_path("\\\\.\\pipe\\" + name) {
        for (HANDLE& h : m_instances) {
            h = CreateNamedPipeW(Widen(m_path).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                 PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        }
    }
    ~NamedPipe() {
        for (HANDLE h : m_instances) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool Made() const {
        for (HANDLE h : m_instances) {
            if (h == INVALID_HANDLE_VALUE) return false;
        }
        return true;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    HANDLE m_instances[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

// Only a regular file is an image: a named pipe, a device and a directory are refused at
// once, by image and update alike, and nothing is sent.
TEST_F(CliFilesTest, AnImageThatIsNoRegularFileIsRefusedAtOnce) {
    const NamedPipe pipe("orvane12-image-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(pipe.Made());
    const std::string notAFile =
        " is not a regular file (a pipe, a socket or a device); a firmware image is read only "
        "from a file.";
    const struct {
        const char* name;
        std::string path;
        std::string error;
    } cases[] = {
        {"pipe", pipe.Path(), pipe.Path() + notAFile},
        {"device", "NUL", "NUL" + notAFile},
        {"directory", m_dir.string(),
         m_dir.string() + " is a directory, not a firmware image file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectImageRefused(RunCli("--json image " + c.path),
                           RunCli("--simulate --verbose --json update --image " + c.path), c.error);
    }
}

// A trace goes only into a file the tool may take: never through a symbolic link, never
// into a pipe, a device, a directory, another user's file or a file with other names;
// nothing is emptied, and the tool says so and ends with 2.
TEST_F(CliFilesTest, ATraceIsRefusedAnythingButAFileOfItsOwn) {
    const std::string precious = Path("precious.txt");
    const std::string keep = "the user's own words\n";
    Put(precious, keep);
    std::filesystem::create_directory(Path("dir.pcapng"));
    std::filesystem::create_hard_link(precious, Path("second-name.pcapng"));
    const NamedPipe pipe("orvane12-trace-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(pipe.Made());
    struct Case {
        std::string path;
        std::string why;
    };
    std::vector<Case> cases = {
        {pipe.Path(), "not a regular file"},
        {"NUL", "not a regular file"},
        {Path("dir.pcapng"), "a directory"},
        {Path("second-name.pcapng"),
         "a file with other names (hard links), which is never overwritten"},
    };
    // Links: the system's, or under Wine the host's, which Wine follows even where it is
    // asked not to; one that leads nowhere must not make a file where it leads either.
    const std::string linked = Path("linked.txt");  // of one name: only the link keeps it
    Put(linked, keep);
    const std::string gone = Path("gone.txt");
    Put(gone, keep);
    const std::filesystem::path link = Widen(Path("link.pcapng"));
    const std::filesystem::path nowhere = Widen(Path("nowhere.pcapng"));
    const bool systemLinks =
        MakeSymbolicLink(link, Widen(linked)) && MakeSymbolicLink(nowhere, Widen(gone));
    const bool hostLinks = !systemLinks && MakeHostSymbolicLink(link, Widen(linked)) &&
                           MakeHostSymbolicLink(nowhere, Widen(gone));
    const bool links = systemLinks || hostLinks;
    std::filesystem::remove(gone);
    if (links) {
        cases.push_back({Path("link.pcapng"), "a symbolic link, which is never followed"});
        cases.push_back({Path("nowhere.pcapng"), "a symbolic link, which is never followed"});
    } else if (UnderWine()) {
        ADD_FAILURE() << "no symbolic link could be made under Wine";
    }
    // Where files can be given away.
    Put(Path("theirs.pcapng"), keep);
    const bool theirs = GiveToSystem(Widen(Path("theirs.pcapng")));
    if (theirs) {
        cases.push_back(
            {Path("theirs.pcapng"), "a file of another user, which is never overwritten"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectTraceRefused(RunCli("--simulate --trace " + c.path + " versions"), c.path, c.why);
    }
    EXPECT_EQ(Content(precious), keep);
    EXPECT_EQ(Content(linked), keep);
    EXPECT_FALSE(std::filesystem::exists(gone)) << "made through the link that led nowhere";
    if (hostLinks) {
        EXPECT_TRUE(RemoveHostSymbolicLinks({nowhere, link}));
    }
    if (theirs) {
        EXPECT_EQ(Content(Path("theirs.pcapng")), keep);
    }
}

// Whether this system keeps the access list a new file is given (Wine 8 makes its own of
// the folder's and the user's instead).
bool KeepsAccessLists(const std::string& path) {
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                              &given, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, given, FALSE};
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE | READ_CONTROL, 0, &attributes,
                              CREATE_NEW, 0, nullptr);
    LocalFree(given);
    if (file == INVALID_HANDLE_VALUE) return false;
    PSECURITY_DESCRIPTOR kept = nullptr;
    PACL acl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool keeps = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &acl, nullptr, &kept) == ERROR_SUCCESS &&
                       GetSecurityDescriptorControl(kept, &control, &revision) &&
                       (control & SE_DACL_PROTECTED) != 0 && acl != nullptr && acl->AceCount == 1;
    LocalFree(kept);
    CloseHandle(file);
    return keeps;
}

// A new trace is for this user alone: its access list allows this user and nobody else, and
// inherits nothing from its folder.
TEST_F(CliFilesTest, ANewTraceIsForThisUserAlone) {
    if (!KeepsAccessLists(Path("probe.txt"))) {
        GTEST_SKIP() << "this system does not keep the access lists files are given";
    }
    const std::string fresh = Path("fresh.pcapng");
    const CliRun run = RunCli("--simulate --trace " + fresh + " versions");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(Widen(fresh).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "inherits nothing";
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart),
                         reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
    LocalFree(descriptor);
}

}  // namespace
}  // namespace orvane::test
