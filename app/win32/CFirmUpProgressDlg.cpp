/*
 * Drives the modeless window shown while an update runs. Create hands the object's address to the
 * dialog procedure, which stores it in the window and passes later messages to OnMessage. A
 * WM_APP_PROGRESS message moves the bar and then runs the position hook, from which the owner can
 * call ShowLine, so bar and line change together. The object owns both the window and the heavier
 * warning font.
 */
#include "app/win32/CFirmUpProgressDlg.h"

#include <commctrl.h>

#include "app/core/DialogIds.h"
#include "app/core/ProgressDlgCore.h"
#include "app/win32/UiText.h"
#include "platform/MessageTarget.h"

namespace orvane {

// The window goes before the font, because its warning control uses that font until it is
// destroyed.
CFirmUpProgressDlg::~CFirmUpProgressDlg() {
    if (m_hWnd != nullptr) {
        ::DestroyWindow(m_hWnd);
    }
    if (m_hWarningFont != nullptr) {
        DeleteObject(m_hWarningFont);
    }
}

// WM_INITDIALOG runs inside CreateDialogParamW, so DialogProc has already set m_hWnd when the call
// returns; on failure the assignment leaves it null.
bool CFirmUpProgressDlg::Create(HWND parent) {
    m_hWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), parent,
                                &CFirmUpProgressDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    return m_hWnd != nullptr;
}

INT_PTR CALLBACK CFirmUpProgressDlg::DialogProc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        auto* dialog = reinterpret_cast<CFirmUpProgressDlg*>(lparam);
        dialog->m_hWnd = window;
        dialog->OnInitDialog();
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no stored pointer yet
    // and get the default handling.
    auto* dialog = reinterpret_cast<CFirmUpProgressDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->OnMessage(message, wparam, lparam) : FALSE;
}

void CFirmUpProgressDlg::OnInitDialog() {
    m_highContrast = IsHighContrastTheme();
    const ProgressDlgTexts texts = ProgressDialogTexts(CurrentLanguage());
    SetText(m_hWnd, texts.caption);
    SetText(GetDlgItem(m_hWnd, IDC_PROGRESS_WARNING), texts.warning);
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, PROGRESS_BAR_MIN,
                        PROGRESS_BAR_MAX);
    ShowLine(ProgressLine(CurrentLanguage(), UpdateProgress{}));
    const auto font = reinterpret_cast<HFONT>(
        SendDlgItemMessageW(m_hWnd, IDC_PROGRESS_WARNING, WM_GETFONT, 0, 0));
    // Without a heavier font the warning keeps the one from the template.
    if (HFONT heavier = HeavierFont(font)) {
        if (m_hWarningFont != nullptr) {
            DeleteObject(m_hWarningFont);
        }
        m_hWarningFont = heavier;
        SendDlgItemMessageW(m_hWnd, IDC_PROGRESS_WARNING, WM_SETFONT,
                            reinterpret_cast<WPARAM>(heavier), TRUE);
    }
}

void CFirmUpProgressDlg::ShowLine(const std::string& line) {
    HWND control = GetDlgItem(m_hWnd, IDC_PROGRESS_LINE);
    // An unchanged line is left alone, so that repeated news is not announced again as a change of
    // name.
    if (GetText(control) != line) {
        SetText(control, line);
        NotifyNameChange(control);
    }
}

INT_PTR CFirmUpProgressDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_APP_PROGRESS:
            // The position travels as a signed number: a wparam posted as -1 becomes -1 again
            // here, not a huge positive value.
            SendDlgItemMessageW(
                m_hWnd, IDC_PROGRESS_BAR, PBM_SETPOS,
                static_cast<WPARAM>(ProgressBarPosition(static_cast<intptr_t>(wparam))), 0);
            NotifyValueChange(GetDlgItem(m_hWnd, IDC_PROGRESS_BAR));
            // Calling an empty std::function would throw, and a hook need not have been set.
            if (m_positionHook) {
                m_positionHook();
            }
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == IDC_PROGRESS_WARNING) {
                return AlertTextColours(reinterpret_cast<HDC>(wparam), m_highContrast);
            }
            return FALSE;
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
            // The user changed the theme: the warning takes its colours again.
            m_highContrast = IsHighContrastTheme();
            InvalidateRect(m_hWnd, nullptr, TRUE);
            return FALSE;
        case WM_COMMAND:  // its own OK and cancel commands (Enter, Escape) do nothing
        case WM_CLOSE:
            // TRUE stops the dialog manager's own handling, so Alt+F4 does not close the window
            // either; the destructor's DestroyWindow does not come through here.
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace orvane
