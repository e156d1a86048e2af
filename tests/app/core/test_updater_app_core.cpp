// The application object's order, without a toolkit: a stand-in toolkit records each call
// the core makes of it, a stand-in main window its making, showing and end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/UpdaterAppCore.h"
#include "platform/MessageQueue.h"
#include "tests/support/Argv.h"
#include "tests/support/FileText.h"
#include "tests/support/PrivateRuntimeDir.h"
#include "texts/Texts.h"

namespace orvane {
namespace {

// The single-instance lock of these tests lives in a runtime directory of their own.
test::PrivateRuntimeDir g_runtimeDir;

using Calls = std::vector<std::string>;

class StandInWindow : public AppMainWindow {
public:
    // Keeps a reference to the application's own list, so the window's calls and the application's
    // land in one sequence. The application object must therefore outlive the window.
    StandInWindow(Calls& calls, bool creatable) : m_calls(calls), m_creatable(creatable) {}
    // Recorded because no test deletes the window: the entry proves that the core did.
    ~StandInWindow() override { m_calls.push_back("window deleted"); }
    bool Create() override {
        m_calls.push_back("create window");
        return m_creatable;
    }
    MessageTarget& Target() override { return m_target; }
    void Show() override { m_calls.push_back("show window"); }
    void DestroyWindow() override { m_calls.push_back("destroy window"); }

private:
    Calls& m_calls;
    bool m_creatable;
    MessageQueue m_target;
};

class StandInApp : public UpdaterAppCore {
public:
    Calls m_calls;
    std::vector<AppAnswer> m_told;
    std::vector<std::string> m_alreadyRunning;
    // When false, the main dialog is still made, but its Create fails, as when its initialisation
    // ends the program.
    bool m_windowCreatable = true;
    int m_loopCode = 2;
    // While the loop runs: the lock is held and the main window is the one made.
    bool m_lockHeldInLoop = false;
    bool m_mainWindowInLoop = false;

protected:
    std::string ToolkitNote() const override { return "The stand-in takes -stand-in."; }
    void StartToolkit(const DesktopProgram& program, int& argc, char** argv) override {
        m_calls.push_back(std::string("start toolkit for ") + program.name);
        // Takes its own argument out, as Qt takes -platform.
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "-stand-in") {
                for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
                --argc;
                break;
            }
        }
    }
    void Tell(const AppAnswer& answer) override {
        m_calls.push_back("tell");
        m_told.push_back(answer);
    }
    void PrepareToolkit() override { m_calls.push_back("prepare toolkit"); }
    void TellAlreadyRunning(const std::string& text, const std::string& caption) override {
        m_calls.push_back("tell already running");
        // Holds the text and then the caption, or nothing at all if the core never told it.
        m_alreadyRunning = {text, caption};
    }
    void ListenToOutside() override { m_calls.push_back("listen to outside"); }
    AppMainWindow* NewMainDialog() override {
        m_calls.push_back("new main dialog");
        // Ownership passes to the core, which deletes the window on both ways out, after a run and
        // after a failed Create.
        return new StandInWindow(m_calls, m_windowCreatable);
    }
    int RunMessageLoop() override {
        m_calls.push_back("message loop");
        // Noted while the loop runs, because it cannot be seen afterwards: by the time Main
        // returns, m_pMainWnd is null again. The pointer is tested first, as it is null while no
        // lock was taken.
        m_lockHeldInLoop = m_hMutex && m_hMutex->IsHeld();
        m_mainWindowInLoop = m_pMainWnd != nullptr;
        return m_loopCode;
    }
    void StopListeningForKnocks() override { m_calls.push_back("stop listening for knocks"); }
    void StopCatchingEndRequests() override { m_calls.push_back("stop catching end requests"); }
    void EndToolkit() override { m_calls.push_back("end toolkit"); }
};

class StandInExtras : public ProgramExtras {
public:
    explicit StandInExtras(Calls& calls, std::string refusal = {})
        : m_calls(calls), m_refusal(std::move(refusal)) {}
    void AddOptions(AppArguments& arguments) override { m_calls.push_back("add options"); }
    std::string Start(const AppArguments& arguments) override {
        m_calls.push_back("start extras");
        // A text here is a refusal: it ends the program with 2 and is told to the user behind the
        // program's name.
        return m_refusal;
    }
    void End() override { m_calls.push_back("end extras"); }

private:
    Calls& m_calls;
    std::string m_refusal;
};

void SetLocale(const char* locale) {
    // LC_ALL outranks the other locale variables, so the language does not depend on the machine
    // the tests run on. It must be set before Main, which reads it.
    setenv("LC_ALL", locale, 1);  // NOLINT(concurrency-mt-unsafe): before any thread
    // A trace named in the environment of the test run would otherwise be written by these tests.
    unsetenv("ORVANE12_TRACE");   // NOLINT(concurrency-mt-unsafe)
}

class UpdaterAppCoreTest : public ::testing::Test {
protected:
    void SetUp() override { SetLocale("en_US.UTF-8"); }

    int Main(StandInApp& app, std::vector<std::string> words, ProgramExtras* extras = nullptr) {
        // The words come without the program's name, which is put first here as argv[0], where the
        // core expects it.
        words.insert(words.begin(), UPDATER_PROGRAM.name);
        test::Argv argv(std::move(words));
        return app.Main(UPDATER_PROGRAM, argv.Argc(), argv.Values(), extras);
    }
};

TEST_F(UpdaterAppCoreTest, AWholeRunInItsOrder) {
    StandInApp app;
    StandInExtras extras(app.m_calls);
    app.m_loopCode = 3;
    EXPECT_EQ(Main(app, {"-stand-in"}, &extras), 3);
    const Calls expected = {
        "add options",
        "start toolkit for orvane12-updater",
        "start extras",
        "prepare toolkit",
        "listen to outside",
        "new main dialog",
        "create window",  // the main dialog's initialisation, the licence within it
        "show window",
        "message loop",
        "stop listening for knocks",
        "destroy window",
        "window deleted",
        "stop catching end requests",
        "end extras",
        "end toolkit",
    };
    EXPECT_EQ(app.m_calls, expected);
    EXPECT_TRUE(app.m_told.empty());
    EXPECT_TRUE(app.m_lockHeldInLoop);
    EXPECT_TRUE(app.m_mainWindowInLoop);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The identity the start read: the locale's language, the build's version resource.
    EXPECT_EQ(app.m_language, LANG_INDEX_ENGLISH);
    EXPECT_EQ(app.m_productName, u"ORVANE-12 FW-Updater");
    EXPECT_EQ(app.m_productVersionMajor, 1);
    EXPECT_EQ(app.m_productVersionMinor, 0);
    EXPECT_EQ(app.m_productVersionBuild, 0);
}

// Arguments that end the program at once: answered, and nothing of the application object
// runs; --help and --version before the toolkit is made.
TEST_F(UpdaterAppCoreTest, AnsweredArgumentsEndTheProgramBeforeItStarts) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        const char* refusal;  // of the extras
        int exitCode;
        bool error;
        // Whether the toolkit was started before the answer. A refused argument is found after the
        // toolkit took out its own, so that one needs it.
        bool toolkit;
    } cases[] = {
        {"help", {"--help"}, "", 0, false, false},
        {"version", {"--version"}, "", 0, false, false},
        {"an argument of its own", {"--start"}, "", 2, true, true},
        {"extras refused", {}, "no such fault", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInApp app;
        StandInExtras extras(app.m_calls, c.refusal);
        EXPECT_EQ(Main(app, c.words, &extras), c.exitCode);
        // Exactly one answer, asserted because the next lines read the first entry.
        ASSERT_EQ(app.m_told.size(), 1u);
        EXPECT_EQ(app.m_told[0].exitCode, c.exitCode);
        EXPECT_EQ(app.m_told[0].error, c.error);
        // The extras add their options first, so a toolkit start can only be the second call. With
        // --help the second call is the telling itself.
        const bool toolkit =
            app.m_calls.size() > 1 && app.m_calls[1] == "start toolkit for orvane12-updater";
        EXPECT_EQ(toolkit, c.toolkit);
        for (const char* never : {"prepare toolkit", "new main dialog", "message loop"}) {
            EXPECT_EQ(std::count(app.m_calls.begin(), app.m_calls.end(), never), 0) << never;
        }
        // The toolkit's end is called even where its start never was, so an implementation has to
        // bear that.
        EXPECT_EQ(app.m_calls.back(), "end toolkit");
        EXPECT_EQ(app.m_hMutex, nullptr);
    }
    StandInApp refused;
    StandInExtras extras(refused.m_calls, "no such fault");
    Main(refused, {}, &extras);
    EXPECT_EQ(refused.m_told[0].text, "orvane12-updater: no such fault\n");
}

TEST_F(UpdaterAppCoreTest, ASecondCopySaysSoInItsLanguageKnocksAndEnds) {
    SetLocale("ja_JP.UTF-8");
    SingleInstanceLock running;
    // The test plays the first copy by holding the lock itself, in the private runtime directory.
    ASSERT_EQ(running.Acquire(), SingleInstanceLock::Status::ACQUIRED);
    StandInApp app;
    EXPECT_EQ(Main(app, {}), 0);
    // The copy ends before it listens or makes a window, yet the two stop calls still come,
    // without a start before them. The exit code is 0: being second is no error.
    const Calls expected = {
        "start toolkit for orvane12-updater",
        "prepare toolkit",
        "tell already running",
        "stop listening for knocks",
        "stop catching end requests",
        "end toolkit",
    };
    EXPECT_EQ(app.m_calls, expected);
    EXPECT_EQ(app.m_language, LANG_INDEX_JAPANESE);
    EXPECT_EQ(app.m_alreadyRunning[0], LoadLocalizedString(LANG_INDEX_JAPANESE, 5000));
    EXPECT_EQ(app.m_alreadyRunning[0], "ORVANE-12 FW-Updaterは既に起動しています。");
    EXPECT_EQ(app.m_alreadyRunning[1], "ORVANE-12 FW-Updater");
    // One knock reached the lock's holder, which is how the running copy learns that it was
    // started again.
    EXPECT_EQ(running.TakeKnocks(), 1);
    EXPECT_EQ(app.m_hMutex, nullptr);
}

// The trace ORVANE12_TRACE names is opened for writing only by the copy that holds the
// single-instance lock: a second copy, refused, leaves the running one's file as it was.
TEST_F(UpdaterAppCoreTest, OnlyTheCopyThatRunsStartsItsTrace) {
    const std::filesystem::path file = std::filesystem::path(g_runtimeDir.Path()) / "trace.pcapng";
    const std::string words = "the first copy's trace\n";
    // The temporary stream is closed at the end of this statement, so the words are in the file
    // before any copy starts.
    std::ofstream(file, std::ios::binary) << words;
    const auto content = [&file] { return test::FileText(file); };
    setenv("ORVANE12_TRACE", file.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    {
        // The lock lives in this inner block and is released at its end; otherwise the copy
        // started afterwards would be refused as well.
        SingleInstanceLock running;
        ASSERT_EQ(running.Acquire(), SingleInstanceLock::Status::ACQUIRED);
        StandInApp second;
        EXPECT_EQ(Main(second, {}), 0);
        EXPECT_EQ(second.m_alreadyRunning.size(), 2u);
        EXPECT_EQ(content(), words);
    }
    StandInApp only;
    EXPECT_EQ(Main(only, {}), 2);
    EXPECT_TRUE(only.m_lockHeldInLoop);
    // A pcapng section header now.
    EXPECT_EQ(content().substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4));
    unsetenv("ORVANE12_TRACE");  // NOLINT(concurrency-mt-unsafe)
    std::filesystem::remove(file);
}

TEST_F(UpdaterAppCoreTest, AMainWindowThatCannotBeMadeIsDeletedAndTheProgramEnds) {
    StandInApp app;
    app.m_windowCreatable = false;
    EXPECT_EQ(Main(app, {}), 0);
    // Listening for knocks is stopped twice, once before the failed window is deleted and once on
    // the common way out, so stopping again must do no harm. There is no "destroy window", since
    // none was created.
    const Calls expected = {
        "start toolkit for orvane12-updater",
        "prepare toolkit",
        "listen to outside",
        "new main dialog",
        "create window",
        "stop listening for knocks",  // before it goes
        "window deleted",
        "stop listening for knocks",
        "stop catching end requests",
        "end toolkit",
    };
    EXPECT_EQ(app.m_calls, expected);
    // The lock is held until the application object goes.
    ASSERT_NE(app.m_hMutex, nullptr);
    EXPECT_TRUE(app.m_hMutex->IsHeld());
}

TEST_F(UpdaterAppCoreTest, TheFirstApplicationObjectGivesTheLanguage) {
    // Without an application object there is no language to go by, and LANG_INDEX_NONE says so.
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(CurrentLanguage(), LANG_INDEX_NONE);
    {
        StandInApp first;
        StandInApp second;
        // The object made first stays the current one; a later one neither replaces it nor changes
        // the language, as the Chinese of the first shows against the Japanese of the second.
        EXPECT_EQ(AfxGetApp(), &first);
        first.m_language = LANG_INDEX_CHINESE;
        second.m_language = LANG_INDEX_JAPANESE;
        EXPECT_EQ(CurrentLanguage(), LANG_INDEX_CHINESE);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
}  // namespace orvane
