// orvane12-win32-screenshots FOLDER SUFFIX: every window of the Win32 front end and the main
// window's states, in the language Wine was started with, as FOLDER/NAME-SUFFIX.bmp
// (scripts/screenshots-windows turns them into PNG). Drives the demo as the tests do. Each
// window is taken once it shows the state it is named after (its status text, its cells);
// a state not reached is named on stderr, taken by no file, and the exit code is 1.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/core/DialogIds.h"
#include "tests/app/win32/WindowDriver.h"
#include "texts/Languages.h"
#include "texts/TextIds.h"
#include "texts/Texts.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr DWORD WAIT_MS = 120000;
constexpr DWORD PAINTED_MS = 700;  // the windows have painted what they show
std::wstring g_demo;
std::wstring g_folder;
std::wstring g_suffix;
int32_t g_language = LANG_INDEX_ENGLISH;
int g_failures = 0;

// Whether the state named so is reached (check true) within the bound; says so when not.
bool Reached(const char* state, const std::function<bool()>& check) {
    if (WaitUntil(check, WAIT_MS)) {
        return true;
    }
    std::fprintf(stderr, "orvane12-win32-screenshots: not reached: %s\n", state);
    ++g_failures;
    return false;
}

bool Found(const char* window, HWND found) {
    if (found != nullptr) {
        return true;
    }
    std::fprintf(stderr, "orvane12-win32-screenshots: no window: %s\n", window);
    ++g_failures;
    return false;
}

// The text of that number in the language of this run, as the window shows it.
std::wstring Words(uint32_t id) { return W(LoadLocalizedString(g_language, id)); }

bool StatusIs(HWND main, const std::wstring& text) { return ControlText(main, IDC_STATUS) == text; }

// The screen under the windows, their frames included, as a 24-bit BMP file.
void Shot(const std::vector<HWND>& windows, const std::wstring& name) {
    Sleep(PAINTED_MS);
    RECT area{};
    bool first = true;
    for (HWND window : windows) {
        RECT rect{};
        if (window == nullptr || !GetWindowRect(window, &rect)) continue;
        if (first) {
            area = rect;
            first = false;
        } else {
            UnionRect(&area, &area, &rect);
        }
    }
    if (first) return;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    std::vector<BYTE> pixels(stride * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof info + pixels.size()), 0, 0,
        sizeof(BITMAPFILEHEADER) + sizeof info};
    const std::wstring path = g_folder + L"\\" + name + L"-" + g_suffix + L".bmp";
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr || fwrite(&file, sizeof file, 1, out) != 1 ||
        fwrite(&info, sizeof info, 1, out) != 1 ||
        fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size()) {
        std::fprintf(stderr, "orvane12-win32-screenshots: cannot write %ls\n", path.c_str());
        ++g_failures;
    }
    if (out != nullptr) {
        fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

HWND Licence(ProgramRun& run) {
    HWND licence = run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT}, WAIT_MS);
    return Found("licence", licence) ? licence : nullptr;
}

HWND MainWindow(ProgramRun& run) {
    HWND main = run.WaitForWindow({IDC_START, IDC_CLOSE}, WAIT_MS);
    return Found("main window", main) ? main : nullptr;
}

HWND Accepted(ProgramRun& run) {
    HWND licence = Licence(run);
    if (licence == nullptr) {
        return nullptr;
    }
    Click(licence, IDC_ACCEPT);
    Click(licence, IDC_OK);
    return MainWindow(run);
}

void Close(ProgramRun& run, HWND main) {
    Click(main, IDC_CLOSE);
    run.WaitForExit(WAIT_MS);
}

// One run of the demo whose main window shows the state of a fault of the speakerphone.
void FaultState(const wchar_t* fault, const char* state, const wchar_t* name,
                const std::wstring& status) {
    ProgramRun run(g_demo, {L"--sim-fault", fault});
    HWND main = Accepted(run);
    if (main == nullptr) {
        return;
    }
    if (Reached(state, [&] { return StatusIs(main, status); })) {
        Shot({main}, name);
    }
    Close(run, main);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: orvane12-win32-screenshots DEMO.exe FOLDER SUFFIX\n", stderr);
        return 2;
    }
    g_demo = argv[1];
    g_folder = argv[2];
    g_suffix = argv[3];
    // The suffix names the language Wine runs in: its texts are the states' texts.
    for (const Language& language : LANGUAGES) {
        if (W(std::string(language.tag)) == g_suffix) {
            g_language = language.index;
        }
    }

    {  // The licence, the window with the speakerphone, the About box, an update.
        ProgramRun run(g_demo, {});
        HWND licence = Licence(run);
        if (licence == nullptr) {
            return 1;
        }
        Click(licence, IDC_ACCEPT);
        if (Reached("licence accepted", [&] { return IsControlEnabled(licence, IDC_OK); })) {
            Shot({licence}, L"licence");
        }
        Click(licence, IDC_OK);
        HWND main = MainWindow(run);
        if (main == nullptr) {
            return 1;
        }
        if (Reached("main-device-present", [&] {
                return StatusIs(main, Words(IDS_DEVICE_PRESENT)) &&
                       IsControlEnabled(main, IDC_START) &&
                       !ControlText(main, CURRENT_CELL_IDS[0]).empty();
            })) {
            Shot({main}, L"main-device-present");
        }
        PostMessageW(main, WM_SYSCOMMAND, ABOUT_MENU_COMMAND, 0);
        HWND about = run.WaitForWindow({IDC_ABOUT_VERSION}, WAIT_MS, {IDC_START});
        if (Found("about", about) &&
            Reached("about", [&] { return !ControlText(about, IDC_ABOUT_VERSION).empty(); })) {
            Shot({about}, L"about");
            Click(about, IDC_OK);
        }
        Click(main, IDC_START);
        HWND progress = run.WaitForWindow({IDC_PROGRESS_BAR}, WAIT_MS);
        if (Found("progress", progress) && Reached("progress, a third through", [&] {
                return SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0) >= 30 &&
                       StatusIs(main, Words(IDS_UPDATING));
            })) {
            Shot({progress}, L"progress");
            Shot({main, progress}, L"main-updating");
        }
        WaitUntil([&] { return !IsWindow(progress); }, WAIT_MS * 3);
        if (Reached("main-succeeded", [&] {
                return StatusIs(main, Words(IDS_UPDATE_SUCCEEDED)) &&
                       !ControlText(main, CURRENT_CELL_IDS[0]).empty();
            })) {
            Shot({main}, L"main-succeeded");
        }
        Close(run, main);
    }
    FaultState(L"absent", "main-no-device", L"main-no-device", Words(IDS_DEVICE_ABSENT));
    FaultState(L"no-permission", "main-no-permission", L"main-no-permission",
               W(NoPermissionWords(g_language)));
    {  // An update that fails: the speakerphone vanishes while it is written.
        ProgramRun run(g_demo, {L"--sim-fault", L"vanish"});
        HWND main = Accepted(run);
        if (main != nullptr &&
            Reached("Start enabled", [&] { return IsControlEnabled(main, IDC_START); })) {
            Click(main, IDC_START);
            if (Reached("main-failed", [&] {
                    return StatusIs(main, Words(IDS_UPDATE_FAILED)) &&
                           run.WaitForWindow({IDC_PROGRESS_BAR}, 0) == nullptr;
                })) {
                Shot({main}, L"main-failed");
            }
            Close(run, main);
        }
    }
    {  // A damaged image: the copy's "BIN" 131 replaced.
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::wstring copy = std::wstring(folder) + L"orvane12-screenshot-demo.exe";
        CopyFileW(g_demo.c_str(), copy.c_str(), FALSE);
        const char damaged[] = "UAMC1.04 damaged";
        HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
        UpdateResourceW(update, L"BIN", MAKEINTRESOURCEW(131),
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), const_cast<char*>(damaged),
                        sizeof damaged - 1);
        EndUpdateResourceW(update, FALSE);
        {
            ProgramRun run(copy, {L"--sim-fault", L"absent"});
            HWND licence = Licence(run);
            if (licence != nullptr) {
                Click(licence, IDC_ACCEPT);
                Click(licence, IDC_OK);
                HWND box = run.WaitForWindow({MESSAGE_BOX_TEXT}, WAIT_MS, {IDC_START});
                if (Found("message-bad-image", box) && Reached("message-bad-image", [&] {
                        return ControlText(box, MESSAGE_BOX_TEXT) == Words(IDS_BAD_IMAGE);
                    })) {
                    Shot({box}, L"message-bad-image");
                }
                if (box != nullptr) {
                    Click(box, IDOK);
                }
                run.WaitForExit(WAIT_MS);
            }
        }
        DeleteFileW(copy.c_str());
    }
    return g_failures == 0 ? 0 : 1;
}
