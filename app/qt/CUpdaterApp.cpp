#include "app/qt/CUpdaterApp.h"

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include "app/core/AppInstance.h"
#include "app/qt/CLicenseDlg.h"
#include "app/qt/CMainDlg.h"
#include "app/qt/MessageBox.h"
#include "app/qt/UiText.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

CUpdaterApp* g_app = nullptr;

void SetWaitCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace

CUpdaterApp* AfxGetUpdaterApp() { return g_app; }

CUpdaterApp::CUpdaterApp() {
    if (g_app == nullptr) {
        g_app = this;
    }
}

CUpdaterApp::~CUpdaterApp() {
    m_signalNotifier.reset();
    m_signals.Uninstall();
    m_knockNotifier.reset();
    if (m_hMutex) {
        m_hMutex->Release();
        m_hMutex.reset();
    }
    if (g_app == this) {
        g_app = nullptr;
    }
}

bool CUpdaterApp::InitInstance() {
    // Qt needs no control library registration and no rich-edit library; the program
    // ends only on its own quit message, never because a window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
    DeviceConnection::SetWaitCursorHook(&SetWaitCursor);

    const AppIdentity identity = ReadAppIdentity();
    m_language = identity.language;
    m_productName = QString::fromStdU16String(identity.version.productName);
    m_productVersionMajor = identity.version.major;
    m_productVersionMinor = identity.version.minor;
    m_productVersionBuild = identity.version.build;

    m_hMutex =
        TakeSingleInstance(m_language, [](const std::string& text, const std::string& caption) {
            MessageBoxRequest box;
            box.text = QString::fromStdString(text);
            box.caption = QString::fromStdString(caption);
            box.icon = MessageBoxIcon::Information;
            ShowMessageBox(box);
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
    ListenForKnocks();
    CatchTerminationSignals();

    CUpdaterDlg* dialog = NewMainDialog();
    m_creating = dialog;
    const bool created = dialog->Create();
    m_creating = nullptr;
    if (!created) {
        delete dialog;
        return false;
    }
    m_pMainWnd = dialog;
    DeviceConnection::SetMainWindow(&dialog->Target());
    dialog->show();
    return true;
}

CUpdaterDlg* CUpdaterApp::NewMainDialog() { return new CUpdaterDlg(); }

void CUpdaterApp::ListenForKnocks() {
    if (!m_hMutex || m_hMutex->Fd() < 0) {
        return;
    }
    m_knockNotifier = std::make_unique<QSocketNotifier>(m_hMutex->Fd(), QSocketNotifier::Read);
    QObject::connect(m_knockNotifier.get(), &QSocketNotifier::activated, &m_quitContext, [this] {
        if (m_hMutex && m_hMutex->TakeKnocks() > 0) {
            BringToFront();
        }
    });
}

void CUpdaterApp::CatchTerminationSignals() {
    // Without them the signals keep their default: the program ends at once.
    if (!m_signals.Install()) {
        return;
    }
    m_signalNotifier = std::make_unique<QSocketNotifier>(m_signals.ReadFd(), QSocketNotifier::Read);
    QObject::connect(m_signalNotifier.get(), &QSocketNotifier::activated, &m_quitContext, [this] {
        if (!m_signals.Take().empty()) {
            OnTerminationSignal();
        }
    });
}

CMainDlg* CUpdaterApp::MainDialog() const {
    return m_pMainWnd != nullptr ? m_pMainWnd : m_creating;
}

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

int CUpdaterApp::ExitInstance() {
    auto* dialog = dynamic_cast<CUpdaterDlg*>(m_pMainWnd);
    m_pMainWnd = nullptr;
    DeviceConnection::SetMainWindow(nullptr);
    if (dialog != nullptr) {
        dialog->DestroyWindow();
        delete dialog;
    }
    // From here on the signals end the program as they would any other.
    m_signalNotifier.reset();
    m_signals.Uninstall();
    return m_exitCode;
}

int CUpdaterApp::Run() {
    if (InitInstance()) {
        if (m_quitPosted) {
            m_exitCode = m_quitCode;
        } else {
            m_inMessageLoop = true;
            m_exitCode = QApplication::exec();
            m_inMessageLoop = false;
        }
    }
    return ExitInstance();
}

void CUpdaterApp::PostQuitMessage(int code) {
    m_quitPosted = true;
    m_quitCode = code;
    m_exitCode = code;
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
