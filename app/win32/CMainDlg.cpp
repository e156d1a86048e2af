#include "app/win32/CMainDlg.h"

#include <algorithm>

#include "app/core/Accessibility.h"
#include "app/win32/CAboutDlg.h"
#include "app/win32/CLicenseDlg.h"
#include "app/win32/CUpdaterApp.h"
#include "app/win32/UiText.h"
#include "platform/win32/WideText.h"
#include "resources/Resources.h"

namespace orvane {
namespace {

constexpr UINT_PTR ESTIMATE_TIMER = 1;
constexpr UINT_PTR BUSY_TIMER = 2;
// The framework's activation handling runs first; the focus follows after it.
constexpr UINT WM_APP_ACTIVATED = WM_APP + 17;
constexpr int CELL_GAP = 10;
// What a row label's text keeps clear of its version cell, in dialog units.
constexpr int ROW_LABEL_GAP = 2;
constexpr int LARGE_ICON = 48;
constexpr int SMALL_ICON = 16;

// A control's rectangle in its parent's client coordinates.
RECT ClientRect(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// An administrator accepted the licence for every user of this computer: the MSI package's
// ACCEPTEULA=1 writes this value (64-bit view, as the programs are 64-bit).
bool LicenceAcceptedForEveryUser() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\ORVANE-12 FW-Updater", L"LicenceAccepted",
                        RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
           value == 1;
}

// The width of text in a control's font, as the control draws it on one line.
LONG TextWidth(HWND control, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(control);
    const auto old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return extent.cx;
}

}  // namespace

CMainDlg::CMainDlg() : m_core(*this, m_target, CurrentLanguage()) {}

CMainDlg::~CMainDlg() {
    // Nothing the workers post from here on reaches the window.
    m_target.Detach();
    m_progressTarget.Detach();
    DestroyWindow();
    for (HFONT font : {m_hAlertFont, m_hRowLabelFonts[0], m_hRowLabelFonts[1]}) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    for (HICON icon : {m_hIcon, m_hSmallIcon}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

bool CMainDlg::Create() {
    m_hWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr,
                                &CMainDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    return m_hWnd != nullptr;
}

void CMainDlg::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return;
    }
    m_core.OnDestroy();
    m_target.Detach();
    ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

bool CMainDlg::PreTranslateMessage(MSG* message) {
    if (m_progressDlg && m_progressDlg->Window() != nullptr &&
        IsDialogMessageW(m_progressDlg->Window(), message)) {
        return true;
    }
    return m_hWnd != nullptr && IsDialogMessageW(m_hWnd, message);
}

INT_PTR CALLBACK CMainDlg::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        auto* dialog = reinterpret_cast<CMainDlg*>(lparam);
        dialog->m_hWnd = window;
        dialog->m_target.Attach(window);
        DragAcceptFiles(window, TRUE);
        dialog->m_core.OnInitDialog();
        return TRUE;
    }
    auto* dialog = reinterpret_cast<CMainDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr && dialog->m_hWnd == window
               ? dialog->OnMessage(message, wparam, lparam)
               : FALSE;
}

INT_PTR CMainDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return TRUE;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == ABOUT_MENU_COMMAND || (wparam & 0xFFF0) == SC_CLOSE) {
                m_core.OnSysCommand(static_cast<unsigned>(wparam & 0xFFF0));
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // From outside (the task bar, another program): what the close box does.
            m_core.OnSysCommand(CLOSE_COMMAND);
            return TRUE;
        case WM_QUERYENDSESSION:
            // The system asks before it logs off or shuts down: not while an update runs.
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, m_core.MayClose() ? TRUE : FALSE);
            return TRUE;
        case WM_ENDSESSION:
            if (wparam != FALSE) {
                m_core.OnSysCommand(CLOSE_COMMAND);
            }
            return TRUE;
        case WM_ACTIVATE:
            PostMessageW(m_hWnd, WM_APP_ACTIVATED, LOWORD(wparam) != WA_INACTIVE, 0);
            return FALSE;
        case WM_APP_ACTIVATED:
            m_core.OnActivate(wparam != 0);
            return TRUE;
        case WM_APP_KNOCK:
            if (CUpdaterApp* app = AfxGetUpdaterApp()) {
                app->BringToFront();
            }
            return TRUE;
        case WM_TIMER:
            if (wparam == ESTIMATE_TIMER) {
                m_core.OnEstimateTimer();
            } else if (wparam == BUSY_TIMER) {
                m_core.OnBusyTimer();
            }
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wparam));
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_CTLCOLORSTATIC:
            if (m_alert && GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == IDC_STATUS) {
                return AlertTextColours(reinterpret_cast<HDC>(wparam), m_highContrast);
            }
            return FALSE;
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
            // The user changed the theme (colours, high contrast): the status follows.
            m_highContrast = IsHighContrastTheme();
            InvalidateRect(m_hWnd, nullptr, TRUE);
            return FALSE;
        default:
            if (message >= WM_APP_DEVICE_NOTIFY && message <= WM_APP_DEVICE_ACCESS) {
                m_core.OnMessage(message, static_cast<intptr_t>(wparam), lparam);
                return TRUE;
            }
            return FALSE;
    }
}

void CMainDlg::OnCommand(int id) {
    switch (id) {
        case IDC_START:
            m_core.OnStart();
            break;
        case IDC_CLOSE:
            m_core.OnCloseButton();
            break;
        case IDCANCEL:
            m_core.OnCancel();
            break;
        default:  // OK never closes the window
            break;
    }
}

void CMainDlg::OnDropFiles(HDROP drop) {
    // Only the first file of a drop counts, and only while the window takes input.
    std::wstring path;
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length > 0) {
        path.resize(length + 1);
        path.resize(DragQueryFileW(drop, 0, path.data(), length + 1));
    }
    DragFinish(drop);
    if (!path.empty() && IsWindowEnabled(m_hWnd)) {
        m_core.OnDropFile(Narrow(path));
    }
}

// ---- MainDlgView -----------------------------------------------------------------------

void CMainDlg::SetupWindow(const std::string& caption, const std::string& aboutEntry) {
    m_highContrast = IsHighContrastTheme();
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE); menu != nullptr && !aboutEntry.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, ABOUT_MENU_COMMAND, Widen(aboutEntry).c_str());
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    m_hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                            LARGE_ICON, LARGE_ICON, LR_DEFAULTCOLOR));
    m_hSmallIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                      SMALL_ICON, SMALL_ICON, LR_DEFAULTCOLOR));
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    SetText(m_hWnd, caption);
    m_hStatusFont = reinterpret_cast<HFONT>(SendMessageW(Item(IDC_STATUS), WM_GETFONT, 0, 0));
    if (HFONT heavier = HeavierFont(m_hStatusFont)) {
        if (m_hAlertFont != nullptr) {
            DeleteObject(m_hAlertFont);
        }
        m_hAlertFont = heavier;
    }
}

void CMainDlg::SetControlText(int id, const std::string& text) {
    SetText(Item(id), text);
    if (id == IDC_CURRENT_LABEL || id == IDC_UPDATED_LABEL) {
        FitRowLabel(id);
    }
}

void CMainDlg::FitRowLabel(int id) {
    // The row labels are one line high and end short of the version cells, by
    // ROW_LABEL_GAP. Where a language's text is wider than the template's width (the
    // faces of Japanese and Chinese here are wider than those the template was made for),
    // the label takes the room up to that gap; where it is wider still, the label's font
    // is made smaller until the text fits there, rather than lose its end or touch the cell.
    HWND label = Item(id);
    HWND cell = Item(IDC_CURRENT_TEMPLATE);
    if (label == nullptr || cell == nullptr) {
        return;
    }
    RECT gap{0, 0, ROW_LABEL_GAP, 0};
    MapDialogRect(m_hWnd, &gap);
    const RECT rect = ClientRect(label);
    const LONG width = rect.right - rect.left;
    const LONG room = std::max(ClientRect(cell).left - rect.left - gap.right, width);
    const std::wstring text = Widen(GetText(label));
    HFONT& own = m_hRowLabelFonts[id == IDC_CURRENT_LABEL ? 0 : 1];
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    LONG wanted = TextWidth(label, font, text);
    LOGFONTW description{};
    if (wanted > room && font != nullptr &&
        GetObjectW(font, sizeof description, &description) != 0 && description.lfHeight != 0) {
        // A pixel smaller at a time, down to three quarters of the dialog's size.
        const LONG step = description.lfHeight < 0 ? 1 : -1;
        const LONG smallest = description.lfHeight * 3 / 4;
        HFONT smaller = nullptr;
        while (wanted > room && description.lfHeight != smallest) {
            description.lfHeight += step;
            if (smaller != nullptr) {
                DeleteObject(smaller);
            }
            smaller = CreateFontIndirectW(&description);
            wanted = TextWidth(label, smaller, text);
        }
        if (smaller != nullptr) {
            SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(smaller), FALSE);
            if (own != nullptr) {
                DeleteObject(own);
            }
            own = smaller;
        }
    }
    if (wanted > width) {
        SetWindowPos(label, nullptr, 0, 0, std::min(wanted, room), rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

std::string CMainDlg::ControlText(int id) const { return GetText(Item(id)); }

void CMainDlg::EnableControl(int id, bool enable) {
    if (HWND control = Item(id)) {
        ::EnableWindow(control, enable);
    }
}

void CMainDlg::FocusControl(int id) {
    // As the dialog manager moves it, default button and all.
    if (HWND control = Item(id)) {
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }
}

bool CMainDlg::HasKeyboardFocus() const { return GetFocus() != nullptr; }

void CMainDlg::ShowStatus(const std::string& text, bool alert) {
    HWND status = Item(IDC_STATUS);
    if (status == nullptr) {
        return;
    }
    m_alert = alert;
    if (HFONT font = alert ? m_hAlertFont : m_hStatusFont) {
        SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    SetText(status, text);
    InvalidateRect(status, nullptr, TRUE);
    // Its text is its name: a screen reader hears of the change.
    NotifyNameChange(status);
}

void CMainDlg::EnableWindow(bool enable) { ::EnableWindow(m_hWnd, enable); }

void CMainDlg::ShowWindow() {
    ::ShowWindow(m_hWnd, SW_SHOW);
    CentreWindow(m_hWnd, nullptr);
    UpdateWindow(m_hWnd);
}

void CMainDlg::BringToTop() { SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

void CMainDlg::BuildVersionTable() {
    BuildVersionRow(IDC_CURRENT_TEMPLATE, m_currentVersionCells, CURRENT_CELL_IDS);
    BuildVersionRow(IDC_UPDATED_TEMPLATE, m_updatedVersionCells, UPDATED_CELL_IDS);
    BuildVersionRow(IDC_TYPE_TEMPLATE, m_typeCells, TYPE_CELL_IDS);
}

void CMainDlg::BuildVersionRow(int templateId, std::array<HWND, VERSION_CELLS>& cells,
                               const int (&ids)[VERSION_CELLS]) {
    HWND templateCell = Item(templateId);
    if (templateCell == nullptr) {
        return;
    }
    RECT rect = ClientRect(templateCell);
    const LONG step = rect.right - rect.left + CELL_GAP;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(templateCell, GWL_STYLE));
    const auto font = SendMessageW(templateCell, WM_GETFONT, 0, 0);
    // A row that a label names: read-only fields, which the system's accessibility proxies
    // name after the static text before them in the window order ("Current version",
    // "1.03"); they look as the template's sunken static texts do. The type row, never
    // shown, keeps the template's static texts.
    const std::optional<int> label = AccessibleLabelOf(IDD_MAIN, ids[0]);
    HWND after = label ? Item(*label) : nullptr;
    for (int i = 0; i < VERSION_CELLS; ++i) {
        const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids[i]));
        if (after != nullptr) {
            const DWORD shown = style & (WS_CHILD | WS_VISIBLE | WS_DISABLED);
            cells[i] =
                CreateWindowExW((style & SS_SUNKEN) != 0 ? WS_EX_STATICEDGE : 0, L"EDIT", L"",
                                shown | ES_READONLY | ES_CENTER | ES_AUTOHSCROLL, rect.left,
                                rect.top, rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                menu, GetModuleHandleW(nullptr), nullptr);
            SetWindowPos(cells[i], after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = cells[i];
        } else {
            cells[i] = CreateWindowExW(0, L"STATIC", L"", style, rect.left, rect.top,
                                       rect.right - rect.left, rect.bottom - rect.top, m_hWnd, menu,
                                       GetModuleHandleW(nullptr), nullptr);
        }
        SendMessageW(cells[i], WM_SETFONT, static_cast<WPARAM>(font), FALSE);
        OffsetRect(&rect, step, 0);
    }
    if (templateId != IDC_TYPE_TEMPLATE) {
        ::ShowWindow(templateCell, SW_HIDE);
    }
}

void CMainDlg::ShowVersionTable(const std::vector<std::string>& updatedVersions) {
    for (auto* row : {&m_currentVersionCells, &m_updatedVersionCells, &m_typeCells}) {
        for (HWND cell : *row) {
            ::ShowWindow(cell, SW_HIDE);
        }
    }
    ::ShowWindow(m_currentVersionCells[0], SW_SHOW);
    ::ShowWindow(m_updatedVersionCells[0], SW_SHOW);
    for (size_t cell = 0; cell < updatedVersions.size() && cell < m_updatedVersionCells.size();
         ++cell) {
        SetText(m_updatedVersionCells[cell], updatedVersions[cell]);
    }
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CMainDlg::ShowCurrentVersion(const std::string& version) {
    if (GetText(m_currentVersionCells[0]) != version) {
        SetText(m_currentVersionCells[0], version);
        NotifyValueChange(m_currentVersionCells[0]);
    }
}

void CMainDlg::EnableUpdatedVersions(size_t count, bool enable) {
    for (size_t cell = 0; cell < count && cell < m_updatedVersionCells.size(); ++cell) {
        ::EnableWindow(m_updatedVersionCells[cell], enable);
    }
}

bool CMainDlg::ShowLicence() {
    if (LicenceAcceptedForEveryUser()) return true;
    CLicenseDlg licence;
    return licence.DoModal(m_hWnd) == IDOK;
}

void CMainDlg::ShowAboutBox() {
    CAboutDlg about;
    about.DoModal(m_hWnd);
}

void CMainDlg::ShowError(const std::string& text, const std::string& caption) {
    MessageBoxW(m_hWnd, Widen(text).c_str(), Widen(caption).c_str(), MB_ICONERROR | MB_OK);
}

bool CMainDlg::AskOkCancel(const std::string& text, const std::string& caption) {
    return MessageBoxW(m_hWnd, Widen(text).c_str(), Widen(caption).c_str(),
                       MB_ICONINFORMATION | MB_OKCANCEL) == IDOK;
}

void CMainDlg::SetWaitCursor(bool wait) {
    if (wait == m_waitCursor) {
        return;
    }
    m_waitCursor = wait;
    SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

bool CMainDlg::OpenProgressDialog() {
    auto dialog = std::make_unique<CFirmUpProgressDlg>();
    if (!dialog->Create(m_hWnd)) {
        return false;
    }
    // The bar moves on WM_APP+2; the line follows with the news that came with it.
    dialog->SetPositionHook([this] { m_core.OnProgressPosted(); });
    m_progressDlg = std::move(dialog);
    m_progressTarget.Attach(m_progressDlg->Window());
    CentreWindow(m_progressDlg->Window(), m_hWnd);
    ::ShowWindow(m_progressDlg->Window(), SW_SHOW);
    return true;
}

void CMainDlg::CloseProgressDialog() {
    // Nothing more reaches the dialog; none open is fine.
    m_progressTarget.Detach();
    m_progressDlg.reset();
}

void CMainDlg::ShowProgressLine(const std::string& line) {
    if (m_progressDlg) {
        m_progressDlg->ShowLine(line);
    }
}

void CMainDlg::RunEstimateTimer(bool run) {
    if (run) {
        SetTimer(m_hWnd, ESTIMATE_TIMER, ESTIMATE_REFRESH_MS, nullptr);
    } else {
        KillTimer(m_hWnd, ESTIMATE_TIMER);
    }
}

void CMainDlg::RunBusyTimer(bool run) {
    if (run) {
        SetTimer(m_hWnd, BUSY_TIMER, DEVICE_BUSY_RETRY_MS, nullptr);
    } else {
        KillTimer(m_hWnd, BUSY_TIMER);
    }
}

void CMainDlg::Quit(int code) { PostQuitMessage(code); }

std::span<const uint8_t> CMainDlg::EmbeddedImage() { return LoadFirmwareImageResource(); }

}  // namespace orvane
