/*
 * Shows a modal about box from a dialog resource and fills it in as it starts. DoModal sends the
 * object's address along as the init parameter, DialogProc hands it to OnInitDialog, and that
 * loads the icon and sets texts from the application object.
 */
#include "app/win32/CAboutDlg.h"

#include "app/core/AboutDlgCore.h"
#include "app/core/DialogIds.h"
#include "app/win32/CUpdaterApp.h"
#include "app/win32/UiText.h"
#include "platform/win32/WideText.h"
#include "texts/Texts.h"

namespace orvane {
namespace {
constexpr int ABOUT_ICON_SIZE = 48;

// Copying unit by unit keeps surrogate pairs whole, because wchar_t is 16 bits on Windows.
std::string Utf8(const std::u16string& text) {
    return Narrow(std::wstring(text.begin(), text.end()));
}
}  // namespace

CAboutDlg::~CAboutDlg() {
    // The icon is loaded without LR_SHARED, so it has to be destroyed here, after the box that
    // shows it has closed.
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

INT_PTR CAboutDlg::DoModal(HWND parent) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), parent,
                           &CAboutDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        reinterpret_cast<CAboutDlg*>(lparam)->OnInitDialog(window);
        return TRUE;
    }
    // Escape and the close box also arrive as IDCANCEL, through the system's dialog handling.
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

void CAboutDlg::OnInitDialog(HWND window) {
    m_hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                            MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                            ABOUT_ICON_SIZE, ABOUT_ICON_SIZE, LR_DEFAULTCOLOR));
    if (HWND icon = GetDlgItem(window, IDC_ABOUT_ICON); icon != nullptr && m_hIcon != nullptr) {
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(m_hIcon), 0);
    }
    const CUpdaterApp* app = AfxGetUpdaterApp();
    // Without an application object the box still gets texts, built with no language, an empty
    // name and version zeros.
    const AboutDlgTexts texts =
        app != nullptr ? AboutDialogTexts(app->m_language, Utf8(app->m_productName),
                                          app->m_productVersionMajor, app->m_productVersionMinor,
                                          app->m_productVersionBuild)
                       : AboutDialogTexts(LANG_INDEX_NONE, std::string(), 0, 0, 0);
    SetText(window, texts.caption);
    SetText(GetDlgItem(window, IDC_OK), texts.ok);
    SetText(GetDlgItem(window, IDC_ABOUT_VERSION), texts.version);
}

}  // namespace orvane
