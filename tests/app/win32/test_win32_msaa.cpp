// The Win32 windows of orvane12-updater-demo.exe as a screen reader meets them through MSAA,
// as far as Wine implements it: the system's accessibility proxies of the standard controls
// (AccessibleObjectFromWindow, IAccessible's name, value, role, state and keyboard shortcut),
// the events the program raises (SetWinEventHook), and the colours a high-contrast colour
// scheme gives the windows. What Wine 8.0 does not implement (roles other than the edit's,
// the progress bar's value, default actions, the system's high-contrast switch) is driven or
// read the windows' own way instead; the README lists it.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core/DialogIds.h"
#include "tests/app/win32/WindowDriver.h"

namespace orvane::test {
namespace {

constexpr DWORD WINDOW_WAIT_MS = 60000;
constexpr DWORD UPDATE_WAIT_MS = 300000;
constexpr DWORD POLL_MS = 20;

const std::wstring DEMO = WindowsPath(ORVANE12_DEMO_PATH);

// One control's accessible object, as the system's proxy gives it to a screen reader.
class Accessible {
public:
    explicit Accessible(HWND window) {
        if (window != nullptr) {
            m_hr = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                              __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&m_object));
        }
    }
    ~Accessible() {
        if (m_object != nullptr) m_object->Release();
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;

    bool Ok() const { return SUCCEEDED(m_hr) && m_object != nullptr; }
    std::wstring Name() const { return Read(&IAccessible::get_accName); }
    std::wstring Value() const { return Read(&IAccessible::get_accValue); }
    std::wstring Shortcut() const { return Read(&IAccessible::get_accKeyboardShortcut); }
    long Role() const { return ReadLong(&IAccessible::get_accRole); }
    long State() const { return ReadLong(&IAccessible::get_accState); }
    HRESULT DoDefaultAction() const {
        return m_object != nullptr ? m_object->accDoDefaultAction(Self()) : E_FAIL;
    }

private:
    static VARIANT Self() {
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        return self;
    }
    std::wstring Read(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) const {
        if (m_object == nullptr) return L"<none>";
        BSTR text = nullptr;
        if ((m_object->*get)(Self(), &text) != S_OK || text == nullptr) return {};
        std::wstring result(text, SysStringLen(text));
        SysFreeString(text);
        return result;
    }
    long ReadLong(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*)) const {
        VARIANT value;
        VariantInit(&value);
        if (m_object == nullptr || (m_object->*get)(Self(), &value) != S_OK || value.vt != VT_I4) {
            return -1;
        }
        return value.lVal;
    }

    IAccessible* m_object = nullptr;
    HRESULT m_hr = E_FAIL;
};

// What a screen reader hears of the demo: its name and value changes, with the control's
// number and its text at the moment the event came.
struct HeardEvent {
    DWORD event;
    int controlId;
    std::wstring text;
    LRESULT position;  // a progress bar's
};
std::vector<HeardEvent> g_heard;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                         DWORD) {
    // An event read after its window went (the progress dialog closes at the end) tells
    // nothing of it.
    if (window == nullptr || object != OBJID_CLIENT || child != CHILDID_SELF || !IsWindow(window)) {
        return;
    }
    g_heard.push_back(
        {event, GetDlgCtrlID(window), Text(window), SendMessageW(window, PBM_GETPOS, 0, 0)});
}

class EventHook {
public:
    explicit EventHook(DWORD processId)
        : m_hook(SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
                                 &OnWinEvent, processId, 0, WINEVENT_OUTOFCONTEXT)) {
        g_heard.clear();
    }
    ~EventHook() {
        if (m_hook != nullptr) UnhookWinEvent(m_hook);
    }
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;
    bool Ok() const { return m_hook != nullptr; }

private:
    HWINEVENTHOOK m_hook;
};

// WaitUntil that lets this thread's out-of-context event hook run meanwhile.
bool PumpUntil(const std::function<bool()>& check, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (check()) return true;
        if (GetTickCount64() >= deadline) return check();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, POLL_MS, QS_ALLINPUT);
    }
}

bool Heard(DWORD event, int controlId, const std::wstring& text) {
    for (const HeardEvent& e : g_heard) {
        if (e.event == event && e.controlId == controlId && e.text == text) return true;
    }
    return false;
}

// The focus of the window's thread, as GetGUIThreadInfo tells it across processes.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// Presses a button as a screen reader does: its default action; where Wine has none
// (E_NOTIMPL), with BM_CLICK, as the user's click. Returns the action's result.
HRESULT Press(HWND dialog, int id) {
    Accessible button(GetDlgItem(dialog, id));
    const HRESULT hr = button.DoDefaultAction();
    if (hr == E_NOTIMPL) Click(dialog, id);
    return hr;
}

class ComScope {
public:
    ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

// The whole update through what MSAA offers: the licence and the main window read through
// their proxies, Start found by its name and shortcut, the status and the progress followed
// through the program's events, and the result read from the status's name.
TEST(Win32MsaaUnderWine, AWholeUpdateReadThroughTheProxiesAndTheEvents) {
    ComScope com;
    ProgramRun run(DEMO, {});
    ASSERT_TRUE(run.Started());
    EventHook hook(run.ProcessId());
    ASSERT_TRUE(hook.Ok());

    HWND licence =
        run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT, IDC_DO_NOT_ACCEPT}, WINDOW_WAIT_MS);
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(Accessible(licence).Name(), L"ORVANE-12 Licensing Agreement");
    EXPECT_EQ(Accessible(GetDlgItem(licence, IDC_ACCEPT)).Name(),
              L"Accept all terms of the license agreement");
    EXPECT_EQ(Accessible(GetDlgItem(licence, IDC_DO_NOT_ACCEPT)).Name(),
              L"Don't accept the license agreement");
    EXPECT_EQ(Accessible(GetDlgItem(licence, IDC_CANCEL_BUTTON)).Name(), L"Cancel");
    Accessible ok(GetDlgItem(licence, IDC_OK));
    EXPECT_EQ(ok.Name(), L"OK");
    EXPECT_NE(ok.State() & STATE_SYSTEM_UNAVAILABLE, 0);
    const HRESULT action = Press(licence, IDC_ACCEPT);
    EXPECT_TRUE(action == S_OK || action == E_NOTIMPL) << std::hex << action;
    ASSERT_TRUE(
        WaitUntil([&] { return (ok.State() & STATE_SYSTEM_UNAVAILABLE) == 0; }, WINDOW_WAIT_MS));
    Press(licence, IDC_OK);

    HWND main = run.WaitForWindow({IDC_START, IDC_CLOSE}, WINDOW_WAIT_MS);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Accessible(main).Name(), L"ORVANE-12 FW-Updater");
    Accessible start(GetDlgItem(main, IDC_START));
    EXPECT_EQ(start.Name(), L"Start");
    EXPECT_EQ(start.Shortcut(), L"Alt+S");
    ASSERT_TRUE(
        WaitUntil([&] { return (start.State() & STATE_SYSTEM_UNAVAILABLE) == 0; }, WINDOW_WAIT_MS));

    // The version fields are named by their labels; their values are the versions.
    Accessible current(GetDlgItem(main, CURRENT_CELL_IDS[0]));
    Accessible updated(GetDlgItem(main, UPDATED_CELL_IDS[0]));
    EXPECT_EQ(current.Name(), L"Current version");
    EXPECT_EQ(current.Role(), ROLE_SYSTEM_TEXT);
    EXPECT_NE(current.State() & STATE_SYSTEM_READONLY, 0);
    EXPECT_TRUE(WaitUntil([&] { return current.Value() == L"1.03"; }, WINDOW_WAIT_MS));
    EXPECT_EQ(updated.Name(), L"Updated version");
    EXPECT_EQ(updated.Value(), L"1.04");
    Accessible status(GetDlgItem(main, IDC_STATUS));
    EXPECT_EQ(status.Name(),
              L"After closing all applications using ORVANE-12, press the \"Start\" button.");

    Press(main, IDC_START);
    ASSERT_TRUE(PumpUntil(
        [&] { return Heard(EVENT_OBJECT_NAMECHANGE, IDC_STATUS, L"Firmware has been updated."); },
        UPDATE_WAIT_MS));
    EXPECT_EQ(status.Name(), L"Firmware has been updated.");
    EXPECT_TRUE(Heard(EVENT_OBJECT_NAMECHANGE, IDC_STATUS, L"Updating..."));
    // The bar's moves and the line under it, as they happened.
    std::vector<LRESULT> positions;
    bool line = false;
    for (const HeardEvent& e : g_heard) {
        if (e.event == EVENT_OBJECT_VALUECHANGE && e.controlId == IDC_PROGRESS_BAR) {
            positions.push_back(e.position);
        }
        line = line || (e.event == EVENT_OBJECT_NAMECHANGE && e.controlId == IDC_PROGRESS_LINE &&
                        e.text.find(L'%') != std::wstring::npos);
    }
    ASSERT_FALSE(positions.empty());
    // An out-of-context hook runs late: the position it reads is the bar's at that moment,
    // not the event's, so only the moves themselves are checked.
    std::set<LRESULT> moved;
    for (const LRESULT position : positions) {
        EXPECT_TRUE(position >= 0 && position <= 100) << position;
        if (position > 0) moved.insert(position);
    }
    EXPECT_GT(moved.size(), 2u);
    EXPECT_TRUE(line);
    // The current version read again is announced as the field's value.
    EXPECT_TRUE(
        PumpUntil([&] { return Heard(EVENT_OBJECT_VALUECHANGE, CURRENT_CELL_IDS[0], L"1.04"); },
                  WINDOW_WAIT_MS));
    EXPECT_EQ(current.Value(), L"1.04");

    // The focus back in the main window, on Close; Start off.
    Accessible close(GetDlgItem(main, IDC_CLOSE));
    EXPECT_EQ(close.Name(), L"Close");
    EXPECT_TRUE(
        WaitUntil([&] { return FocusOf(main) == GetDlgItem(main, IDC_CLOSE); }, WINDOW_WAIT_MS));
    EXPECT_NE(close.State() & STATE_SYSTEM_FOCUSED, 0);
    EXPECT_NE(start.State() & STATE_SYSTEM_UNAVAILABLE, 0);
    Press(main, IDC_CLOSE);
    EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// The focus order and the default buttons, as the proxies' states and the dialogs say.
TEST(Win32MsaaUnderWine, TheFocusOrderAndTheDefaultButtons) {
    ComScope com;
    ProgramRun run(DEMO, {L"--sim-fault", L"absent"});
    HWND licence = run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT}, WINDOW_WAIT_MS);
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(LOWORD(SendMessageW(licence, DM_GETDEFID, 0, 0)), IDC_OK);
    // Tab from the text: the choice (its checked button, "Don't accept"), then (OK being
    // off) Cancel, then the text again.
    std::vector<int> order;
    HWND control = GetDlgItem(licence, IDC_LICENCE_TEXT);
    for (int i = 0; i < 4 && control != nullptr; ++i) {
        order.push_back(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(licence, control, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_LICENCE_TEXT, IDC_DO_NOT_ACCEPT, IDC_CANCEL_BUTTON,
                                       IDC_LICENCE_TEXT}));
    Click(licence, IDC_ACCEPT);
    Click(licence, IDC_OK);

    HWND main = run.WaitForWindow({IDC_START, IDC_CLOSE}, WINDOW_WAIT_MS);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !ControlText(main, IDC_STATUS).empty(); }, WINDOW_WAIT_MS));
    EXPECT_EQ(LOWORD(SendMessageW(main, DM_GETDEFID, 0, 0)), IDC_CLOSE);
    EXPECT_TRUE(
        WaitUntil([&] { return FocusOf(main) == GetDlgItem(main, IDC_CLOSE); }, WINDOW_WAIT_MS));
    EXPECT_NE(Accessible(GetDlgItem(main, IDC_CLOSE)).State() & STATE_SYSTEM_FOCUSED, 0);
    // Start is off without a speakerphone: no Tab stops on it, and it says so.
    EXPECT_NE(Accessible(GetDlgItem(main, IDC_START)).State() & STATE_SYSTEM_UNAVAILABLE, 0);
    EXPECT_EQ(GetNextDlgTabItem(main, GetDlgItem(main, IDC_CLOSE), FALSE),
              GetDlgItem(main, IDC_CLOSE));
    // The version fields take no Tab: they are read, not edited.
    EXPECT_EQ(GetWindowLongW(GetDlgItem(main, CURRENT_CELL_IDS[0]), GWL_STYLE) & WS_TABSTOP, 0);
    Click(main, IDC_CLOSE);
    EXPECT_EQ(run.WaitForExit(WINDOW_WAIT_MS), 2u);
}

// ---- Colours ---------------------------------------------------------------------------

// The user's colour scheme, in the registry Wine reads it from as a program starts; put
// back as it was at the end.
class ColourScheme {
public:
    explicit ColourScheme(const std::map<std::wstring, std::wstring>& colours) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Colors", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr);
        for (const auto& [name, value] : colours) {
            wchar_t old[64] = L"";
            DWORD size = sizeof old;
            DWORD type = 0;
            const bool had = RegQueryValueExW(m_key, name.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
            m_old[name] = had ? std::wstring(old) : std::wstring();
            Set(name, value);
        }
    }
    ~ColourScheme() {
        for (const auto& [name, value] : m_old) {
            if (value.empty()) {
                RegDeleteValueW(m_key, name.c_str());
            } else {
                Set(name, value);
            }
        }
        RegCloseKey(m_key);
    }
    ColourScheme(const ColourScheme&) = delete;
    ColourScheme& operator=(const ColourScheme&) = delete;

private:
    void Set(const std::wstring& name, const std::wstring& value) {
        RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY m_key = nullptr;
    std::map<std::wstring, std::wstring> m_old;
};

// Windows' "High Contrast Black": white text on black, yellow for the disabled.
const std::map<std::wstring, std::wstring> HIGH_CONTRAST_BLACK = {
    {L"ButtonFace", L"0 0 0"},      {L"ButtonText", L"255 255 255"},
    {L"Window", L"0 0 0"},          {L"WindowText", L"255 255 255"},
    {L"GrayText", L"63 242 63"},    {L"Hilight", L"26 235 255"},
    {L"HilightText", L"0 0 0"},     {L"ActiveTitle", L"0 0 0"},
    {L"TitleText", L"255 255 255"},
};

// The colours of the status's text as drawn on the screen: how many of its pixels are pure
// red, and how many are of the text colour expected.
struct StatusPixels {
    int red = 0;
    int text = 0;
};
StatusPixels ReadStatusPixels(HWND main, COLORREF text) {
    StatusPixels pixels;
    RECT rect{};
    GetWindowRect(GetDlgItem(main, IDC_STATUS), &rect);
    HDC screen = GetDC(nullptr);
    for (int y = rect.top + 2; y < rect.bottom - 2; ++y) {
        for (int x = rect.left + 2; x < rect.right - 2; ++x) {
            const COLORREF pixel = GetPixel(screen, x, y);
            pixels.red += pixel == RGB(255, 0, 0) ? 1 : 0;
            pixels.text += pixel == text ? 1 : 0;
        }
    }
    ReleaseDC(nullptr, screen);
    return pixels;
}

StatusPixels AlertStatusPixels(COLORREF text) {
    ProgramRun run(DEMO, {L"--sim-fault", L"absent"});
    HWND licence = run.WaitForWindow({IDC_LICENCE_TEXT, IDC_ACCEPT}, WINDOW_WAIT_MS);
    Click(licence, IDC_ACCEPT);
    Click(licence, IDC_OK);
    HWND main = run.WaitForWindow({IDC_START, IDC_CLOSE}, WINDOW_WAIT_MS);
    // "Connect ORVANE-12 to USB port.": an alert, red in the normal theme.
    WaitUntil([&] { return ControlText(main, IDC_STATUS) == L"Connect ORVANE-12 to USB port."; },
              WINDOW_WAIT_MS);
    StatusPixels pixels;
    WaitUntil(
        [&] {
            RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            pixels = ReadStatusPixels(main, text);
            return pixels.red + pixels.text > 20;
        },
        WINDOW_WAIT_MS);
    Click(main, IDC_CLOSE);
    run.WaitForExit(WINDOW_WAIT_MS);
    return pixels;
}

// In the normal colours the alert status is red; in a high-contrast scheme (white on
// black) it takes the scheme's text colour and no red is drawn.
TEST(Win32ColoursUnderWine, TheAlertIsRedOnlyOutsideAHighContrastScheme) {
    const StatusPixels normal = AlertStatusPixels(RGB(0, 0, 0));
    EXPECT_GT(normal.red, 20);
    EXPECT_EQ(normal.text, 0);
    ColourScheme highContrast(HIGH_CONTRAST_BLACK);
    const StatusPixels contrast = AlertStatusPixels(RGB(255, 255, 255));
    EXPECT_EQ(contrast.red, 0);
    EXPECT_GT(contrast.text, 20);
}

}  // namespace
}  // namespace orvane::test
