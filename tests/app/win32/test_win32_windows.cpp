// The Win32 windows of orvane12-updater-demo.exe, driven as a user would drive them:
// through their messages and the control numbers of the dialog resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "app/core/DialogIds.h"
#include "sim/SimTrace.h"
#include "tests/app/win32/WindowDriver.h"
#include "tests/support/TraceRequests.h"

namespace orvane::test {
namespace {

// Bounds against hangs only: a whole demo update takes about a minute.
constexpr DWORD WINDOW_WAIT_MS = 60000;
constexpr DWORD UPDATE_WAIT_MS = 300000;

const std::wstring DEMO = WindowsPath(ORVANE12_DEMO_PATH);

HWND WaitForLicence(ProgramRun& run) {
    return run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_DO_NOT_ACCEPT}, WINDOW_WAIT_MS);
}

HWND WaitForMainWindow(ProgramRun& run) {
    return run.WaitForWindow({IDC_START, IDC_CLOSE}, WINDOW_WAIT_MS);
}

HWND WaitForMessageBox(ProgramRun& run) {
    return run.WaitForWindow({MESSAGE_BOX_TEXT}, WINDOW_WAIT_MS, {IDC_START});
}

void AcceptLicence(HWND licence) {
    Click(licence, IDC_ACCEPT);
    Click(licence, IDC_OK);
}

// The texts of the string table, per language.
struct LanguageCase {
    const char* name;
    const wchar_t* locale;
    const char* licenceCaption;  // 506
    const char* accept;          // 602
    const char* ok;              // 599
    const char* cancel;          // 601
    const char* heading;         // 604
    const char* start;           // 607
    const char* absent;          // 4001
};

const LanguageCase LANGUAGES[] = {
    {"English", L"en_US.UTF-8", "ORVANE-12 Licensing Agreement",
     "Accept all terms of the license agreement", "OK", "Cancel",
     "ORVANE-12 Firmware will be updated.", "&Start", "Connect ORVANE-12 to USB port."},
    {"Japanese", L"ja_JP.UTF-8", "ORVANE-12 使用許諾契約", "使用許諾契約の全条項に同意します", "OK",
     "キャンセル", "ORVANE-12のファームウエアを更新します。", "開始(&S)",
     "USBポートにORVANE-12を接続してください。"},
    {"Chinese", L"zh_CN.UTF-8", "ORVANE-12 许可协议", "接受许可协议的所有条款", "确定", "取消",
     "ORVANE-12 的固件将更新。", "开始(&S)", "将 ORVANE-12 连接到 USB 端口。"},
};

// The language comes from the user's UI language; the licence and the main window speak
// it, and Cancel ends the program with 2. Wine gives a program the locale of the process
// that started it, whatever its environment says, so this runs once per language, with
// LC_ALL set for this test program (tests/app/win32/CMakeLists.txt).
TEST(Languages, TheWindowsSpeakTheUsersLanguage) {
    wchar_t locale[64] = L"";
    GetEnvironmentVariableW(L"LC_ALL", locale, 64);
    const auto found =
        std::find_if(std::begin(LANGUAGES), std::end(LANGUAGES),
                     [&](const LanguageCase& c) { return locale == std::wstring(c.locale); });
    ASSERT_NE(found, std::end(LANGUAGES)) << "LC_ALL names none of the three languages";
    const LanguageCase& c = *found;
    SCOPED_TRACE(c.name);
    ProgramRun run(DEMO, {L"--sim-fault", L"absent"});
    ASSERT_TRUE(run.Started());
    HWND licence = WaitForLicence(run);
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(Text(licence), W(c.licenceCaption));
    EXPECT_EQ(ControlText(licence, IDC_ACCEPT), W(c.accept));
    EXPECT_EQ(ControlText(licence, IDC_OK), W(c.ok));
    EXPECT_EQ(ControlText(licence, IDC_CANCEL_BUTTON), W(c.cancel));
    // The licence of the language: its text is there, the byte-order mark is not.
    const std::wstring text = ControlText(licence, IDC_LICENCE_TEXT);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.front(), L'\xFEFF');
    AcceptLicence(licence);

    HWND main = WaitForMainWindow(run);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Text(main), L"ORVANE-12 FW-Updater");
    EXPECT_EQ(ControlText(main, IDC_HEADING), W(c.heading));
    EXPECT_EQ(ControlText(main, IDC_START), W(c.start));
    EXPECT_EQ(ControlText(main, IDC_CLOSE), W(c.cancel));
    EXPECT_TRUE(
        WaitUntil([&] { return ControlText(main, IDC_STATUS) == W(c.absent); }, WINDOW_WAIT_MS));
    EXPECT_FALSE(IsControlEnabled(main, IDC_START));
    Click(main, IDC_CLOSE);
    EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// OK only after the user chose to accept; declining ends the program with 2 and no
// main window.
TEST(Licence, OkFollowsTheChoiceAndDecliningEndsWithTwo) {
    ProgramRun run(DEMO, {L"--sim-fault", L"absent"});
    HWND licence = WaitForLicence(run);
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(IsChecked(licence, IDC_DO_NOT_ACCEPT));
    EXPECT_FALSE(IsControlEnabled(licence, IDC_OK));
    Click(licence, IDC_ACCEPT);
    EXPECT_TRUE(IsControlEnabled(licence, IDC_OK));
    Click(licence, IDC_DO_NOT_ACCEPT);
    EXPECT_FALSE(IsControlEnabled(licence, IDC_OK));
    // A disabled OK takes no Enter either.
    SendMessageW(licence, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(licence));
    Click(licence, IDC_CANCEL_BUTTON);
    EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// The whole road: the speakerphone at 1.03 comes, Start writes the image's 1.04 with the
// progress dialog up, the result shows, and the version read again is 1.04.
TEST(Update, AWholeDemoUpdateEndsUpdatedWithTheVersionReadAgain) {
    ProgramRun run(DEMO, {});
    HWND licence = WaitForLicence(run);
    ASSERT_NE(licence, nullptr);
    AcceptLicence(licence);
    HWND main = WaitForMainWindow(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsControlEnabled(main, IDC_START); }, WINDOW_WAIT_MS));
    EXPECT_EQ(ControlText(main, IDC_STATUS),
              L"After closing all applications using ORVANE-12, press the \"Start\" button.");
    EXPECT_EQ(ControlText(main, UPDATED_CELL_IDS[0]), L"1.04");
    EXPECT_TRUE(WaitUntil([&] { return ControlText(main, CURRENT_CELL_IDS[0]) == L"1.03"; },
                          WINDOW_WAIT_MS));

    Click(main, IDC_START);
    HWND progress = run.WaitForWindow({IDC_PROGRESS_BAR, IDC_PROGRESS_WARNING}, WINDOW_WAIT_MS);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(Text(progress), L"ORVANE-12 Firmware updating...");
    EXPECT_EQ(ControlText(progress, IDC_PROGRESS_WARNING),
              L"!!! DON'T DISCONNECT THE ORVANE-12 FROM THE USB PORT !!!");
    EXPECT_FALSE(IsWindowEnabled(main));
    // The close box is refused while the update runs.
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ControlText(main, IDC_STATUS), L"Updating...");

    ASSERT_TRUE(
        WaitUntil([&] { return ControlText(main, IDC_STATUS) == L"Firmware has been updated."; },
                  UPDATE_WAIT_MS));
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(IsControlEnabled(main, IDC_START));
    EXPECT_EQ(ControlText(main, IDC_CLOSE), L"Close");
    EXPECT_TRUE(WaitUntil([&] { return ControlText(main, CURRENT_CELL_IDS[0]) == L"1.04"; },
                          WINDOW_WAIT_MS));
    EXPECT_FALSE(run.WaitForExit(0).has_value());
    Click(main, IDC_CLOSE);
    EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// A second copy says so with text 5000 and ends; the first comes to the front and goes on.
TEST(SecondCopy, IsRefusedWithTheMessageAndTheFirstComesToTheFront) {
    ProgramRun first(DEMO, {L"--sim-fault", L"absent"});
    HWND licence = WaitForLicence(first);
    ASSERT_NE(licence, nullptr);
    AcceptLicence(licence);
    HWND main = WaitForMainWindow(first);
    ASSERT_NE(main, nullptr);

    ProgramRun second(DEMO, {});
    HWND box = WaitForMessageBox(second);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box), L"ORVANE-12 FW-Updater");
    EXPECT_EQ(ControlText(box, MESSAGE_BOX_TEXT), L"ORVANE-12 FW-Updater is already running.");
    EXPECT_EQ(second.WaitForWindow({IDC_START}, 0), nullptr);
    Click(box, IDOK);
    EXPECT_EQ(second.WaitForExit(WINDOW_WAIT_MS), 0u);

    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }, WINDOW_WAIT_MS));
    EXPECT_FALSE(first.WaitForExit(0).has_value());
    Click(main, IDC_CLOSE);
    EXPECT_EQ(first.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// Both copies asked to trace into one file: the second, refused, leaves the first one's
// trace as it was (it never opens the file for writing), and the first goes on into it.
TEST(SecondCopy, LeavesTheRunningCopysTraceAlone) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::filesystem::path trace = std::wstring(folder) + L"orvane12-second-copy-" +
                                        std::to_wstring(GetCurrentProcessId()) + L".pcapng";
    std::filesystem::remove(trace);
    const std::map<std::wstring, std::wstring> tracing = {{L"ORVANE12_TRACE", trace.wstring()}};
    const auto content = [&trace] {
        std::ostringstream read;
        read << std::ifstream(trace, std::ios::binary).rdbuf();
        return read.str();
    };
    // Five version requests and their answers.
    constexpr size_t VERSION_PACKETS = 10;

    ProgramRun first(DEMO, {}, tracing);
    HWND licence = WaitForLicence(first);
    ASSERT_NE(licence, nullptr);
    AcceptLicence(licence);
    HWND main = WaitForMainWindow(first);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsControlEnabled(main, IDC_START); }, WINDOW_WAIT_MS));
    ASSERT_TRUE(
        WaitUntil([&] { return TraceSoFar(trace.string()).packets.size() >= VERSION_PACKETS; },
                  WINDOW_WAIT_MS));
    const std::string before = content();

    ProgramRun second(DEMO, {}, tracing);
    HWND box = WaitForMessageBox(second);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ControlText(box, MESSAGE_BOX_TEXT), L"ORVANE-12 FW-Updater is already running.");
    Click(box, IDOK);
    EXPECT_EQ(second.WaitForExit(WINDOW_WAIT_MS), 0u);
    const std::string after = content();
    EXPECT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);

    Click(main, IDC_CLOSE);
    EXPECT_EQ(first.WaitForExit(WINDOW_WAIT_MS), 2u);
    SimTrace whole;
    std::string error;
    EXPECT_TRUE(SimTrace::Load(trace.string(), whole, error)) << error;
    EXPECT_GE(whole.packets.size(), VERSION_PACKETS);
    std::filesystem::remove(trace);
}

// A program whose "BIN" 131 is damaged says so with text 5002 and ends with 3.
TEST(DamagedImage, GivesTheMessageAndExitCodeThree) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring copy = std::wstring(folder) + L"orvane12-damaged-demo.exe";
    ASSERT_TRUE(CopyFileW(DEMO.c_str(), copy.c_str(), FALSE));
    // A component header that promises more than the image holds.
    const char damaged[] = "UAMC1.04 damaged";
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(UpdateResourceW(update, L"BIN", MAKEINTRESOURCEW(131),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                const_cast<char*>(damaged), sizeof damaged - 1));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    {
        ProgramRun run(copy, {L"--sim-fault", L"absent"});
        HWND licence = WaitForLicence(run);
        ASSERT_NE(licence, nullptr);
        AcceptLicence(licence);
        HWND box = WaitForMessageBox(run);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Text(box), L"ORVANE-12 FW-Updater");
        EXPECT_EQ(ControlText(box, MESSAGE_BOX_TEXT), L"Failed to format the updating firmware.");
        Click(box, IDOK);
        EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 3u);
    }
    DeleteFileW(copy.c_str());
}

}  // namespace
}  // namespace orvane::test
