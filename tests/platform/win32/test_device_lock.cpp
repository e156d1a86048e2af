// One program at a time per speakerphone, on Windows: the lock file held open without its
// writing shared, in a folder of the test's own.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The access list the installer gives the lock folder (packaging/windows/lock-folder.sddl).
#include "LockFolderSddl.h"
#include "platform/DeviceLock.h"
#include "platform/win32/UserSecurity.h"
#include "platform/win32/WideText.h"
#include "tests/platform/DeviceLockTest.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/win32/ChildProcess.h"
#include "tests/support/win32/FileOwners.h"

namespace orvane::test {
namespace {

std::string Content(const std::filesystem::path& path) {
    std::stringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

// Sets an environment variable for as long as it lives, then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : m_name(name) {
        wchar_t old[MAX_PATH + 1];
        const DWORD length = GetEnvironmentVariableW(name, old, MAX_PATH + 1);
        m_had = length > 0 && length <= MAX_PATH;
        if (m_had) m_old.assign(old, length);
        SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, m_had ? m_old.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    bool m_had = false;
    std::wstring m_old;
};

}  // namespace

void DeviceLockTest::SetUp() {
    m_dir = std::filesystem::temp_directory_path() /
            ("orvane12-lock-test-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    DeviceLock::SetLocation(Dir());
}

void DeviceLockTest::TearDown() {
    DeviceLock::SetLocation({});
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string DeviceLockTest::Dir() const { return Narrow(m_dir.wstring()); }

std::vector<std::string> DeviceLockTest::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        names.push_back(Narrow(entry.path().filename().wstring()));
    }
    return names;
}

namespace {

TEST_F(DeviceLockTest, SecondTakerIsRefusedAndToldWhoHoldsItUntilTheFirstLetsGo) {
    const std::string key = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
    DeviceLock first;
    DeviceLock second;
    ASSERT_EQ(first.TryAcquire(key), DeviceLock::Status::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(first.Key(), key);
    EXPECT_EQ(second.TryAcquire(key), DeviceLock::Status::Held);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.Holder().pid, static_cast<int64_t>(GetCurrentProcessId()));
    EXPECT_EQ(second.Holder().program, ORVANE12_TEST_PROGRAM);
    EXPECT_EQ(second.Holder().Describe(), std::string(ORVANE12_TEST_PROGRAM) + ", PID " +
                                              std::to_string(GetCurrentProcessId()));
    // Taking it again for the same key is harmless.
    EXPECT_EQ(first.TryAcquire(key), DeviceLock::Status::Acquired);

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.TryAcquire(key), DeviceLock::Status::Acquired);
    EXPECT_EQ(first.TryAcquire(key), DeviceLock::Status::Held);
}

// Keys that a careless file name would fold together stay apart.
TEST_F(DeviceLockTest, EveryKeyIsALockOfItsOwn) {
    const std::string longPrefix(300, 'p');
    const std::vector<std::string> keys = {"usb-1",
                                           "usb-2",
                                           "a/b",
                                           "a\\b",
                                           "a%2Fb",
                                           "a_b",
                                           "node:\\\\?\\hid#vid_4f52&pid_0c12#7&1&0&0000#{x}",
                                           "..\\x",
                                           ".x",
                                           "x.",
                                           "con",
                                           longPrefix + "1",
                                           longPrefix + "2",
                                           "scope/usb-1"};
    std::vector<DeviceLock> locks(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(locks[i].TryAcquire(keys[i]), DeviceLock::Status::Acquired) << locks[i].Error();
    }
    // Nothing went outside the folder, and every file name is short enough.
    EXPECT_EQ(Files().size(), keys.size());
    for (const std::string& name : Files()) EXPECT_LE(name.size(), 255u) << name;
    DeviceLock another;
    EXPECT_EQ(another.TryAcquire(longPrefix + "1"), DeviceLock::Status::Held);
}

// A holder that is killed leaves no stale lock: the system closes its file, and so
// removes it.
TEST_F(DeviceLockTest, KilledHolderLeavesNoStaleLock) {
    const std::string command =
        std::string("\"") + ORVANE12_LOCK_HOLDER_PATH + "\" \"" + Dir() + "\" usb-1";
    ChildProcess holder(Widen(command));
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(WaitUntil([&] { return !holder.Out().empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(holder.Out(), "acquired");

    DeviceLock lock;
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Held);
    EXPECT_EQ(lock.Holder().program, "orvane12-test-lock-holder.exe");
    EXPECT_GT(lock.Holder().pid, 0);
    EXPECT_NE(lock.Holder().pid, static_cast<int64_t>(GetCurrentProcessId()));
    ASSERT_TRUE(holder.Kill());
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
    EXPECT_EQ(Files(), std::vector<std::string>{"orvane12-usb-1.lock"});
}

// What is already at a lock file's name is never followed or changed: a folder, a file with
// another name, a link (where the system makes one) are refused as they are. A file of its
// own left there (the power went while it was held) is taken, and goes with its holder.
TEST_F(DeviceLockTest, WhatLiesAtTheNameIsNeitherFollowedNorChanged) {
    const std::filesystem::path target = m_dir.wstring() + L"-target";
    std::ofstream(target, std::ios::binary) << "precious";
    std::filesystem::create_directory(m_dir / "orvane12-usb-folder.lock");
    std::filesystem::create_hard_link(target, m_dir / "orvane12-usb-second-name.lock");
    std::ofstream(m_dir / "orvane12-usb-file.lock", std::ios::binary) << "12 left behind";
    std::vector<std::string> refused = {"usb-folder", "usb-second-name"};
    if (MakeSymbolicLink(m_dir / "orvane12-usb-link.lock", target, 0)) {
        refused.emplace_back("usb-link");
    }

    DeviceLock lock;
    for (const std::string& key : refused) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lock.TryAcquire(key), DeviceLock::Status::Failed);
        EXPECT_NE(lock.Error().find("not a file of its own"), std::string::npos) << lock.Error();
        EXPECT_TRUE(std::filesystem::exists(m_dir / ("orvane12-" + key + ".lock")));
    }
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "orvane12-usb-folder.lock"));
    EXPECT_EQ(Content(target), "precious");
    EXPECT_EQ(Content(m_dir / "orvane12-usb-second-name.lock"), "precious");

    ASSERT_EQ(lock.TryAcquire("usb-file"), DeviceLock::Status::Acquired);
    DeviceLock other;
    EXPECT_EQ(other.TryAcquire("usb-file"), DeviceLock::Status::Held);
    EXPECT_EQ(other.Holder().pid, static_cast<int64_t>(GetCurrentProcessId()));
    lock.Release();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "orvane12-usb-file.lock"));
    std::filesystem::remove(target);
}

// Only a folder of this user's own is taken, a missing one is made; a link, a file, another
// user's folder or a relative path is not.
TEST_F(DeviceLockTest, LocationMustBeThisUsersOwn) {
    std::string error;
    EXPECT_EQ(DeviceLock::Directory(error), Dir());

    const std::string made = Dir() + "\\made";
    DeviceLock::SetLocation(made);
    EXPECT_EQ(DeviceLock::Directory(error), made);
    EXPECT_TRUE(std::filesystem::is_directory(Widen(made)));

    std::ofstream(m_dir / "file") << "a file";
    DeviceLock::SetLocation(Dir() + "\\file");
    EXPECT_EQ(DeviceLock::Directory(error), "");
    EXPECT_NE(error.find("file"), std::string::npos) << error;
    DeviceLock lock;
    EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Failed);
    EXPECT_FALSE(lock.Error().empty());

    DeviceLock::SetLocation("relative\\dir");
    EXPECT_EQ(DeviceLock::Directory(error), "");
    EXPECT_NE(error.find("not an absolute path"), std::string::npos) << error;

    // Where the system makes links and gives folders away (not under Wine).
    if (MakeSymbolicLink(m_dir / "linked", Widen(made), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        DeviceLock::SetLocation(Dir() + "\\linked");
        EXPECT_EQ(DeviceLock::Directory(error), "");
    }
    std::filesystem::create_directory(m_dir / "theirs");
    if (GiveToSystem(m_dir / "theirs")) {
        DeviceLock::SetLocation(Dir() + "\\theirs");
        EXPECT_EQ(DeviceLock::Directory(error), "");
        EXPECT_NE(error.find("not this user's own"), std::string::npos) << error;
    }
}

// Sets ProgramData and LOCALAPPDATA to folders of the test's own for as long as it lives,
// with no location set, as a program finds them.
class MachineAndUser {
public:
    explicit MachineAndUser(const std::filesystem::path& dir)
        : m_machine(Made(dir / "ProgramData")),
          m_user(Made(dir / "Local")),
          m_programData(L"ProgramData", m_machine),
          m_localAppData(L"LOCALAPPDATA", m_user),
          m_named(L"ORVANE12_LOCK_DIR", L"") {
        DeviceLock::SetLocation({});
    }
    // The installer's folders, and the user's own.
    std::wstring Parent() const { return m_machine + L"\\ORVANE-12 FW-Updater"; }
    std::wstring Shared() const { return Parent() + L"\\locks"; }
    std::wstring Own() const { return m_user + L"\\ORVANE-12 FW-Updater\\locks"; }

private:
    static std::wstring Made(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder.wstring();
    }

    std::wstring m_machine;
    std::wstring m_user;
    ScopedVariable m_programData;
    ScopedVariable m_localAppData;
    ScopedVariable m_named;
};

// A folder made with the access list sddl (owner included); false where it is not made.
bool MakeFolder(const std::wstring& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made;
}

// Without a location set: ORVANE12_LOCK_DIR where it names a folder of this user's own, else
// the folder the installer makes for every user's programs; where there is none (no
// installer), the user's own, and the lock says that only this user's programs are held off.
TEST_F(DeviceLockTest, WithoutALocationTheEnvironmentThenTheInstalledFolderThenTheUsersOwn) {
    const MachineAndUser places(m_dir);
    const std::wstring named = m_dir.wstring() + L"\\named";
    std::string error;
    {
        const ScopedVariable variable(L"ORVANE12_LOCK_DIR", named);
        EXPECT_EQ(DeviceLock::Directory(error), Narrow(named));
    }
    {
        const ScopedVariable variable(L"ORVANE12_LOCK_DIR", L"relative");
        EXPECT_EQ(DeviceLock::Directory(error), Narrow(places.Own())) << error;
    }
    EXPECT_EQ(DeviceLock::Directory(error), Narrow(places.Own())) << error;
    DeviceLock lock;
    ASSERT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired) << lock.Error();
    EXPECT_TRUE(std::filesystem::exists(places.Own() + L"\\orvane12-usb-1.lock"));
    EXPECT_NE(lock.Limit().find("Only this user's programs are held off"), std::string::npos)
        << lock.Limit();
    EXPECT_NE(lock.Limit().find(Narrow(places.Shared())), std::string::npos) << lock.Limit();
    lock.Release();
    EXPECT_FALSE(std::filesystem::exists(places.Own() + L"\\orvane12-usb-1.lock"));
}

// A folder at the installer's place that is not as the installer makes it is refused,
// naming it and saying why: the lock never moves to the user's own folder then, where
// other users' programs would not see it.
TEST_F(DeviceLockTest, AFolderAtTheInstallersPlaceThatItDidNotMakeIsRefused) {
    const MachineAndUser places(m_dir);
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::wstring shown;  // the folder the error names
        const char* fault;   // why, where every system says the same
    };
    const std::vector<Case> cases = {
        {"a folder of this user's",
         [&] { return std::filesystem::create_directories(places.Shared()); }, places.Parent(),
         nullptr},
        {"a file",
         [&] {
             return static_cast<bool>(std::ofstream(std::filesystem::path(places.Parent())) << "x");
         },
         places.Parent(), "it is not a folder"},
        {"a link to this user's folder",
         [&] {
             return std::filesystem::create_directories(places.Own()) &&
                    MakeSymbolicLink(places.Parent(), places.Own(), SYMBOLIC_LINK_FLAG_DIRECTORY);
         },
         places.Parent(), "it is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(places.Parent(), ignored);
        std::filesystem::remove_all(places.Own(), ignored);
        if (!c.make()) {
            std::cout << "Not made here (Wine makes no links): " << c.what << std::endl;
            continue;
        }
        std::string error;
        EXPECT_EQ(DeviceLock::Directory(error), "");
        EXPECT_NE(error.find(Narrow(c.shown) + ", is not as the installer makes it"),
                  std::string::npos)
            << error;
        if (c.fault) {
            EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        }
        DeviceLock lock;
        EXPECT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Failed);
        EXPECT_EQ(lock.Error(), error);
        EXPECT_FALSE(std::filesystem::exists(places.Own() + L"\\orvane12-usb-1.lock"))
            << "moved to the user's own folder";
    }
}

// The folder as the installer makes it is every user's programs' place: a lock there says
// nothing of only this user, and its file stays when it is let go (only the administrators
// remove files there).
TEST_F(DeviceLockTest, TheInstallersFolderIsEveryUsersPlace) {
    const MachineAndUser places(m_dir);
    if (!MakeFolder(places.Parent(), ORVANE12_LOCK_FOLDER_SDDL) ||
        !MakeFolder(places.Shared(), ORVANE12_LOCK_FOLDER_SDDL) ||
        !std::filesystem::is_directory(places.Shared())) {
        FAIL() << "the installer's folders cannot be made";
    }
    std::string error;
    if (DeviceLock::Directory(error).empty() &&
        error.find("it does not belong to the administrators") != std::string::npos) {
        GTEST_SKIP() << "this system does not keep the owners and access lists folders are given "
                        "(Wine): "
                     << error;
    }
    EXPECT_EQ(DeviceLock::Directory(error), Narrow(places.Shared())) << error;
    DeviceLock lock;
    ASSERT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired) << lock.Error();
    EXPECT_EQ(lock.Limit(), "");
    DeviceLock other;
    EXPECT_EQ(other.TryAcquire("usb-1"), DeviceLock::Status::Held);
    lock.Release();
    EXPECT_TRUE(std::filesystem::exists(places.Shared() + L"\\orvane12-usb-1.lock"));
    EXPECT_EQ(other.TryAcquire("usb-1"), DeviceLock::Status::Acquired) << other.Error();
}

// Which owners and access lists make a folder that no user but the administrators may
// change: the installer's (lock-folder.sddl) for the folder and its parent, and nothing
// looser. Read as the program reads the folder's own.
TEST(LockFolderAccess, TheInstallersIsTakenAndEveryLooserOneRefused) {
    const std::wstring installer = ORVANE12_LOCK_FOLDER_SDDL;
    auto with = [&](const std::wstring& from, const std::wstring& to) {
        std::wstring sddl = installer;
        const size_t at = sddl.find(from);
        EXPECT_NE(at, std::wstring::npos) << Narrow(from);
        if (at != std::wstring::npos) sddl.replace(at, from.size(), to);
        return sddl;
    };
    const std::wstring users = L"(A;;0x1200ab;;;BU)";
    const std::wstring makers = L"(A;OIIO;0x12019f;;;OW)";
    const char* const changes = "others than the administrators may change or remove it";
    struct Case {
        const char* what;
        std::wstring sddl;
        const char* lockFolderFault;  // as the lock folder; nullptr: taken
        const char* parentFault;      // as its parent
    };
    const std::vector<Case> cases = {
        {"the installer's", installer, nullptr, nullptr},
        {"owned by everyone", with(L"O:BA", L"O:WD"), "it does not belong to the administrators",
         "it does not belong to the administrators"},
        {"owned by the system", with(L"O:BA", L"O:SY"), nullptr, nullptr},
        {"users may remove it", with(users, L"(A;;0x1300ab;;;BU)"), changes, changes},
        {"users may change its access list", with(users, L"(A;;0x1600ab;;;BU)"), changes, changes},
        {"users may take it", with(users, L"(A;;0x1a00ab;;;BU)"), changes, changes},
        {"users may remove what is in it", with(users, L"(A;;0x1200eb;;;BU)"), changes, changes},
        {"everyone may do anything", installer + L"(A;OICI;GA;;;WD)", changes, changes},
        {"users may make folders", with(users, L"(A;;0x1200af;;;BU)"),
         "others than the administrators may make folders in it", nullptr},
        {"the files' makers may remove them", with(makers, L"(A;OIIO;0x13019f;;;OW)"),
         "others than the administrators may change or remove the files in it", nullptr},
        {"the files' makers get everything", installer + L"(A;OIIO;GA;;;CO)",
         "others than the administrators may change or remove the files in it", nullptr},
        {"users may change the files' access lists",
         with(L"(A;OIIO;0x12019f;;;BU)", L"(A;OIIO;0x16019f;;;BU)"),
         "others than the administrators may change or remove the files in it", nullptr},
        {"no OWNER RIGHTS entry", with(makers, L""),
         "the makers of files in it may change who else may use them", nullptr},
        {"a denial takes away only", installer + L"(D;;0x4;;;WD)", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Narrow(c.sddl));
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        BOOL present = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        EXPECT_EQ(SharedFolderAccessFault(owner, present ? dacl : nullptr, true),
                  c.lockFolderFault ? c.lockFolderFault : "");
        EXPECT_EQ(SharedFolderAccessFault(owner, present ? dacl : nullptr, false),
                  c.parentFault ? c.parentFault : "");
        LocalFree(descriptor);
    }
    // No access list at all (a null one): everyone may do anything.
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"BA", &administrators));
    EXPECT_EQ(SharedFolderAccessFault(administrators, nullptr, true), "everyone may change it");
    EXPECT_EQ(SharedFolderAccessFault(administrators, nullptr, false), "everyone may change it");
    LocalFree(administrators);
}

}  // namespace
}  // namespace orvane::test
