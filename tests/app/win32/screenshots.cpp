// orvane12-win32-screenshots FOLDER SUFFIX: every window of the Win32 front end and the main
// window's states, in the language Wine was started with, as FOLDER/NAME-SUFFIX.bmp
// (scripts/screenshots-windows turns them into PNG). Drives the demo as the tests do.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/DialogIds.h"
#include "tests/app/win32/WindowDriver.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr DWORD WAIT_MS = 120000;
constexpr DWORD PAINTED_MS = 700;  // the windows have painted
std::wstring g_folder;
std::wstring g_suffix;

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
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&info, sizeof info, 1, out);
        fwrite(pixels.data(), 1, pixels.size(), out);
        fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

HWND Licence(ProgramRun& run) { return run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT}, WAIT_MS); }

HWND Accepted(ProgramRun& run) {
    HWND licence = Licence(run);
    Click(licence, IDC_ACCEPT);
    Click(licence, IDC_OK);
    return run.WaitForWindow({IDC_START, IDC_CLOSE}, WAIT_MS);
}

void Close(ProgramRun& run, HWND main) {
    Click(main, IDC_CLOSE);
    run.WaitForExit(WAIT_MS);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: orvane12-win32-screenshots DEMO.exe FOLDER SUFFIX\n", stderr);
        return 2;
    }
    const std::wstring demo = argv[1];
    g_folder = argv[2];
    g_suffix = argv[3];

    {  // The licence, the window with the speakerphone, the About box, an update.
        ProgramRun run(demo, {});
        HWND licence = Licence(run);
        Click(licence, IDC_ACCEPT);
        Shot({licence}, L"licence");
        Click(licence, IDC_OK);
        HWND main = run.WaitForWindow({IDC_START, IDC_CLOSE}, WAIT_MS);
        WaitUntil([&] { return IsControlEnabled(main, IDC_START); }, WAIT_MS);
        WaitUntil([&] { return !ControlText(main, CURRENT_CELL_IDS[0]).empty(); }, WAIT_MS);
        Shot({main}, L"main-device-present");
        PostMessageW(main, WM_SYSCOMMAND, ABOUT_MENU_COMMAND, 0);
        HWND about = run.WaitForWindow({IDC_ABOUT_VERSION}, WAIT_MS, {IDC_START});
        Shot({about}, L"about");
        Click(about, IDC_OK);
        Click(main, IDC_START);
        HWND progress = run.WaitForWindow({IDC_PROGRESS_BAR}, WAIT_MS);
        WaitUntil(
            [&] { return SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0) >= 30; },
            WAIT_MS);
        Shot({progress}, L"progress");
        Shot({main, progress}, L"main-updating");
        WaitUntil([&] { return !IsWindow(progress); }, WAIT_MS * 3);
        WaitUntil([&] { return !ControlText(main, CURRENT_CELL_IDS[0]).empty(); }, WAIT_MS);
        Shot({main}, L"main-succeeded");
        Close(run, main);
    }
    for (const auto& [fault, name] : {std::pair{L"absent", L"main-no-device"},
                                      std::pair{L"no-permission", L"main-no-permission"}}) {
        ProgramRun run(demo, {L"--sim-fault", fault});
        HWND main = Accepted(run);
        WaitUntil([&] { return !ControlText(main, IDC_STATUS).empty(); }, WAIT_MS);
        Sleep(1500);  // the speakerphone's report, a second after start
        Shot({main}, name);
        Close(run, main);
    }
    {  // An update that fails: the speakerphone vanishes while it is written.
        ProgramRun run(demo, {L"--sim-fault", L"vanish"});
        HWND main = Accepted(run);
        WaitUntil([&] { return IsControlEnabled(main, IDC_START); }, WAIT_MS);
        Click(main, IDC_START);
        HWND progress = run.WaitForWindow({IDC_PROGRESS_BAR}, WAIT_MS);
        WaitUntil([&] { return !IsWindow(progress); }, WAIT_MS * 3);
        Shot({main}, L"main-failed");
        Close(run, main);
    }
    {  // A damaged image: the copy's "BIN" 131 replaced.
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::wstring copy = std::wstring(folder) + L"orvane12-screenshot-demo.exe";
        CopyFileW(demo.c_str(), copy.c_str(), FALSE);
        const char damaged[] = "UAMC1.04 damaged";
        HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
        UpdateResourceW(update, L"BIN", MAKEINTRESOURCEW(131),
                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), const_cast<char*>(damaged),
                        sizeof damaged - 1);
        EndUpdateResourceW(update, FALSE);
        {
            ProgramRun run(copy, {L"--sim-fault", L"absent"});
            HWND licence = Licence(run);
            Click(licence, IDC_ACCEPT);
            Click(licence, IDC_OK);
            HWND box = run.WaitForWindow({MESSAGE_BOX_TEXT}, WAIT_MS, {IDC_START});
            Shot({box}, L"message-bad-image");
            Click(box, IDOK);
            run.WaitForExit(WAIT_MS);
        }
        DeleteFileW(copy.c_str());
    }
    return 0;
}
