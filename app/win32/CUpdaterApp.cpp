#include "app/win32/CUpdaterApp.h"

#include <commctrl.h>

#include "app/core/AppInstance.h"
#include "app/win32/CMainDlg.h"
#include "platform/win32/WideText.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

CUpdaterApp* g_app = nullptr;

void SetWaitCursor(bool busy) { SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW)); }

std::string Utf8(const std::u16string& text) {
    return Narrow(std::wstring(text.begin(), text.end()));
}

}  // namespace

CUpdaterApp* AfxGetUpdaterApp() { return g_app; }

CUpdaterApp::CUpdaterApp() {
    if (g_app == nullptr) {
        g_app = this;
    }
}

CUpdaterApp::~CUpdaterApp() {
    StopListeningForKnocks();
    if (m_hMutex) {
        m_hMutex->Release();
        m_hMutex.reset();
    }
    if (g_app == this) {
        g_app = nullptr;
    }
}

bool CUpdaterApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The licence's "RichEdit20W"; whether it loaded is not looked at.
    LoadLibraryW(L"riched20.dll");
    DeviceConnection::SetWaitCursorHook(&SetWaitCursor);

    const AppIdentity identity = ReadAppIdentity();
    m_language = identity.language;
    m_productName = Utf8(identity.version.productName);
    m_productVersionMajor = identity.version.major;
    m_productVersionMinor = identity.version.minor;
    m_productVersionBuild = identity.version.build;

    m_hMutex =
        TakeSingleInstance(m_language, [](const std::string& text, const std::string& caption) {
            MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(),
                        MB_ICONINFORMATION | MB_OK);
        });
    if (!m_hMutex) {
        return false;
    }
    if (m_afterSingleInstance) {
        if (const std::optional<int> exitCode = m_afterSingleInstance()) {
            m_exitCode = *exitCode;
            return false;
        }
    }

    auto* dialog = new CUpdaterDlg();
    m_creating = dialog;
    ListenForKnocks();
    const bool created = dialog->Create();
    m_creating = nullptr;
    if (!created) {
        StopListeningForKnocks();
        delete dialog;
        return false;
    }
    m_pMainWnd = dialog;
    DeviceConnection::SetMainWindow(&dialog->Target());
    ShowWindow(dialog->Window(), SW_SHOW);
    return true;
}

void CUpdaterApp::ListenForKnocks() {
    if (!m_hMutex || m_hMutex->Fd() == NO_WAITABLE) {
        return;
    }
    RegisterWaitForSingleObject(&m_knockWait, LongToHandle(m_hMutex->Fd()), &CUpdaterApp::OnKnock,
                                this, INFINITE, WT_EXECUTEDEFAULT);
}

void CUpdaterApp::StopListeningForKnocks() {
    if (m_knockWait != nullptr) {
        // Waits for a call under way: none runs once this has returned.
        UnregisterWaitEx(m_knockWait, INVALID_HANDLE_VALUE);
        m_knockWait = nullptr;
    }
}

void CALLBACK CUpdaterApp::OnKnock(void* context, BOOLEAN timedOut) {
    auto* app = static_cast<CUpdaterApp*>(context);
    // On a pool thread: the lock's event stays set until the window's thread takes it.
    if (!timedOut && app->m_hMutex && app->m_hMutex->TakeKnocks() > 0) {
        CMainDlg* dialog = app->m_pMainWnd != nullptr ? app->m_pMainWnd : app->m_creating;
        if (dialog != nullptr) {
            dialog->Target().Post(WM_APP_KNOCK, 0, 0);
        }
    }
}

void CUpdaterApp::BringToFront() {
    CMainDlg* dialog = m_pMainWnd != nullptr ? m_pMainWnd : m_creating;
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

int CUpdaterApp::MessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (m_pMainWnd != nullptr && m_pMainWnd->PreTranslateMessage(&message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

int CUpdaterApp::ExitInstance() {
    StopListeningForKnocks();
    CMainDlg* dialog = m_pMainWnd;
    m_pMainWnd = nullptr;
    DeviceConnection::SetMainWindow(nullptr);
    if (dialog != nullptr) {
        dialog->DestroyWindow();
        delete dialog;
    }
    return m_exitCode;
}

int CUpdaterApp::Run() {
    if (InitInstance()) {
        m_exitCode = MessageLoop();
    }
    return ExitInstance();
}

}  // namespace orvane
