/*
 * Shows the licence as a modal dialog and reports the user's choice. DoModal passes the object to
 * the dialog procedure, which stores it in the window and fills the controls during WM_INITDIALOG.
 * The radio buttons report to m_core, and the state of OK is read back from there, so the decision
 * is kept in one place. EndDialog then supplies the value that DoModal returns.
 */
#include "app/win32/CLicenseDlg.h"

#include <richedit.h>

#include "app/core/DialogIds.h"
#include "app/win32/UiText.h"

namespace orvane {
namespace {
constexpr LONG LICENCE_HEIGHT_TWIPS = 220;  // 11 point
// The code page number of little-endian UTF-16, which makes EM_SETTEXTEX read the licence as wide
// characters.
constexpr UINT UTF16_CODE_PAGE = 1200;
// After the dialog has given the text box the focus (which selects all of it): the caret
// back at the start, the text at its top.
constexpr UINT WM_APP_CARET_TO_START = WM_APP + 18;
}  // namespace

CLicenseDlg::CLicenseDlg() : m_core(CurrentLanguage()) {}

// DialogBoxParamW gives -1 when the dialog cannot be created, so a caller that tests for IDOK
// takes a failure as not accepted.
INT_PTR CLicenseDlg::DoModal(HWND parent) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LICENCE), parent,
                           &CLicenseDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CLicenseDlg::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        auto* dialog = reinterpret_cast<CLicenseDlg*>(lparam);
        dialog->m_hWnd = window;
        dialog->OnInitDialog();
        // Posted, not sent: a sent message would run at once, before the dialog has set the focus
        // and selected the text.
        PostMessageW(window, WM_APP_CARET_TO_START, 0, 0);
        // The dialog sets the first focus as usual.
        return TRUE;
    }
    auto* dialog = reinterpret_cast<CLicenseDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->OnMessage(message, wparam, lparam) : FALSE;
}

void CLicenseDlg::OnInitDialog() {
    const LicenceDlgCore::Texts texts = m_core.DialogTexts();
    SetText(m_hWnd, texts.caption);
    // CheckRadioButton sends no WM_COMMAND, so m_core does not hear of this first choice; its
    // initial state has to agree with it.
    CheckRadioButton(m_hWnd, IDC_ACCEPT, IDC_DO_NOT_ACCEPT, IDC_DO_NOT_ACCEPT);
    EnableWindow(GetDlgItem(m_hWnd, IDC_OK), m_core.OkEnabled());
    ShowLicenceText();
    SetText(GetDlgItem(m_hWnd, IDC_ACCEPT), texts.accept);
    SetText(GetDlgItem(m_hWnd, IDC_DO_NOT_ACCEPT), texts.doNotAccept);
    SetText(GetDlgItem(m_hWnd, IDC_OK), texts.ok);
    SetText(GetDlgItem(m_hWnd, IDC_CANCEL_BUTTON), texts.cancel);
    // The main window, its owner, is not placed yet when the licence opens: the screen's
    // middle, not that window's corner.
    CentreWindow(m_hWnd, nullptr);
}

void CLicenseDlg::ShowLicenceText() {
    HWND text = GetDlgItem(m_hWnd, IDC_LICENCE_TEXT);
    if (text == nullptr) {
        return;
    }
    const std::u16string licence = m_core.LicenceText();
    SendMessageW(text, EM_SETSEL, 0, 0);
    SETTEXTEX replace{ST_DEFAULT, UTF16_CODE_PAGE};
    SendMessageW(text, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&replace),
                 reinterpret_cast<LPARAM>(licence.c_str()));
    // cbSize tells the control which structure version it gets and must be set first. The current
    // default format is read, then only size and face are replaced, so its other attributes go
    // back as they were.
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(text, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    format.dwMask |= CFM_SIZE | CFM_FACE;
    format.yHeight = LICENCE_HEIGHT_TWIPS;
    lstrcpynW(format.szFaceName, L"MS Shell Dlg", LF_FACESIZE);
    SendMessageW(text, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    SendMessageW(text, EM_SETSEL, 0, 0);
}

INT_PTR CLicenseDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP_CARET_TO_START) {
        SendDlgItemMessageW(m_hWnd, IDC_LICENCE_TEXT, EM_SETSEL, 0, 0);
        SendDlgItemMessageW(m_hWnd, IDC_LICENCE_TEXT, WM_VSCROLL, SB_TOP, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    switch (LOWORD(wparam)) {
        case IDC_ACCEPT:
            m_core.OnAccept();
            break;
        case IDC_DO_NOT_ACCEPT:
            m_core.OnDoNotAccept();
            break;
        case IDC_OK:
            // Enter reaches here too: only once the user chose to accept.
            if (m_core.OkEnabled()) {
                EndDialog(m_hWnd, IDOK);
            }
            // The command counts as handled even when OK is refused; the dialog then just stays
            // open.
            return TRUE;
        case IDC_CANCEL_BUTTON:
            EndDialog(m_hWnd, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
    // Only the two radio buttons get here: choosing to accept can enable OK, and changing back can
    // disable it again.
    EnableWindow(GetDlgItem(m_hWnd, IDC_OK), m_core.OkEnabled());
    return TRUE;
}

}  // namespace orvane
