// One program at a time per speakerphone, on Windows: the lock file held open without its
// writing shared, in a folder of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DeviceLock.h"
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

// Without a location set: ORVANE12_LOCK_DIR where it names a folder of this user's own,
// else the machine's folder for programs' data (every user's programs meet there), else the
// user's own.
TEST_F(DeviceLockTest, WithoutALocationTheEnvironmentThenTheMachinesFolderThenTheUsers) {
    DeviceLock::SetLocation({});
    const std::wstring machine = m_dir.wstring() + L"\\ProgramData";
    const std::wstring user = m_dir.wstring() + L"\\Local";
    std::filesystem::create_directory(machine);
    std::filesystem::create_directory(user);
    const ScopedVariable programData(L"ProgramData", machine);
    const ScopedVariable localAppData(L"LOCALAPPDATA", user);
    const std::wstring named = m_dir.wstring() + L"\\named";
    std::string error;
    {
        const ScopedVariable variable(L"ORVANE12_LOCK_DIR", named);
        EXPECT_EQ(DeviceLock::Directory(error), Narrow(named));
    }
    {
        const ScopedVariable variable(L"ORVANE12_LOCK_DIR", L"relative");
        EXPECT_EQ(DeviceLock::Directory(error), Narrow(machine) + "\\ORVANE-12 FW-Updater\\locks");
    }
    const ScopedVariable unset(L"ORVANE12_LOCK_DIR", L"");
    EXPECT_EQ(DeviceLock::Directory(error), Narrow(machine) + "\\ORVANE-12 FW-Updater\\locks");
    EXPECT_TRUE(std::filesystem::is_directory(machine + L"\\ORVANE-12 FW-Updater\\locks"));
    DeviceLock lock;
    ASSERT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
    EXPECT_TRUE(
        std::filesystem::exists(machine + L"\\ORVANE-12 FW-Updater\\locks\\orvane12-usb-1.lock"));
    lock.Release();

    // No folder can be made there (a file stands in the way): the user's own.
    std::filesystem::remove_all(machine + L"\\ORVANE-12 FW-Updater");
    std::ofstream(std::filesystem::path(machine + L"\\ORVANE-12 FW-Updater")) << "a file";
    EXPECT_EQ(DeviceLock::Directory(error), Narrow(user) + "\\ORVANE-12 FW-Updater\\locks");
}

}  // namespace
}  // namespace orvane::test
