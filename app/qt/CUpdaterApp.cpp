#include "app/qt/CUpdaterApp.h"

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <cstdio>

#include "app/qt/CLicenseDlg.h"
#include "app/qt/CMainDlg.h"
#include "app/qt/DialogTemplate.h"
#include "app/qt/MessageBox.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

void SetWaitCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace

CUpdaterApp* AfxGetUpdaterApp() { return static_cast<CUpdaterApp*>(AfxGetApp()); }

CUpdaterApp::CUpdaterApp() = default;

CUpdaterApp::~CUpdaterApp() {
    m_signalNotifier.reset();
    m_signals.Uninstall();
    m_knockNotifier.reset();
}

std::string CUpdaterApp::ToolkitNote() const {
    return "Qt's own options, such as -platform NAME, are taken as well.";
}

void CUpdaterApp::StartToolkit(const DesktopProgram& program, int& argc, char** argv) {
    // Takes its own arguments out of argv: what is left is the program's.
    m_application = std::make_unique<QApplication>(argc, argv);
    if (program.desktopEntry != nullptr) {
        QGuiApplication::setDesktopFileName(QString::fromUtf8(program.desktopEntry));
    }
}

void CUpdaterApp::Tell(const AppAnswer& answer) {
    std::fputs(answer.text.c_str(), answer.error ? stderr : stdout);
}

void CUpdaterApp::EndToolkit() { m_application.reset(); }

void CUpdaterApp::PrepareToolkit() {
    // Qt needs no control library registration and no rich-edit library; the program
    // ends only on its own quit message, never because a window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // A high-contrast theme's disabled texts, which Qt may derive as black on black.
    QApplication::setPalette(WithLegibleDisabledText(QApplication::palette()));
    DeviceConnection::SetWaitCursorHook(&SetWaitCursor);
}

void CUpdaterApp::TellAlreadyRunning(const std::string& text, const std::string& caption) {
    MessageBoxRequest box;
    box.text = QString::fromStdString(text);
    box.caption = QString::fromStdString(caption);
    box.icon = MessageBoxIcon::Information;
    ShowMessageBox(box);
}

CUpdaterDlg* CUpdaterApp::NewMainDialog() { return new CUpdaterDlg(); }

void CUpdaterApp::ListenToOutside() {
    if (m_hMutex && m_hMutex->KnockHandle() != NO_WAIT_HANDLE) {
        m_knockNotifier =
            std::make_unique<QSocketNotifier>(m_hMutex->KnockHandle(), QSocketNotifier::Read);
        QObject::connect(m_knockNotifier.get(), &QSocketNotifier::activated, &m_quitContext,
                         [this] {
                             if (m_hMutex && m_hMutex->TakeKnocks() > 0) {
                                 BringToFront();
                             }
                         });
    }
    // Without them the signals keep their default: the program ends at once.
    if (m_signals.Install()) {
        m_signalNotifier =
            std::make_unique<QSocketNotifier>(m_signals.ReadFd(), QSocketNotifier::Read);
        QObject::connect(m_signalNotifier.get(), &QSocketNotifier::activated, &m_quitContext,
                         [this] {
                             if (!m_signals.Take().empty()) {
                                 OnTerminationSignal();
                             }
                         });
    }
}

void CUpdaterApp::StopListeningForKnocks() { m_knockNotifier.reset(); }

void CUpdaterApp::StopCatchingEndRequests() {
    // From here on the signals end the program as they would any other.
    m_signalNotifier.reset();
    m_signals.Uninstall();
}

CMainDlg* CUpdaterApp::MainDialog() const { return static_cast<CMainDlg*>(MainWindowOrCreating()); }

void CUpdaterApp::BringToFront() {
    CMainDlg* dialog = MainDialog();
    if (dialog == nullptr || !dialog->HasWindow()) {
        return;
    }
    if (dialog->isMinimized()) {
        dialog->showNormal();
    }
    dialog->raise();
    // What the user must answer or watch stays on top and takes the keyboard: the
    // licence or a message box, else the progress dialog, else the window itself.
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr && dialog->ProgressDialog() != nullptr) {
        top = dialog->ProgressDialog();
    }
    if (top != nullptr) {
        top->raise();
        top->activateWindow();
    } else {
        dialog->activateWindow();
    }
}

void CUpdaterApp::OnTerminationSignal() {
    CMainDlg* dialog = MainDialog();
    if (dialog == nullptr) {
        return;
    }
    // While the licence is asked, the answer is no, as its close box gives.
    if (auto* licence = qobject_cast<CLicenseDlg*>(QApplication::activeModalWidget())) {
        licence->reject();
        return;
    }
    dialog->OnSysCommand(CLOSE_COMMAND);
}

int CUpdaterApp::RunMessageLoop() {
    if (m_quitPosted) {
        return m_quitCode;
    }
    m_inMessageLoop = true;
    const int code = QApplication::exec();
    m_inMessageLoop = false;
    return code;
}

void CUpdaterApp::PostQuitMessage(int code) {
    m_quitPosted = true;
    m_quitCode = code;
    SetExitCode(code);
    QMetaObject::invokeMethod(
        &m_quitContext,
        [this] {
            if (m_inMessageLoop) {
                QCoreApplication::exit(m_quitCode);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace orvane
