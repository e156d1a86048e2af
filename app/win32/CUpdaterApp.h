#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "app/core/UpdaterAppCore.h"
#include "app/win32/CMainDlg.h"

namespace orvane {

// A later copy knocked on the single-instance lock: the main window comes to the front.
// Posted to the main window; the Win32 front end's own message.
constexpr UINT WM_APP_KNOCK = WM_APP + 16;

// The application object on Windows: the order of its start and end is the core's; this
// makes the system's calls, and runs the message loop until the quit message, whose code
// is the program's exit code.
class CUpdaterApp : public UpdaterAppCore {
public:
    // Its texts come from the program's own resources from here on.
    CUpdaterApp();
    ~CUpdaterApp() override;

    // The main window, and the dialog it shows on top (licence, message box, progress),
    // come to the front.
    void BringToFront();

protected:
    void StartToolkit(const DesktopProgram& program, int& argc, char** argv) override {}
    void Tell(const AppAnswer& answer) override;
    void PrepareToolkit() override;
    void TellAlreadyRunning(const std::string& text, const std::string& caption) override;
    void ListenToOutside() override;
    CUpdaterDlg* NewMainDialog() override;
    int RunMessageLoop() override;
    void StopListeningForKnocks() override;

private:
    CMainDlg* MainDialog() const;
    static void CALLBACK OnKnock(void* context, BOOLEAN timedOut);

    // A system thread-pool wait on the knock event; it posts WM_APP_KNOCK to the main
    // dialog's target, which the pool thread reads here.
    HANDLE m_knockWait = nullptr;
    std::atomic<MessageTarget*> m_knockTarget{nullptr};
};

// The application object of this process (the first one built), or null.
CUpdaterApp* AfxGetUpdaterApp();

}  // namespace orvane
