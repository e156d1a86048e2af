#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/AppArguments.h"
#include "platform/MessageTarget.h"
#include "platform/SingleInstanceLock.h"

namespace orvane {

// The main window as the application object sees it: made, shown, destroyed.
class AppMainWindow {
public:
    virtual ~AppMainWindow() = default;
    // Creates the window, which runs its whole initialisation (the licence included).
    // True when the window exists, also when the initialisation asked to quit.
    virtual bool Create() = 0;
    // Where the workers post the window's messages.
    virtual MessageTarget& Target() = 0;
    virtual void Show() = 0;
    // The window's WM_DESTROY, then the window is gone.
    virtual void DestroyWindow() = 0;
};

// What a program adds to the start of the desktop application: the demo its simulated
// speakerphone.
class ProgramExtras {
public:
    virtual ~ProgramExtras() = default;
    // Its own options, before the arguments are read.
    virtual void AddOptions(AppArguments& arguments) = 0;
    // Once they are read, before the application object starts: empty, or why they are
    // refused (the program then ends with 2).
    virtual std::string Start(const AppArguments& arguments) = 0;
    // After the application object has ended, before the toolkit goes.
    virtual void End() = 0;
};

// The application object, without a toolkit: the start of a desktop program in its order
// (the arguments, the language and the product's version, the single instance, the main
// window with the licence), its message loop and its end. Each front end's CUpdaterApp
// derives from it and makes only its toolkit's calls (the view below); there is one, a
// process-wide object built before the program's entry runs.
class UpdaterAppCore {
public:
    UpdaterAppCore();
    virtual ~UpdaterAppCore();
    UpdaterAppCore(const UpdaterAppCore&) = delete;
    UpdaterAppCore& operator=(const UpdaterAppCore&) = delete;

    // The program from its arguments to its exit code: --help, --version and refused
    // arguments are answered at once, the toolkit takes its own, the extras (may be null)
    // start; then Run.
    int Main(const DesktopProgram& program, int& argc, char** argv,
             ProgramExtras* extras = nullptr);

    // True when the main dialog exists and the message loop is to run.
    virtual bool InitInstance();
    // Releases the main dialog; returns the code of the quit message that ended the loop.
    virtual int ExitInstance();
    // InitInstance, the message loop, ExitInstance: the program's exit code.
    int Run();

    std::unique_ptr<SingleInstanceLock> m_hMutex;
    int32_t m_language = -1;
    int32_t m_productVersionMajor = 0;
    int32_t m_productVersionMinor = 0;
    int32_t m_productVersionBuild = 0;
    std::u16string m_productName;  // at most 64 UTF-16 units
    AppMainWindow* m_pMainWnd = nullptr;

protected:
    // ---- The view: the toolkit's calls, in the order the start and the end make them
    // A line on the toolkit's own arguments for --help, or empty.
    virtual std::string ToolkitNote() const { return {}; }
    // Takes the toolkit's own arguments out of argv and makes what the toolkit needs.
    virtual void StartToolkit(const DesktopProgram& program, int& argc, char** argv) = 0;
    // Says an answer to the arguments where the user sees it.
    virtual void Tell(const AppAnswer& answer) = 0;
    // Before anything is shown: control classes, libraries, the wait cursor.
    virtual void PrepareToolkit() = 0;
    // Another copy runs: the message box, with no owner.
    virtual void TellAlreadyRunning(const std::string& text, const std::string& caption) = 0;
    // From here on a later copy's knock brings the main window to the front, and the
    // system's requests to end the program (those that do not come as the window's own
    // messages) do what its close box does.
    virtual void ListenToOutside() = 0;
    // The main window to create; not yet created.
    virtual AppMainWindow* NewMainDialog() = 0;
    virtual int RunMessageLoop() = 0;
    // Before the main window goes: no knock reaches it any more, nor is one on its way.
    // Called again as the program ends.
    virtual void StopListeningForKnocks() = 0;
    // After it has gone: the requests to end the program end it as they would any other.
    virtual void StopCatchingEndRequests() {}
    virtual void EndToolkit() {}

    // The dialog being created, or the main window once it is.
    AppMainWindow* MainWindowOrCreating() const;
    // The code ExitInstance returns, as a quit message posted before the loop sets it.
    void SetExitCode(int code) { m_exitCode = code; }

private:
    // Main's arguments while Run runs: the trace they name starts once the lock is held.
    AppArguments* m_arguments = nullptr;
    AppMainWindow* m_creating = nullptr;
    int m_exitCode = 0;
};

// The application object of this process (the first one built), or null.
UpdaterAppCore* AfxGetApp();

// The language index of the application object; English texts when there is none.
int32_t CurrentLanguage();

}  // namespace orvane
