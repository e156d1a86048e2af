#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/SingleInstanceLock.h"
#include "platform/TerminationSignals.h"

class QSocketNotifier;

namespace orvane {

class CMainDlg;
class CUpdaterDlg;

// The application object: picks the language, reads the product name and version,
// keeps a second copy from starting, and owns the main dialog while the message loop
// runs. A QApplication must exist while it starts, runs and ends.
class CUpdaterApp {
public:
    CUpdaterApp();
    virtual ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    // True when the main dialog exists and the message loop is to run.
    virtual bool InitInstance();
    // Releases the main dialog; returns the code of the quit message that ended the loop.
    virtual int ExitInstance();
    // The main dialog to create; tests give their own kind.
    virtual CUpdaterDlg* NewMainDialog();
    // InitInstance, the message loop, ExitInstance: the program's exit code.
    int Run();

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

    // Run once this copy holds the single-instance lock, before its main dialog is made:
    // what a second copy, which is refused, must never do (open the trace file for
    // writing). An exit code ends the program there.
    std::function<std::optional<int>()> m_afterSingleInstance;

    std::unique_ptr<SingleInstanceLock> m_hMutex;
    int32_t m_language = -1;
    int32_t m_productVersionMajor = 0;
    int32_t m_productVersionMinor = 0;
    int32_t m_productVersionBuild = 0;
    QString m_productName;  // at most 64 UTF-16 units
    CMainDlg* m_pMainWnd = nullptr;

private:
    // The dialog being created, or the main window once it is.
    CMainDlg* MainDialog() const;
    void ListenForKnocks();
    void CatchTerminationSignals();

    QObject m_quitContext;  // drops a posted quit whose application object is gone
    CMainDlg* m_creating = nullptr;
    TerminationSignals m_signals;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    std::unique_ptr<QSocketNotifier> m_knockNotifier;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    bool m_inMessageLoop = false;
    int m_exitCode = 0;
};

// The application object of this process (the first one built), or null.
CUpdaterApp* AfxGetUpdaterApp();

}  // namespace orvane
