#pragma once
#include <windows.h>

namespace orvane {

// Dialog resource 100, modal: the program's icon, its name and version, the maker's
// notice and OK.
class CAboutDlg {
public:
    CAboutDlg() = default;
    ~CAboutDlg();
    CAboutDlg(const CAboutDlg&) = delete;
    CAboutDlg& operator=(const CAboutDlg&) = delete;

    INT_PTR DoModal(HWND parent);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void OnInitDialog(HWND window);

    HICON m_hIcon = nullptr;
};

}  // namespace orvane
