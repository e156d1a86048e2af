// The main window's decisions without a window: a view that records what it is told,
// the session on the virtual bus with the simulated speakerphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "app/core/AboutDlgCore.h"
#include "app/core/LicenceDlgCore.h"
#include "app/core/MainDlgCore.h"
#include "platform/DeviceLock.h"
#include "platform/MessageQueue.h"
#include "platform/ThreadLaunch.h"
#include "protocol/Timeouts.h"
#include "resources/Resources.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/WaitUntil.h"
#include "texts/Texts.h"
#include "tools/ImageGen.h"
#include "workers/DeviceConnection.h"

namespace orvane {
namespace {

using test::WaitUntil;

// Remembers what the core told it; answers the licence and the question as set.
class RecordingView : public MainDlgView {
public:
    void SetupWindow(const std::string& caption, const std::string& aboutEntry) override {
        m_caption = caption;
        m_aboutEntry = aboutEntry;
    }
    void SetControlText(int id, const std::string& text) override { m_texts[id] = text; }
    // Gives back what SetControlText stored, which is how the core reads the button's own text in
    // OnCancel. A control that was never given a text reads as empty, and the lookup adds no entry
    // to the map.
    std::string ControlText(int id) const override {
        const auto it = m_texts.find(id);
        return it != m_texts.end() ? it->second : std::string();
    }
    void EnableControl(int id, bool enable) override { m_enabled[id] = enable; }
    void FocusControl(int id) override { m_focus = id; }
    bool HasKeyboardFocus() const override { return m_hasFocus; }
    void ShowStatus(const std::string& text, bool alert) override {
        m_status = text;
        m_alert = alert;
    }
    void EnableWindow(bool enable) override { m_windowEnabled = enable; }
    void ShowWindow() override { m_shown = true; }
    // A count rather than a flag, so that a test can tell one call from two: a finished update
    // must raise the window exactly once.
    void BringToTop() override { ++m_broughtToTop; }
    void BuildVersionTable() override { m_tableBuilt = true; }
    void ShowVersionTable(const std::vector<std::string>& updatedVersions) override {
        m_updatedVersions = updatedVersions;
    }
    void ShowCurrentVersion(const std::string& version) override { m_currentVersion = version; }
    void EnableUpdatedVersions(size_t count, bool enable) override {
        m_updatedEnabled = {count, enable};
    }
    bool ShowLicence() override { return m_acceptLicence; }
    void ShowAboutBox() override { ++m_aboutBoxes; }
    void ShowError(const std::string& text, const std::string& caption) override {
        m_errors.push_back(text);
        m_captions.push_back(caption);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        m_questions.push_back(text);
        m_captions.push_back(caption);
        return m_answerOk;
    }
    void SetWaitCursor(bool wait) override { m_waitCursor = wait; }
    // A refusal leaves m_progressOpen as it was, so the flag becomes true only through a dialog
    // that really opened.
    bool OpenProgressDialog() override {
        if (!m_progressCanOpen) return false;
        m_progressOpen = true;
        return true;
    }
    void CloseProgressDialog() override { m_progressOpen = false; }
    // The core gets a pointer into this view, so whatever posts progress must have ended before
    // the view goes. NewView and TearDown drop the core first for that reason, and PumpUntil
    // empties the queue.
    MessageTarget* ProgressTarget() override { return &m_progressQueue; }
    void ShowProgressLine(const std::string& line) override { m_lines.push_back(line); }
    void RunEstimateTimer(bool run) override { m_estimateTimer = run; }
    void RunBusyTimer(bool run) override { m_busyTimer = run; }
    // Quitting is only recorded. The core lives on after it, so tests can still read its state,
    // and a second quit would show as a second entry.
    void Quit(int code) override { m_quitCodes.push_back(code); }
    std::span<const uint8_t> EmbeddedImage() override { return m_image; }

    // A control the core never touched counts as disabled here. A true answer therefore proves a
    // call; where untouched and disabled must be told apart, the test looks into m_enabled itself.
    bool Enabled(int id) const {
        const auto it = m_enabled.find(id);
        return it != m_enabled.end() && it->second;
    }

    // What the view answers and holds.
    bool m_acceptLicence = true;
    bool m_answerOk = true;
    bool m_hasFocus = true;
    bool m_progressCanOpen = true;
    std::vector<uint8_t> m_image;
    MessageQueue m_progressQueue;

    // What it was told.
    std::string m_caption;
    std::string m_aboutEntry;
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled;
    int m_focus = 0;
    std::string m_status;
    bool m_alert = false;
    bool m_windowEnabled = true;
    bool m_shown = false;
    int m_broughtToTop = 0;
    bool m_tableBuilt = false;
    std::vector<std::string> m_updatedVersions;
    std::string m_currentVersion;
    // Starts as a pair the finished update does not produce, so {2, false} in the update test can
    // only come from a call of EnableUpdatedVersions.
    std::pair<size_t, bool> m_updatedEnabled{0, true};
    int m_aboutBoxes = 0;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_captions;
    bool m_waitCursor = false;
    bool m_progressOpen = false;
    std::vector<std::string> m_lines;
    bool m_estimateTimer = false;
    bool m_busyTimer = false;
    std::vector<int> m_quitCodes;
};

// Both components carry the same version, and their sizes differ: 20000 bytes for the UAMC one and
// 9000 for the FWUP one. Later tests look for the 20000 again in the session's image and in what
// was written to the device.
std::vector<uint8_t> TwoComponentImage(const char* version = "1.04") {
    return imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, version),
                                imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, version)});
}

class MainDlgCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(500);
        NewView();
    }
    // A fresh view, after the core and the speakerphone of the last are gone.
    void NewView() {
        // The core goes first because it calls into the view and its session talks to the
        // simulated bus. Replacing the view while the old core still lived would leave that core
        // with a view that is gone.
        m_core.reset();
        m_sim.reset();
        m_viewHolder = std::make_unique<RecordingView>();
        m_view = m_viewHolder.get();
        m_view->m_image = TwoComponentImage();
    }
    void TearDown() override {
        // The refusal of a thread name outlives the core and the test that set it, as after the
        // test that refuses CFirmUpdater. It is replaced here, once the core is gone, so that the
        // next test can start its threads.
        m_core.reset();
        RefuseThreadStartsForTesting("");
    }

    // The core of an English window; the simulated speakerphone runs versions.
    void Make(std::array<std::string, 5> versions = {"0100", "1.03", "1.03", "0100", "0100"},
              int32_t language = LANG_INDEX_ENGLISH) {
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        // Five versions in the device's own slots. Slot 1 is the main firmware's and slot 2 the
        // updater's own: the window shows "1.03" from slot 1 by default, and after an update slot
        // 1 reads "1.04".
        options.versions = std::move(versions);
        m_sim = std::make_unique<SimBusDevice>(options);
        m_core = std::make_unique<MainDlgCore>(*m_view, m_window, language);
        // A reference into the session, so the values take effect in place. They are set before
        // OnInitDialog starts the watcher thread, which then finds the short intervals from its
        // first round.
        SessionTimings& timings = m_core->Session().Timings();
        timings.watchIntervalMs = 10;
        timings.sequence.pollIntervalMs = 5;
        timings.sequence.settleStepMs = 2;
        // With 5 ms between polls, 400 polls allow about 2000 ms of waiting, far beyond the 30 ms
        // the simulated speakerphone takes to restart, even on a loaded machine.
        timings.sequence.firstWaitPolls = 400;
    }

    // Hands the window's and the progress dialog's messages to the core until done holds.
    bool PumpUntil(const std::function<bool()>& done) {
        // The worker threads post and the core acts here, in the test's own thread. Both queues
        // are emptied before done is asked, so done judges a state in which the messages that had
        // arrived are handled; the result is what WaitUntil reports.
        return WaitUntil([&] {
            Message m;
            while (m_window.Peek(m)) m_core->OnMessage(m.message, m.wparam, m.lparam);
            while (m_view->m_progressQueue.Peek(m)) {
                // The progress message is only a nudge: the core gets no parameters from it. Other
                // messages to the progress dialog are taken out of the queue and dropped.
                if (m.message == WM_APP_PROGRESS) m_core->OnProgressPosted();
            }
            return done();
        });
    }

    // The state is asked only if the initialisation succeeded; a failed one leaves the core in
    // STATE_CLOSING.
    bool StartedReady() { return m_core->OnInitDialog() && m_core->State() == STATE_READY; }
    bool Present() {
        // The status alone would not do: a mode message changes it even with nothing plugged in,
        // as the message table below shows. A version on display proves that the device was really
        // read.
        return PumpUntil([&] {
            return m_core->StatusTextId() == static_cast<int32_t>(IDS_DEVICE_PRESENT) &&
                   !m_view->m_currentVersion.empty();
        });
    }

    // Members are destroyed from the last to the first: the core, the bus, the window's queue,
    // then the view. Keep this order, since the core uses the other three until its end.
    std::unique_ptr<RecordingView> m_viewHolder;
    RecordingView* m_view = nullptr;
    MessageQueue m_window;
    std::unique_ptr<SimBusDevice> m_sim;
    std::unique_ptr<MainDlgCore> m_core;
};

TEST_F(MainDlgCoreTest, InitialisationShowsTheTextsAndTheImageAndWaitsForTheDevice) {
    Make();
    ASSERT_TRUE(StartedReady());
    EXPECT_EQ(m_view->m_caption, "ORVANE-12 FW-Updater");
    EXPECT_EQ(m_view->m_aboutEntry, "&About ORVANE-12 FW-Updater");
    EXPECT_EQ(m_view->m_texts[IDC_HEADING], "ORVANE-12 Firmware will be updated.");
    EXPECT_EQ(m_view->m_texts[IDC_CURRENT_LABEL], "Current version");
    EXPECT_EQ(m_view->m_texts[IDC_UPDATED_LABEL], "Updated version");
    EXPECT_EQ(m_view->m_texts[IDC_START], "&Start");
    EXPECT_EQ(m_view->m_texts[IDC_CLOSE], "Cancel");
    EXPECT_TRUE(m_view->m_shown);
    EXPECT_TRUE(m_view->m_tableBuilt);
    EXPECT_TRUE(m_view->m_windowEnabled);
    EXPECT_FALSE(m_view->m_waitCursor);
    // One entry for each component of the image, in the order of the list. TwoComponentImage gives
    // both 1.04, so the same text stands twice.
    EXPECT_EQ(m_view->m_updatedVersions, (std::vector<std::string>{"1.04", "1.04"}));

    // Nothing plugged in: the watcher's first report says so, in red, Start disabled.
    ASSERT_TRUE(PumpUntil([&] { return m_core->StatusTextId() == 4001; }));
    EXPECT_EQ(m_view->m_status, "Connect ORVANE-12 to USB port.");
    EXPECT_TRUE(m_view->m_alert);
    EXPECT_FALSE(m_view->Enabled(IDC_START));

    m_sim->Speakerphone().PowerOn(1);
    ASSERT_TRUE(Present());
    // The alert stays on although the device is there; the present status is shown the same way as
    // the absent one, as the table's ReadyNormal row also expects.
    EXPECT_TRUE(m_view->m_alert);
    EXPECT_TRUE(m_view->Enabled(IDC_START));
    EXPECT_EQ(m_view->m_currentVersion, "1.03");
    EXPECT_EQ(m_view->m_focus, IDC_CLOSE);

    m_sim->Speakerphone().PowerOff();
    ASSERT_TRUE(PumpUntil([&] { return m_core->StatusTextId() == 4001; }));
    // Unplugging must clear the version, or the window would go on showing that of a device no
    // longer there. Present relies on this too, since it waits for a version that is not empty.
    EXPECT_EQ(m_view->m_currentVersion, "");
    EXPECT_FALSE(m_view->Enabled(IDC_START));
}

// What each message does to the status, the alert and Start, state by state. Nothing is
// plugged in, and the messages come from the table alone.
struct MessageCase {
    const char* name;
    int32_t state;  // where the window is when the messages come
    std::vector<std::pair<uint32_t, intptr_t>> messages;
    int32_t status;  // the status text afterwards; 0 where it stays
    // Compared only where status is not 0. In the rows whose status stays, the false written here
    // has no effect.
    bool alert;
    int start;  // Start afterwards: 1 enabled, 0 disabled, -1 untouched
};

class MainDlgCoreMessages : public MainDlgCoreTest,
                            public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MainDlgCoreMessages, StatusAndStartFollowTheMessage) {
    const MessageCase& c = GetParam();
    Make();
    // The initialisation starts the real watcher, but this test never pumps m_window. The
    // watcher's own reports stay in the queue and cannot mix with the messages of the table.
    ASSERT_TRUE(m_core->OnInitDialog());
    // A result message with 0 is enough to finish the window, without an update having run. The
    // state is then asserted, so a row cannot pass from the wrong starting point.
    if (c.state == STATE_FINISHED) m_core->OnMessage(WM_APP_UPDATE_RESULT, 0, 0);
    if (c.state == STATE_CLOSING) m_core->OnCloseButton();
    ASSERT_EQ(m_core->State(), c.state);
    const int32_t before = m_core->StatusTextId();
    // Forgets what the initialisation did to Start. Afterwards a missing entry means the messages
    // left the button alone, which a remembered false could not show.
    m_view->m_enabled.erase(IDC_START);

    for (const auto& [message, wparam] : c.messages) m_core->OnMessage(message, wparam, 0);
    EXPECT_EQ(m_core->StatusTextId(), c.status != 0 ? c.status : before);
    if (c.status != 0) {
        EXPECT_EQ(m_view->m_alert, c.alert);
    }
    if (c.start < 0) {
        EXPECT_EQ(m_view->m_enabled.count(IDC_START), 0u);
    } else {
        EXPECT_EQ(m_view->Enabled(IDC_START), c.start == 1);
    }
}

constexpr uint32_t MODE = WM_APP_DEVICE_MODE;
constexpr uint32_t ACCESS = WM_APP_DEVICE_ACCESS;
constexpr uint32_t RESULT = WM_APP_UPDATE_RESULT;

// A refused access (ACCESS 1) outranks an absent device whichever comes first, giving 4010, and
// ACCESS 0 brings 4001 back. A present device outranks the refusal: MODE 1 followed by ACCESS 1
// stays at 4000 with Start enabled. Once the window is finished or closing, mode messages change
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, MainDlgCoreMessages,
    ::testing::Values(
        MessageCase{"ReadyAbsent", STATE_READY, {{MODE, 0}}, 4001, true, 0},
        MessageCase{"ReadyNormal", STATE_READY, {{MODE, 1}}, 4000, true, 1},
        MessageCase{"ReadyUpdateMode", STATE_READY, {{MODE, 2}}, 4000, true, 1},
        MessageCase{"ReadyAbsentThenRefused", STATE_READY, {{MODE, 0}, {ACCESS, 1}}, 4010, true, 0},
        MessageCase{"ReadyRefusedThenAbsent", STATE_READY, {{ACCESS, 1}, {MODE, 0}}, 4010, true, 0},
        MessageCase{"ReadyRefusedNoMore",
                    STATE_READY,
                    {{ACCESS, 1}, {MODE, 0}, {ACCESS, 0}},
                    4001,
                    true,
                    0},
        MessageCase{
            "ReadyRefusedWhilePresent", STATE_READY, {{MODE, 1}, {ACCESS, 1}}, 4000, true, 1},
        MessageCase{"ReadyNotification", STATE_READY, {{WM_APP_DEVICE_NOTIFY, 3}}, 0, false, -1},
        MessageCase{"FinishedAbsent", STATE_FINISHED, {{MODE, 0}}, 0, false, -1},
        MessageCase{"FinishedNormal", STATE_FINISHED, {{MODE, 1}}, 0, false, -1},
        MessageCase{"ClosingNormal", STATE_CLOSING, {{MODE, 1}}, 0, false, -1},
        MessageCase{"ResultSucceeded", STATE_READY, {{RESULT, 0}}, 4005, false, 0},
        MessageCase{"ResultFailed", STATE_READY, {{RESULT, -7}}, 4006, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The version the window shows of the device, against the image's 1.04 components.
struct ShownCase {
    const char* name;
    // Which components the image holds. A component missing from the image takes no part in the
    // comparison, whatever the device reports in that slot.
    bool uamc;
    bool fwup;
    std::string device1;
    std::string device2;
    // No value where the image has no UAMC component, because there is then no main version to
    // compare the device's with.
    std::optional<std::string> shown;
};

class ShownDeviceVersionRule : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownDeviceVersionRule, MainVersionUnlessOnlyTheUpdatersOwnDiffers) {
    const ShownCase& c = GetParam();
    std::vector<std::vector<uint8_t>> components;
    if (c.uamc) components.push_back(imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04"));
    if (c.fwup) components.push_back(imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04"));
    const std::vector<uint8_t> bytes = imagegen::MakeImage(components);
    FirmwareImageSlots image;
    // The split has to succeed, which it reports with 1, before the image's versions mean anything
    // to the comparison.
    ASSERT_EQ(image.SplitFirmwareImage(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    const std::array<std::string, 5> device = {"", c.device1, c.device2, "", ""};
    EXPECT_EQ(ShownDeviceVersion(image, device), c.shown);
}

// The versions are compared as texts, not as numbers: the "---" of an unread slot 2 differs from
// "1.04" like any other text, so it is what the window shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownDeviceVersionRule,
    ::testing::Values(ShownCase{"MainDiffers", true, true, "1.03", "1.02", "1.03"},
                      ShownCase{"MainEqualSlot2Differs", true, true, "1.04", "1.02", "1.02"},
                      ShownCase{"BothEqual", true, true, "1.04", "1.04", "1.04"},
                      ShownCase{"MainEqualSlot2Unread", true, true, "1.04", "---", "---"},
                      ShownCase{"ImageWithoutFwup", true, false, "1.04", "1.02", "1.04"},
                      ShownCase{"ImageWithoutUamc", false, true, "1.03", "1.02", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program holds the speakerphone: busy, in red, Start disabled, until it lets go;
// then the window takes it by itself.
TEST_F(MainDlgCoreTest, ABusySpeakerphoneIsTakenWhenItIsFree) {
    Make();
    ASSERT_TRUE(StartedReady());
    DeviceLock other;
    // The lock is taken under the key of the simulated device's path before the power comes on.
    // Taken later, it would race with the window, which opens the device as soon as the watcher
    // reports it.
    ASSERT_EQ(other.TryAcquire(DeviceConnection::LockKey(m_sim->Path(), "")),
              DeviceLock::Status::Acquired);
    m_sim->Speakerphone().PowerOn(1);
    ASSERT_TRUE(PumpUntil([&] { return m_core->StatusTextId() == 4011; }));
    // A match at position 0 means that the text starts this way. What follows the bracket depends
    // on who holds the lock, so it is left out of the comparison and only printed on failure.
    EXPECT_EQ(m_view->m_status.rfind("ORVANE-12 is in use by another program (", 0), 0u)
        << m_view->m_status;
    EXPECT_TRUE(m_view->m_alert);
    EXPECT_FALSE(m_view->Enabled(IDC_START));
    EXPECT_TRUE(m_view->m_busyTimer);
    m_core->OnBusyTimer();  // still held
    EXPECT_EQ(m_core->StatusTextId(), 4011);
    // While the other program holds the lock, the speakerphone must not get a single request from
    // here, since it could disturb what that program is doing.
    EXPECT_EQ(m_sim->Link().RequestCount(), size_t{0});

    other.Release();
    // The test plays the timer itself. Nothing is pumped between this call and the checks, so one
    // tick must take the lock, read the version, enable Start and stop the timer.
    m_core->OnBusyTimer();
    EXPECT_EQ(m_core->StatusTextId(), 4000);
    EXPECT_TRUE(m_view->Enabled(IDC_START));
    EXPECT_FALSE(m_view->m_busyTimer);
    EXPECT_EQ(m_view->m_currentVersion, "1.03");
}

TEST_F(MainDlgCoreTest, AnUpdateLocksTheWindowAndEndsWithItsResult) {
    Make();
    ASSERT_TRUE(StartedReady());
    m_sim->Speakerphone().PowerOn(1);
    ASSERT_TRUE(Present());

    // Returns while the update thread is at work. The core learns of the result only through a
    // pumped message, so the checks that follow see STATE_UPDATING however fast the thread is.
    m_core->OnStart();
    EXPECT_TRUE(m_view->m_questions.empty());  // 1.03 against 1.04: no question
    EXPECT_EQ(m_core->State(), STATE_UPDATING);
    EXPECT_EQ(m_view->m_status, "Updating...");
    EXPECT_FALSE(m_view->m_alert);
    EXPECT_TRUE(m_view->m_progressOpen);
    EXPECT_FALSE(m_view->m_windowEnabled);
    EXPECT_FALSE(m_view->Enabled(IDC_START));
    EXPECT_FALSE(m_view->Enabled(IDC_CLOSE));
    EXPECT_TRUE(m_view->m_estimateTimer);

    // Neither the close command nor Escape ends it.
    m_core->OnSysCommand(CLOSE_COMMAND);
    EXPECT_TRUE(m_view->m_quitCodes.empty());

    // Pumping delivers the progress lines and finally the result, and it is the result message
    // that moves the core on to STATE_FINISHED.
    ASSERT_TRUE(PumpUntil([&] { return m_core->State() == STATE_FINISHED; }));
    EXPECT_EQ(m_view->m_status, "Firmware has been updated.");
    EXPECT_FALSE(m_view->m_alert);
    EXPECT_FALSE(m_view->m_progressOpen);
    EXPECT_FALSE(m_view->m_estimateTimer);
    EXPECT_TRUE(m_view->m_windowEnabled);
    EXPECT_FALSE(m_view->Enabled(IDC_START));
    EXPECT_TRUE(m_view->Enabled(IDC_CLOSE));
    EXPECT_EQ(m_view->m_texts[IDC_CLOSE], "Close");
    EXPECT_EQ(m_view->m_focus, IDC_CLOSE);
    // The count is that of the image's components, here two, whose versions are greyed once they
    // are written.
    EXPECT_EQ(m_view->m_updatedEnabled, (std::pair<size_t, bool>{2, false}));
    EXPECT_EQ(m_view->m_broughtToTop, 1);
    // Asserted, not merely expected, because back() on an empty list is undefined.
    ASSERT_FALSE(m_view->m_lines.empty());
    EXPECT_EQ(m_view->m_lines.back().substr(0, 4), "100%");

    // Finished: the device coming back changes neither the status nor Start.
    ASSERT_TRUE(PumpUntil([&] { return m_core->DeviceVersions()[1] == "1.04"; }));
    EXPECT_EQ(m_core->StatusTextId(), 4005);
    EXPECT_FALSE(m_view->Enabled(IDC_START));

    m_core->OnCancel();  // Escape reads "Close"
    EXPECT_EQ(m_view->m_quitCodes, (std::vector<int>{QUIT_CODE_CLOSED}));
    EXPECT_EQ(m_core->State(), STATE_CLOSING);
}

// The question when no component needs the update, answered either way.
TEST_F(MainDlgCoreTest, NoUpdateNeededAsksFirst) {
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Each pass needs a view without records from the pass before. The answer is set after
        // this call, because it belongs to the new view.
        NewView();
        m_view->m_answerOk = ok;
        // Slots 1 and 2 both equal the image's 1.04, so neither component needs the update. With
        // 1.03 in them, as in the test above, Start asks nothing.
        Make({"0100", "1.04", "1.04", "0100", "0100"});
        ASSERT_TRUE(StartedReady());
        m_sim->Speakerphone().PowerOn(1);
        ASSERT_TRUE(Present());
        m_core->OnStart();
        EXPECT_EQ(m_view->m_questions,
                  (std::vector<std::string>{"No update needed. \r\n\r\nStart update?"}));
        EXPECT_EQ(m_core->State(), ok ? STATE_UPDATING : STATE_READY);
        EXPECT_EQ(m_view->m_progressOpen, ok);
        if (ok) {
            // The accepted update runs to its end here, before the core is taken down.
            ASSERT_TRUE(PumpUntil([&] { return m_core->State() == STATE_FINISHED; }));
        }
    }
}

TEST_F(MainDlgCoreTest, AnUpdateThatCannotStartClosesTheProgressAndEndsWithThree) {
    Make();
    ASSERT_TRUE(StartedReady());
    m_sim->Speakerphone().PowerOn(1);
    ASSERT_TRUE(Present());
    // Set once the device is present, and by name, so the watcher runs as usual and just the
    // update thread cannot start.
    RefuseThreadStartsForTesting("CFirmUpdater");
    // The failure is known within the call: the dialog is closed, the window enabled again, the
    // error told and the program ended without any message being pumped.
    m_core->OnStart();
    EXPECT_FALSE(m_view->m_progressOpen);
    EXPECT_TRUE(m_view->m_windowEnabled);
    EXPECT_EQ(m_view->m_errors, (std::vector<std::string>{"Failed to update firmware."}));
    EXPECT_EQ(m_view->m_quitCodes, (std::vector<int>{QUIT_CODE_ERROR}));
    EXPECT_EQ(m_core->State(), STATE_CLOSING);
}

// How start-up ends when something is missing.
TEST_F(MainDlgCoreTest, StartUpFailuresEndTheProgram) {
    struct Case {
        const char* name;
        bool accept;
        std::vector<uint8_t> image;
        const char* refusedThread;
        // The error texts in the order they are shown. A declined licence shows none: the user
        // chose it, so the program ends silently with the code of an ordinary close.
        std::vector<std::string> errors;
        int quit;
    };
    // 300 equal bytes: not empty, yet without a component to be found. This tells an unusable
    // image from a missing one, though both end with the same text.
    const std::vector<uint8_t> junk(300, 0x5A);
    const std::vector<Case> cases = {
        {"licence declined", false, TwoComponentImage(), "", {}, QUIT_CODE_CLOSED},
        {"no image", true, {}, "", {"Failed to format the updating firmware."}, QUIT_CODE_ERROR},
        {"no component",
         true,
         junk,
         "",
         {"Failed to format the updating firmware."},
         QUIT_CODE_ERROR},
        {"no watcher",
         true,
         TwoComponentImage(),
         "CDeviceWatcher",
         {"Cannot find ORVANE-12.\r\nCheck your connection and try again."},
         QUIT_CODE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewView();
        // The answers of the view and the refused thread have to be in place before OnInitDialog,
        // which asks for the licence, splits the image and starts the watcher in a single call.
        m_view->m_acceptLicence = c.accept;
        m_view->m_image = c.image;
        RefuseThreadStartsForTesting(c.refusedThread);
        Make();
        EXPECT_FALSE(m_core->OnInitDialog());
        EXPECT_EQ(m_core->State(), STATE_CLOSING);
        EXPECT_EQ(m_view->m_errors, c.errors);
        EXPECT_EQ(m_view->m_quitCodes, (std::vector<int>{c.quit}));
        // The window never became ready, so it stays disabled, but the wait cursor must be taken
        // back on each of these ways out.
        EXPECT_FALSE(m_view->m_windowEnabled);
        EXPECT_FALSE(m_view->m_waitCursor);
        for (const std::string& caption : m_view->m_captions) {
            EXPECT_EQ(caption, "ORVANE-12 FW-Updater");
        }
        RefuseThreadStartsForTesting("");
    }
}

// Escape reads button 1006: "Close" or "Cancel" in the language, in any case, ends the
// program with 2; anything else does nothing.
TEST_F(MainDlgCoreTest, CancelComparesButton1006WithoutRegardToCase) {
    struct Case {
        int32_t language;
        std::string text;
        bool quits;
    };
    // The whole text counts, so "Cancel it" does not quit. The words are those of the window's
    // language: an English "Close" does nothing in a Japanese window, while LANG_INDEX_OTHER goes
    // by the English words.
    const std::vector<Case> cases = {
        {LANG_INDEX_ENGLISH, "Cancel", true},  {LANG_INDEX_ENGLISH, "CLOSE", true},
        {LANG_INDEX_ENGLISH, "cancel", true},  {LANG_INDEX_ENGLISH, "Cancel it", false},
        {LANG_INDEX_JAPANESE, "閉じる", true}, {LANG_INDEX_JAPANESE, "キャンセル", true},
        {LANG_INDEX_JAPANESE, "Close", false}, {LANG_INDEX_CHINESE, "取消", true},
        {LANG_INDEX_CHINESE, "关闭", true},    {LANG_INDEX_OTHER, "Close", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A view and a core of the loop's own, without OnInitDialog: the button's text and the
        // language are what decides. The view is declared first so that it outlives the core.
        RecordingView view;
        MainDlgCore core(view, m_window, c.language);
        view.m_texts[IDC_CLOSE] = c.text;
        core.OnCancel();
        EXPECT_EQ(view.m_quitCodes.size(), c.quits ? 1u : 0u);
        // The code is read only where a quit is expected, and a missing quit is reported by the
        // size check above.
        if (c.quits) {
            EXPECT_EQ(view.m_quitCodes[0], QUIT_CODE_CLOSED);
        }
    }
}

TEST_F(MainDlgCoreTest, AReportInTheBackgroundMovesTheFocusAtTheNextActivation) {
    Make();
    ASSERT_TRUE(StartedReady());
    // The watcher's first report is handled before the test takes over. From here on nothing is
    // pumped, so the focus moves only through the calls made below.
    ASSERT_TRUE(PumpUntil([&] { return m_core->StatusTextId() == 4001; }));
    m_view->m_hasFocus = false;
    // No control has the id 0 here, so a 0 that is still there later shows that the core did not
    // move the focus.
    m_view->m_focus = 0;
    // Without the keyboard focus the core does not pull it over from another program; it only
    // notes that button Close is to get it later.
    m_core->OnMessage(WM_APP_DEVICE_MODE, 1, 0);
    EXPECT_TRUE(m_core->FocusCloseOnActivate());
    EXPECT_EQ(m_view->m_focus, 0);
    m_core->OnActivate(false);  // deactivation clears it without moving the focus
    EXPECT_FALSE(m_core->FocusCloseOnActivate());
    EXPECT_EQ(m_view->m_focus, 0);
    // The activation before cleared the note, so a new report must set it again. This time the
    // window becomes active, the focus moves, and the note is used up.
    m_core->OnMessage(WM_APP_DEVICE_MODE, 0, 0);
    m_core->OnActivate(true);
    EXPECT_EQ(m_view->m_focus, IDC_CLOSE);
    EXPECT_FALSE(m_core->FocusCloseOnActivate());
}

TEST_F(MainDlgCoreTest, AboutAndCloseCommands) {
    Make();
    ASSERT_TRUE(StartedReady());
    // Windows uses the low four bits of a system command for itself, so the core has to mask them
    // off before it compares. A plain comparison would miss this one.
    m_core->OnSysCommand(ABOUT_MENU_COMMAND | 0x3);  // the low four bits do not count
    EXPECT_EQ(m_view->m_aboutBoxes, 1);
    m_core->OnSysCommand(0xF020);  // another system command: not ours
    EXPECT_TRUE(m_view->m_quitCodes.empty());
    m_core->OnSysCommand(CLOSE_COMMAND);
    EXPECT_EQ(m_view->m_quitCodes, (std::vector<int>{QUIT_CODE_CLOSED}));
    EXPECT_EQ(m_core->State(), STATE_CLOSING);
}

TEST_F(MainDlgCoreTest, ADroppedFileReplacesTheImageOrLeavesAnError) {
    Make();
    ASSERT_TRUE(StartedReady());
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("orvane12-core-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    // Writes the bytes unchanged, in binary mode, and hands back the path as the core gets it from
    // a drop.
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const auto path = dir / name;
        FILE* f = std::fopen(path.string().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path.string();
    };
    // One component in place of two: the list must shrink to the single 1.05, with nothing left of
    // the embedded image's versions.
    m_core->OnDropFile(write(
        "one.bin", imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.05")})));
    EXPECT_EQ(m_view->m_updatedVersions, (std::vector<std::string>{"1.05"}));
    EXPECT_TRUE(m_view->m_errors.empty());

    m_core->OnDropFile(write("junk.bin", std::vector<uint8_t>(300, 0x5A)));
    EXPECT_EQ(m_view->m_errors,
              (std::vector<std::string>{"Failed to format the updating firmware."}));
    // Start then has nothing to write: it says so and the window stays as it is.
    m_core->OnStart();
    // The first error is the dropped file's, the second comes from Start.
    EXPECT_EQ(m_view->m_errors.size(), 2u);
    EXPECT_FALSE(m_view->m_progressOpen);
    EXPECT_EQ(m_core->State(), STATE_READY);
    std::filesystem::remove_all(dir);
}

// While an update runs the window takes no input, whatever its front end lets through
// (a third front end, an event one of them missed): each of these is refused by the core
// itself, the image the update thread reads stays, and the update ends as it would have.
struct RefusedCase {
    const char* name;
    // A plain function pointer, so the lambdas of the table capture nothing; the core and the
    // dropped file's path come in as arguments, and most rows ignore the path.
    void (*act)(MainDlgCore& core, const std::string& droppedFile);
};

class MainDlgCoreRefusesDuringAnUpdate : public MainDlgCoreTest,
                                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MainDlgCoreRefusesDuringAnUpdate, NothingChangesAndTheUpdateEndsAsItWould) {
    // The simulated receiver files what was written under this code, whereas the session's image
    // sizes are looked up by FIRM_KIND_UAMC.
    constexpr uint8_t KIND_CODE_UAMC = 3;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orvane12-core-refused-" +
                      std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string dropped = (dir / "other.bin").string();
    // Differs from the image being written in both size and version, 30000 bytes and 1.05 against
    // 20000 and 1.04. Had the core taken it over, the size check and the version list would both
    // show it.
    const std::vector<uint8_t> other =
        imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 30000, "1.05")});
    FILE* f = std::fopen(dropped.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);

    Make();
    ASSERT_TRUE(StartedReady());
    m_sim->Speakerphone().PowerOn(1);
    ASSERT_TRUE(Present());
    m_core->OnStart();
    ASSERT_EQ(m_core->State(), STATE_UPDATING);
    // Copied before the action, so that a second Start that got as far as a question would show as
    // a difference.
    const std::vector<std::string> questions = m_view->m_questions;

    // Nothing is pumped meanwhile: for the core the update runs, however far its thread is.
    GetParam().act(*m_core, dropped);
    EXPECT_EQ(m_core->State(), STATE_UPDATING);
    EXPECT_EQ(m_core->StatusTextId(), static_cast<int32_t>(IDS_UPDATING));
    EXPECT_TRUE(m_view->m_quitCodes.empty());
    EXPECT_EQ(m_view->m_aboutBoxes, 0);
    EXPECT_TRUE(m_view->m_errors.empty());
    EXPECT_EQ(m_view->m_questions, questions);
    EXPECT_TRUE(m_view->m_progressOpen);
    EXPECT_EQ(m_view->m_updatedVersions, (std::vector<std::string>{"1.04", "1.04"}));
    // Looks at the session's image itself, which the update thread is reading. Replacing it now
    // would take the bytes away from under that thread.
    EXPECT_EQ(m_core->Session().Image().m_imageSizes[FIRM_KIND_UAMC], 20000u);

    ASSERT_TRUE(PumpUntil([&] { return m_core->State() == STATE_FINISHED; }));
    EXPECT_EQ(m_core->StatusTextId(), 4005);
    // Compares the complete component as the device received it, so a mix of the two images would
    // fail even though the update reports success.
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC),
              imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04"));
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainDlgCoreRefusesDuringAnUpdate,
    ::testing::Values(
        RefusedCase{"DroppedFile",
                    [](MainDlgCore& core, const std::string& file) { core.OnDropFile(file); }},
        RefusedCase{"Escape", [](MainDlgCore& core, const std::string&) { core.OnCancel(); }},
        RefusedCase{"About", [](MainDlgCore& core,
                                const std::string&) { core.OnSysCommand(ABOUT_MENU_COMMAND); }},
        RefusedCase{"Start", [](MainDlgCore& core, const std::string&) { core.OnStart(); }},
        RefusedCase{"CloseButton",
                    [](MainDlgCore& core, const std::string&) { core.OnCloseButton(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LicenceDlgCore, OkOnlyAfterAcceptingAndTheLanguagesLicence) {
    LicenceDlgCore licence(LANG_INDEX_ENGLISH);
    EXPECT_FALSE(licence.OkEnabled());
    // Accepting is not final: choosing the other answer takes OK away again, so the button always
    // follows the last choice.
    licence.OnAccept();
    EXPECT_TRUE(licence.OkEnabled());
    licence.OnDoNotAccept();
    EXPECT_FALSE(licence.OkEnabled());

    const struct {
        int32_t language;
        int resource;
        const char* caption;
    } cases[] = {{LANG_INDEX_NONE, 130, "ORVANE-12 Licensing Agreement"},
                 {LANG_INDEX_ENGLISH, 130, "ORVANE-12 Licensing Agreement"},
                 {LANG_INDEX_JAPANESE, 10130, "ORVANE-12 使用許諾契約"},
                 {LANG_INDEX_CHINESE, 20130, "ORVANE-12 许可协议"},
                 {LANG_INDEX_OTHER, 130, "ORVANE-12 Licensing Agreement"}};
    // Languages without a licence of their own, LANG_INDEX_NONE and LANG_INDEX_OTHER, get the
    // English one, 130. The Japanese and Chinese ids are the same number raised by 10000 and
    // 20000.
    for (const auto& c : cases) {
        const LicenceDlgCore core(c.language);
        EXPECT_EQ(core.LicenceResourceId(), c.resource);
        EXPECT_EQ(core.DialogTexts().caption, c.caption);
        // The byte-order mark is not shown; the text is there.
        const std::u16string text = core.LicenceText();
        // front() needs a text that is not empty, hence the assertion before it.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.front(), u'\uFEFF');
    }
}

// Each language's licence, as the build embedded it after the languages' table, is the file
// that language's row names.
TEST(LicenceDlgCore, EachLanguageShowsTheLicenceFileItsRowNames) {
    for (const Language& language : LANGUAGES) {
        SCOPED_TRACE(std::string(language.tag));
        std::ifstream in(
            std::string(ORVANE12_LICENCE_DIR) + "/" + std::string(language.licenceFile),
            std::ios::binary);
        // The second, default-made iterator marks the end of the stream, so the file is read
        // whole. Binary mode keeps its line ends as they are, which the comparison of bytes
        // depends on.
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        // A file that cannot be opened also reads as empty; without this check it would match an
        // empty resource and the test would pass.
        ASSERT_FALSE(file.empty());
        const auto resource = LoadCustomResource(
            LICENCE_RESOURCE_TYPE, LicenceDlgCore(language.index).LicenceResourceId());
        // With both ends given, a difference in length counts as a difference too, not just one
        // within the common part.
        EXPECT_TRUE(std::equal(resource.begin(), resource.end(), file.begin(), file.end()));
    }
}

TEST(AboutDlgCore, NameAndVersion) {
    EXPECT_EQ(AboutVersionText("ORVANE-12 FW-Updater", 1, 0, 0),
              "ORVANE-12 FW-Updater  Version 1.00");
    // Minor and build number stand side by side after the point, without a separator: 2, 1, 3
    // becomes 2.13.
    EXPECT_EQ(AboutVersionText("ORVANE-12 FW-Updater", 2, 1, 3),
              "ORVANE-12 FW-Updater  Version 2.13");
    // The name passed in is "X", yet the caption names the product: it comes from the language's
    // texts and not from the argument.
    const AboutDlgTexts ja = AboutDialogTexts(LANG_INDEX_JAPANESE, "X", 1, 0, 0);
    EXPECT_EQ(ja.caption, "ORVANE-12 FW-Updaterについて");
    EXPECT_EQ(ja.ok, "OK");
}

}  // namespace
}  // namespace orvane
