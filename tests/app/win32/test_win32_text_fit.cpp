// test_win32_text_fit DPI: the demo, run in this process (so that each control's own font
// is at hand), through every dialog: the licence, the main window in its states (no
// device, a speakerphone this user may not open, present, updating, failed), About and
// the progress dialog. Each time one shows, every text of it is measured in the control's
// font and compared with the control's rectangle: it must fit (no lost line, no lost end),
// and keep clear of the controls beside it. Run under Wine once per language and per
// screen of DPI dots per inch (tests/app/win32/CMakeLists.txt), with a speakerphone that
// is updated (and fails half way) or one this user may not open; exits 1 on a fault.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/core/DialogIds.h"
#include "app/demo/DemoProgram.h"
#include "app/win32/CUpdaterApp.h"
#include "platform/win32/WideText.h"
#include "texts/TextIds.h"
#include "texts/Texts.h"

orvane::CUpdaterApp theApp;

namespace orvane {
namespace {

// What a text keeps clear of the controls beside it, in dialog units.
constexpr int CLEARANCE = 2;

std::set<std::string> g_faults;
std::set<std::string> g_checked;  // the windows and the main window's status texts
UINT g_dpi = 0;
UINT g_expectedDpi = 96;
bool g_aboutDone = false;
bool g_started = false;
std::wstring g_cancelText;  // button 1006 before the update; it says Close after it

std::wstring W(const std::string& text) { return Widen(text); }

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

RECT RectIn(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void Fault(const std::string& window, HWND control, const std::string& what) {
    const std::string fault = window + ", control " + std::to_string(GetDlgCtrlID(control)) +
                              " \"" + Narrow(WindowText(control)) + "\": " + what;
    if (g_faults.insert(fault).second) {
        std::fprintf(stderr, "%s\n", fault.c_str());
    }
}

// The box the control's text takes, in the dialog's client coordinates, or an empty one
// for a control that shows no text of its own.
RECT TextBox(const std::string& window, HWND dialog, HWND control) {
    const std::wstring text = WindowText(control);
    const std::wstring kind = ClassOf(control);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    const bool isStatic = kind == L"Static";
    const DWORD type = isStatic ? (style & SS_TYPEMASK) : (style & BS_TYPEMASK);
    if (text.empty() || (!isStatic && kind != L"Button") ||
        (isStatic && type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT)) {
        return {};
    }
    RECT client{};
    GetClientRect(control, &client);
    const RECT place = RectIn(dialog, control);
    HDC dc = GetDC(control);
    const auto old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT box{0, 0, client.right, 0};
    LONG room = client.right;
    const bool choice = !isStatic && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON ||
                                      type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
    if (isStatic) {
        // As the static control draws it: words wrapped at its width.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS |
                      ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0));
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_CALCRECT | DT_SINGLELINE);
        // A choice's mark and the space after it; a push button's frame on both sides.
        room -= choice ? GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE)
                       : 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER));
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (box.right > room) {
        Fault(window, control,
              "text " + std::to_string(box.right) + " px wide in " + std::to_string(room) + " px");
    }
    if (box.bottom > client.bottom) {
        Fault(window, control,
              "text " + std::to_string(box.bottom) + " px high in " +
                  std::to_string(client.bottom) + " px");
    }
    // Where the text lies: a static text from the left, centred or from the right; a
    // choice's after its mark; a push button's centred.
    const LONG width = box.right;
    LONG left = place.left + (client.right - width) / 2;
    if (isStatic && type == SS_LEFT) {
        left = place.left;
    } else if (isStatic && type == SS_RIGHT) {
        left = place.right - width;
    } else if (choice) {
        left = place.left + (client.right - room);
    }
    return {left, place.top, left + width, place.top + std::min(box.bottom, client.bottom)};
}

// Every text of the dialog in its control's rectangle, clear of the controls beside it.
void CheckDialog(const std::string& window, HWND dialog) {
    g_dpi = GetDpiForWindow(dialog);
    RECT clearance{0, 0, CLEARANCE, CLEARANCE};
    MapDialogRect(dialog, &clearance);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) {
            controls.push_back(child);
        }
    }
    for (HWND control : controls) {
        const RECT box = TextBox(window, dialog, control);
        if (IsRectEmpty(&box)) {
            continue;
        }
        for (HWND other : controls) {
            if (other == control) {
                continue;
            }
            RECT beside = RectIn(dialog, other);
            InflateRect(&beside, clearance.right, 0);
            RECT common{};
            if (IntersectRect(&common, &beside, &box)) {
                Fault(window, control,
                      "text comes within " + std::to_string(CLEARANCE) + " units of control " +
                          std::to_string(GetDlgCtrlID(other)));
            }
        }
    }
    g_checked.insert(window);
}

struct Windows {
    HWND licence = nullptr;
    HWND main = nullptr;
    HWND about = nullptr;
    HWND progress = nullptr;
};

BOOL CALLBACK Collect(HWND window, LPARAM found) {
    auto& windows = *reinterpret_cast<Windows*>(found);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    if (GetDlgItem(window, IDC_LICENCE_TEXT) != nullptr) {
        windows.licence = window;
    } else if (GetDlgItem(window, IDC_START) != nullptr) {
        windows.main = window;
    } else if (GetDlgItem(window, IDC_ABOUT_VERSION) != nullptr) {
        windows.about = window;
    } else if (GetDlgItem(window, IDC_PROGRESS_BAR) != nullptr) {
        windows.progress = window;
    }
    return TRUE;
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Each tick: the windows that show are checked, and the user's next step taken.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    static bool busy = false;
    if (busy) {
        return;  // a click below runs a modal loop that ticks too
    }
    busy = true;
    Windows windows;
    EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(&windows));
    if (windows.licence != nullptr) {
        CheckDialog("licence", windows.licence);
        Click(windows.licence, IDC_ACCEPT);
        Click(windows.licence, IDC_OK);
    } else if (windows.about != nullptr) {
        CheckDialog("about", windows.about);
        g_aboutDone = true;
        Click(windows.about, IDC_OK);
    } else if (windows.main != nullptr) {
        HWND main = windows.main;
        const std::wstring status = WindowText(GetDlgItem(main, IDC_STATUS));
        CheckDialog("main", main);
        g_checked.insert("main: " + Narrow(status));
        if (windows.progress != nullptr) {
            CheckDialog("progress", windows.progress);
        }
        const bool startEnabled = IsWindowEnabled(GetDlgItem(main, IDC_START)) != FALSE;
        const std::wstring closeText = WindowText(GetDlgItem(main, IDC_CLOSE));
        if (g_cancelText.empty()) {
            g_cancelText = closeText;
        }
        if (!g_aboutDone && !status.empty()) {
            PostMessageW(main, WM_SYSCOMMAND, ABOUT_MENU_COMMAND, 0);
        } else if (g_aboutDone && !g_started && startEnabled) {
            g_started = true;
            Click(main, IDC_START);
        } else if ((g_started && windows.progress == nullptr && closeText != g_cancelText) ||
                   (g_aboutDone && status == W(NoPermissionWords(CurrentLanguage())))) {
            Click(main, IDC_CLOSE);
        }
    }
    busy = false;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    using namespace orvane;
    const bool update = argc == 3 && std::string(argv[2]) == "update";
    if (argc != 3 || (!update && std::string(argv[2]) != "no-permission")) {
        std::fputs("usage: test_win32_text_fit DPI update|no-permission\n", stderr);
        return 2;
    }
    g_expectedDpi = static_cast<UINT>(std::atoi(argv[1]));
    // update: a speakerphone whose update fails half way, so that the progress dialog and
    // the result show without a whole update. no-permission: one this user may not open.
    char program[] = "test_win32_text_fit";
    char fault[] = "--sim-fault";
    char vanish[] = "vanish";
    char noPermission[] = "no-permission";
    char* demoArguments[] = {program, fault, update ? vanish : noPermission, nullptr};
    int demoCount = 3;
    SetTimer(nullptr, 0, 100, &Tick);
    DemoMain(theApp, demoCount, demoArguments);
    int status = g_faults.empty() ? 0 : 1;
    if (g_dpi != g_expectedDpi) {
        std::fprintf(stderr, "the windows ran at %u DPI, not %u\n", g_dpi, g_expectedDpi);
        status = 1;
    }
    const int32_t language = CurrentLanguage();
    std::vector<std::string> wanted = {"licence", "main", "about"};
    if (update) {
        wanted.insert(wanted.end(),
                      {"progress", "main: " + LoadLocalizedString(language, IDS_DEVICE_PRESENT),
                       "main: " + LoadLocalizedString(language, IDS_UPDATING),
                       "main: " + LoadLocalizedString(language, IDS_UPDATE_FAILED)});
    } else {
        wanted.push_back("main: " + NoPermissionWords(language));
    }
    for (const std::string& window : wanted) {
        if (g_checked.count(window) == 0) {
            std::fprintf(stderr, "not seen: %s\n", window.c_str());
            status = 1;
        }
    }
    std::printf("checked at %u DPI:\n", g_dpi);
    for (const std::string& checked : g_checked) {
        std::printf("  %s\n", checked.c_str());
    }
    return status;
}
