/*
 * Carries the program from start-up to its exit code: Run calls InitInstance, enters Qt's event
 * loop if that succeeded, and ends with ExitInstance either way. The order inside InitInstance
 * matters, since the already-running message needs the language, and the dialog, which owns the
 * device session, is built only once the single-instance lock is held. PostQuitMessage leaves its
 * code in members that Run reads, so a quit posted during start-up counts too.
 */
#include "app/CUpdaterApp.h"

#include <QApplication>
#include <QMetaObject>

#include "app/CMainDlg.h"
#include "app/MessageBox.h"
#include "app/Texts.h"
#include "app/UiText.h"
#include "app/VersionResource.h"
#include "platform/Locale.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

CUpdaterApp* g_app = nullptr;

// Qt keeps override cursors on a stack, so each call with true needs a later one with false, or
// the wait cursor stays.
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
    // InitInstance resets a lock it failed to acquire, so one still present here is held by this
    // copy.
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

    m_language = LanguageIndexFromLocale(GetUserDefaultLocaleId());

    const ProductVersionInfo version = ReadProductVersion(ProgramVersionResource());
    m_productName = QString::fromStdU16String(version.productName);
    m_productVersionMajor = version.major;
    m_productVersionMinor = version.minor;
    m_productVersionBuild = version.build;

    m_hMutex = std::make_unique<SingleInstanceLock>(SINGLE_INSTANCE_NAME);
    switch (m_hMutex->Acquire()) {
        case SingleInstanceLock::Status::ACQUIRED:
            break;
        case SingleInstanceLock::Status::FAILED:
            m_hMutex.reset();
            return false;
        case SingleInstanceLock::Status::ALREADY_EXISTS: {
            MessageBoxRequest box;
            box.text = QString::fromStdString(LoadLocalizedString(m_language, IDS_ALREADY_RUNNING));
            box.caption = QString::fromStdString(GetAppTitle(m_language));
            box.icon = MessageBoxIcon::Information;
            ShowMessageBox(box);
            m_hMutex.reset();
            return false;
        }
    }

    CUpdaterDlg* dialog = NewMainDialog();
    if (!dialog->Create()) {
        delete dialog;
        return false;
    }
    m_pMainWnd = dialog;
    DeviceConnection::SetMainWindow(&dialog->Target());
    dialog->show();
    return true;
}

CUpdaterDlg* CUpdaterApp::NewMainDialog() { return new CUpdaterDlg(); }

int CUpdaterApp::ExitInstance() {
    auto* dialog = dynamic_cast<CUpdaterDlg*>(m_pMainWnd);
    m_pMainWnd = nullptr;
    // The registered target is a member of the dialog, so it is withdrawn before the dialog is
    // deleted.
    DeviceConnection::SetMainWindow(nullptr);
    if (dialog != nullptr) {
        dialog->DestroyWindow();
        delete dialog;
    }
    return m_exitCode;
}

int CUpdaterApp::Run() {
    if (InitInstance()) {
        // A quit posted while the dialog was being created precedes the loop, so exec is skipped
        // and the posted code is returned.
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
    // Queued, so that the caller's handler finishes before the loop is told to end. Delivered
    // outside Run's loop, the call does nothing.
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
