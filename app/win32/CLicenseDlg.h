#pragma once
#include <windows.h>

#include "app/core/LicenceDlgCore.h"

namespace orvane {

// Dialog resource 201, modal: the licence of the program's language in a read-only rich
// edit control, and OK only after the user chose to accept.
class CLicenseDlg {
public:
    CLicenseDlg();
    // IDOK when the user accepted, IDCANCEL otherwise (Cancel, Escape, the close box).
    INT_PTR DoModal(HWND parent);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnInitDialog();
    void ShowLicenceText();

    LicenceDlgCore m_core;
    HWND m_hWnd = nullptr;
};

}  // namespace orvane
