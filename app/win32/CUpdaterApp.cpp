#include "app/win32/CUpdaterApp.h"

#include <commctrl.h>

#include "app/win32/CMainDlg.h"
#include "app/win32/UiText.h"
#include "platform/win32/NativeHandle.h"
#include "platform/win32/WideText.h"
#include "texts/Texts.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

void SetWaitCursor(bool busy) { SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW)); }

bool Write(HANDLE handle, const std::string& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(text);
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != FALSE;
    }
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
           FALSE;
}

}  // namespace

CUpdaterApp* AfxGetUpdaterApp() { return static_cast<CUpdaterApp*>(AfxGetApp()); }

CUpdaterApp::CUpdaterApp() {
    // The texts as the program's string resources hold them, not as they were compiled:
    // a translation made in the resources is the one the windows show.
    UseStringSource(&ResourceString);
}

CUpdaterApp::~CUpdaterApp() { StopListeningForKnocks(); }

void CUpdaterApp::Tell(const AppAnswer& answer) {
    // Whoever started the program: its standard output or error when it has them (a
    // redirection, a shell), else the console of the process that started it, else a
    // message box.
    const DWORD which = answer.error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    if (Write(GetStdHandle(which), answer.text)) {
        return;
    }
    // A program of the windows subsystem started from a console has none of its own.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        const bool written = Write(console, answer.text);
        if (console != INVALID_HANDLE_VALUE) {
            CloseHandle(console);
        }
        FreeConsole();
        if (written) {
            return;
        }
    }
    MessageBoxW(nullptr, Widen(answer.text).c_str(), L"ORVANE-12 FW-Updater",
                (answer.error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK);
}

void CUpdaterApp::PrepareToolkit() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The licence's "RichEdit20W"; whether it loaded is not looked at.
    LoadLibraryW(L"riched20.dll");
    DeviceConnection::SetWaitCursorHook(&SetWaitCursor);
}

void CUpdaterApp::TellAlreadyRunning(const std::string& text, const std::string& caption) {
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_ICONINFORMATION | MB_OK);
}

CUpdaterDlg* CUpdaterApp::NewMainDialog() {
    auto* dialog = new CUpdaterDlg();
    // A knock brings it forward from now on, once it has a window: the licence too.
    m_knockTarget.store(&dialog->Target());
    return dialog;
}

CMainDlg* CUpdaterApp::MainDialog() const { return static_cast<CMainDlg*>(MainWindowOrCreating()); }

void CUpdaterApp::ListenToOutside() {
    // The session's end comes as the window's own messages (WM_QUERYENDSESSION).
    if (!m_hMutex || m_hMutex->KnockHandle() == NO_WAIT_HANDLE) {
        return;
    }
    RegisterWaitForSingleObject(&m_knockWait, NativeHandle(m_hMutex->KnockHandle()),
                                &CUpdaterApp::OnKnock, this, INFINITE, WT_EXECUTEDEFAULT);
}

void CUpdaterApp::StopListeningForKnocks() {
    if (m_knockWait != nullptr) {
        // Waits for a call under way: none runs once this has returned.
        UnregisterWaitEx(m_knockWait, INVALID_HANDLE_VALUE);
        m_knockWait = nullptr;
    }
    m_knockTarget.store(nullptr);
}

void CALLBACK CUpdaterApp::OnKnock(void* context, BOOLEAN timedOut) {
    auto* app = static_cast<CUpdaterApp*>(context);
    // On a pool thread: the lock's event stays set until the window's thread takes it.
    if (!timedOut && app->m_hMutex && app->m_hMutex->TakeKnocks() > 0) {
        if (MessageTarget* target = app->m_knockTarget.load()) {
            target->Post(WM_APP_KNOCK, 0, 0);
        }
    }
}

void CUpdaterApp::BringToFront() {
    CMainDlg* dialog = MainDialog();
    if (dialog == nullptr || dialog->Window() == nullptr) {
        return;
    }
    HWND window = dialog->Window();
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    // What the user must answer or watch comes first: the licence or a message box, else
    // the progress dialog, else the window itself.
    HWND top = GetLastActivePopup(window);
    SetForegroundWindow(top != nullptr ? top : window);
}

int CUpdaterApp::RunMessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        auto* dialog = static_cast<CMainDlg*>(m_pMainWnd);
        if (dialog != nullptr && dialog->PreTranslateMessage(&message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace orvane
