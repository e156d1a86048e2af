#pragma once
#include <QObject>
#include <memory>

#include "app/core/UpdaterAppCore.h"
#include "app/qt/CMainDlg.h"
#include "platform/TerminationSignals.h"

class QApplication;
class QSocketNotifier;

namespace orvane {

// The application object with Qt: the order of its start and end is the core's; this makes
// Qt's calls. Main makes the QApplication; without Main (the tests), one must exist while
// it starts, runs and ends.
class CUpdaterApp : public UpdaterAppCore {
public:
    CUpdaterApp();
    ~CUpdaterApp() override;

    // The main dialog to create; tests give their own kind.
    CUpdaterDlg* NewMainDialog() override;

    // Ends the message loop with that code, as a posted quit message would: a quit
    // posted before the loop runs ends it as soon as it starts.
    void PostQuitMessage(int code);
    bool IsQuitPosted() const { return m_quitPosted; }
    int QuitCode() const { return m_quitCode; }

    // A later copy knocked on the lock: the main window, and the dialog on top of it,
    // come to the front.
    void BringToFront();
    // SIGTERM or SIGINT, as the session sends them at log-out, or SIGHUP, its terminal
    // closed: what the close box does (the program ends with 2, except while an update
    // runs).
    void OnTerminationSignal();

protected:
    std::string ToolkitNote() const override;
    void StartToolkit(const DesktopProgram& program, int& argc, char** argv) override;
    void Tell(const AppAnswer& answer) override;
    void PrepareToolkit() override;
    void TellAlreadyRunning(const std::string& text, const std::string& caption) override;
    void ListenToOutside() override;
    int RunMessageLoop() override;
    void StopListeningForKnocks() override;
    void StopCatchingEndRequests() override;
    void EndToolkit() override;

private:
    // The dialog being created, or the main window once it is.
    CMainDlg* MainDialog() const;

    std::unique_ptr<QApplication> m_application;
    QObject m_quitContext;  // drops a posted quit whose application object is gone
    TerminationSignals m_signals;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    std::unique_ptr<QSocketNotifier> m_knockNotifier;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    bool m_inMessageLoop = false;
};

// The application object of this process (the first one built), or null.
CUpdaterApp* AfxGetUpdaterApp();

}  // namespace orvane
