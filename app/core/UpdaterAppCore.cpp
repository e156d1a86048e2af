/*
 * Takes a desktop program from its arguments to its exit code and leaves the toolkit's calls to
 * the derived class. Main settles the arguments and the extras, then calls Run, which goes through
 * InitInstance, the message loop and ExitInstance. m_exitCode carries the result across these
 * steps, also when the start stops early. A process-wide pointer gives the rest of the program
 * access to the object.
 */
#include "app/core/UpdaterAppCore.h"

#include <optional>

#include "app/core/AppInstance.h"
#include "texts/Texts.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {
UpdaterAppCore* g_app = nullptr;
}  // namespace

UpdaterAppCore* AfxGetApp() { return g_app; }

int32_t CurrentLanguage() { return g_app != nullptr ? g_app->m_language : LANG_INDEX_NONE; }

UpdaterAppCore::UpdaterAppCore() {
    // The first object built keeps the pointer; a later one neither replaces it here nor clears it
    // in its destructor.
    if (g_app == nullptr) {
        g_app = this;
    }
}

UpdaterAppCore::~UpdaterAppCore() {
    // The lock is let go here and not in ExitInstance, so it is held for as long as the object
    // exists.
    if (m_hMutex) {
        m_hMutex->Release();
        m_hMutex.reset();
    }
    if (g_app == this) {
        g_app = nullptr;
    }
}

int UpdaterAppCore::Main(const DesktopProgram& program, int& argc, char** argv,
                         ProgramExtras* extras) {
    // Closed after the toolkit has gone: every device is closed by then.
    AppArguments arguments(program, ToolkitNote());
    if (extras != nullptr) {
        extras->AddOptions(arguments);
    }
    std::optional<AppAnswer> answer = arguments.Parse(
        argc, argv,
        [this, &program](int& count, char** values) { StartToolkit(program, count, values); });
    if (!answer && extras != nullptr) {
        // A refusal becomes an answer like one from Parse: Run is skipped, but the clean-up below
        // still happens.
        if (const std::string refused = extras->Start(arguments); !refused.empty()) {
            answer = arguments.Refusal(refused);
        }
    }
    int code = 0;
    if (answer) {
        Tell(*answer);
        code = answer->exitCode;
    } else {
        // Points at a local of this function, so it is set for the length of Run only and must not
        // be kept elsewhere.
        m_arguments = &arguments;
        code = Run();
        m_arguments = nullptr;
    }
    // Reached even when Parse gave an answer and Start was not called, so End has to cope with
    // that.
    if (extras != nullptr) {
        extras->End();
    }
    EndToolkit();
    return code;
}

bool UpdaterAppCore::InitInstance() {
    PrepareToolkit();

    const AppIdentity identity = ReadAppIdentity();
    m_language = identity.language;
    m_productName = identity.version.productName;
    m_productVersionMajor = identity.version.major;
    m_productVersionMinor = identity.version.minor;
    m_productVersionBuild = identity.version.build;

    // Needs m_language, set just above. Without a lock the start ends here, before the trace and
    // the main window.
    m_hMutex =
        TakeSingleInstance(m_language, [this](const std::string& text, const std::string& caption) {
            TellAlreadyRunning(text, caption);
        });
    if (!m_hMutex) {
        return false;
    }
    // Only now: a second copy, refused above, must leave the running one's trace alone.
    if (m_arguments != nullptr) {
        if (const std::optional<AppAnswer> answer = m_arguments->StartTrace()) {
            Tell(*answer);
            m_exitCode = answer->exitCode;
            return false;
        }
    }
    ListenToOutside();

    // Its creation runs the main dialog's whole initialisation, the licence included.
    AppMainWindow* dialog = NewMainDialog();
    // While Create runs m_pMainWnd is still null, so MainWindowOrCreating finds the dialog through
    // this pointer.
    m_creating = dialog;
    const bool created = dialog->Create();
    m_creating = nullptr;
    if (!created) {
        // No knock reaches it while it goes.
        StopListeningForKnocks();
        delete dialog;
        return false;
    }
    m_pMainWnd = dialog;
    DeviceConnection::SetMainWindow(&dialog->Target());
    dialog->Show();
    return true;
}

int UpdaterAppCore::ExitInstance() {
    StopListeningForKnocks();
    // Both ways to the window, m_pMainWnd and the workers' target, are cleared before it is
    // destroyed, so code that runs during DestroyWindow does not find it there.
    AppMainWindow* dialog = m_pMainWnd;
    m_pMainWnd = nullptr;
    DeviceConnection::SetMainWindow(nullptr);
    if (dialog != nullptr) {
        dialog->DestroyWindow();
        delete dialog;
    }
    StopCatchingEndRequests();
    return m_exitCode;
}

int UpdaterAppCore::Run() {
    if (InitInstance()) {
        m_exitCode = RunMessageLoop();
    }
    // Runs after a failed start too, with m_pMainWnd null; m_exitCode then holds what the start
    // left in it.
    return ExitInstance();
}

AppMainWindow* UpdaterAppCore::MainWindowOrCreating() const {
    return m_pMainWnd != nullptr ? m_pMainWnd : m_creating;
}

}  // namespace orvane
