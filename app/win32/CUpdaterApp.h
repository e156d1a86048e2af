#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/SingleInstanceLock.h"

namespace orvane {

class CMainDlg;

// A later copy knocked on the single-instance lock: the main window comes to the front.
// Posted to the main window; the Win32 front end's own message.
constexpr UINT WM_APP_KNOCK = WM_APP + 16;

// The application object: picks the language, reads the product name and version, keeps
// a second copy from starting, creates the main dialog and runs the message loop until
// the quit message, whose code is the program's exit code.
class CUpdaterApp {
public:
    CUpdaterApp();
    virtual ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    // True when the main dialog exists and the message loop is to run.
    bool InitInstance();
    // Releases the main dialog; returns the code of the quit message that ended the loop.
    int ExitInstance();
    // InitInstance, the message loop, ExitInstance: the program's exit code.
    int Run();

    // The main window, and the dialog it shows on top (licence, message box, progress),
    // come to the front.
    void BringToFront();

    // Run once this copy holds the single-instance lock, before its main dialog is made:
    // what a second copy, which is refused, must never do (open the trace file for
    // writing). An exit code ends the program there.
    std::function<std::optional<int>()> m_afterSingleInstance;

    std::unique_ptr<SingleInstanceLock> m_hMutex;
    int32_t m_language = -1;
    int32_t m_productVersionMajor = 0;
    int32_t m_productVersionMinor = 0;
    int32_t m_productVersionBuild = 0;
    std::string m_productName;  // UTF-8; at most 64 UTF-16 units
    CMainDlg* m_pMainWnd = nullptr;

private:
    int MessageLoop();
    void ListenForKnocks();
    void StopListeningForKnocks();
    static void CALLBACK OnKnock(void* context, BOOLEAN timedOut);

    // The dialog being created, or the main window once it is.
    CMainDlg* m_creating = nullptr;
    // A system thread-pool wait on the knock event; it posts WM_APP_KNOCK.
    HANDLE m_knockWait = nullptr;
    int m_exitCode = 0;
};

// The application object of this process (the first one built), or null.
CUpdaterApp* AfxGetUpdaterApp();

}  // namespace orvane
