/*
 * Opens and closes a DeviceConnection against simulated speakerphones and checks its answers, the
 * state it leaves in the command front end and the requests that reached the device. The
 * connection works on the fixture's own CDeviceCommApp, so a successful open shows up there as an
 * attached engine. A simulated device must be on the bus and powered on before an open can
 * succeed.
 */
#include <gtest/gtest.h>

#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/DeviceConnection.h"

using namespace orvane;

namespace {

constexpr uint16_t CODE_COMPONENT_VERSION = 0x0006;

class DeviceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { SetAnswerTimeoutCapForTesting(250); }
    void TearDown() override {
        // The connection is closed while its simulated device still exists. The cap is set outside
        // the fixture, so without the reset it would carry over into later tests.
        m_connection.CloseDeviceConnection();
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }
    void PowerOn(SimSpeakerphone::Options options = {}) {
        m_sim = std::make_unique<SimBusDevice>(options);
        m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
    }

    std::unique_ptr<SimBusDevice> m_sim;
    CDeviceCommApp m_commApp;
    CDeviceWatcher m_watcher;
    DeviceConnection m_connection{m_commApp, m_watcher};
};

TEST_F(DeviceConnectionTest, ModesOtherThanNormalOrUpdateOpenNothing) {
    PowerOn();
    // The device is powered on in normal mode, so only the requested mode can cause the refusal; 3
    // is neither normal nor update.
    for (int32_t mode : {0, 3}) {
        EXPECT_FALSE(m_connection.OpenDeviceConnection(mode));
        EXPECT_FALSE(m_commApp.HasEngine());
    }
}

TEST_F(DeviceConnectionTest, VersionTextsAsStored) {
    // Without a dot, leading zeros go but the last digit stays: 0104 becomes 104 and 0000 becomes
    // 0. Longer text is cut to four characters, 12345678 to 1234. With a dot, 0.12 keeps its zero.
    struct Case {
        const char* sent;
        const char* stored;
    } cases[] = {{"0104", "104"},      {"0001", "1"}, {"1.04", "1.04"}, {"0.12", "0.12"},
                 {"12345678", "1234"}, {"0000", "0"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // An open is refused while an engine is attached, so the previous case's connection must
        // go first.
        m_connection.CloseDeviceConnection();
        m_sim.reset();  // one simulated device on its bus at a time
        SimSpeakerphone::Options options;
        options.versions[1] = c.sent;
        PowerOn(options);
        ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
        EXPECT_EQ(m_connection.DeviceVersions()[1], c.stored);
    }
}

TEST_F(DeviceConnectionTest, SelectorsThatFailShowDashesAndTheRestAreRead) {
    PowerOn();
    // The second and third version reads (selectors 0x21 and 0x20) fail.
    m_sim->Link().AnswerWithStatus(2, SimScope::ForCode(CODE_COMPONENT_VERSION).After(1).Times(2));
    // After(1) lets the first version read through and Times(2) fails the next two, so entries 1
    // and 2 become dashes while the open itself still succeeds.
    ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    const auto& v = m_connection.DeviceVersions();
    EXPECT_EQ(v[0], "100");
    EXPECT_EQ(v[1], "---");
    EXPECT_EQ(v[2], "---");
    EXPECT_EQ(v[3], "100");
    EXPECT_EQ(v[4], "100");
}

TEST_F(DeviceConnectionTest, SecondOpenWhileAttachedReadsNothing) {
    PowerOn();
    ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    // Taken after the first open, whose version reads it already includes; an equal count later
    // means the refusal sent nothing.
    const size_t before = m_sim->Link().RequestCount();
    EXPECT_FALSE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    EXPECT_EQ(m_sim->Link().RequestCount(), before);
}

TEST_F(DeviceConnectionTest, AbsentDeviceOpensNothing) {
    m_sim = std::make_unique<SimBusDevice>();
    EXPECT_FALSE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    EXPECT_FALSE(m_commApp.HasEngine());
    EXPECT_EQ(m_commApp.Execute(11), ERR_NO_ENGINE);
}

TEST_F(DeviceConnectionTest, AfterCloseEveryCommandGivesNoEngineAndVersionsAreEmpty) {
    PowerOn();
    ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    EXPECT_EQ(m_commApp.Ready(), 1);
    m_connection.CloseDeviceConnection();
    // Closing the connection clears this flag; CDeviceCommApp::Close() alone leaves it at 1.
    EXPECT_EQ(m_commApp.Ready(), 0);
    for (int32_t number : {0, 1, 11, 136, 164}) EXPECT_EQ(m_commApp.Execute(number), ERR_NO_ENGINE);
    for (const std::string& v : m_connection.DeviceVersions()) EXPECT_TRUE(v.empty());
}

TEST_F(DeviceConnectionTest, StartingTheWatcherTwiceChangesNothing) {
    PowerOn();
    MessageQueue queue;
    ASSERT_TRUE(m_connection.StartDeviceWatcher(&queue));
    Message m;
    ASSERT_TRUE(queue.Wait(m, 5000));
    EXPECT_EQ(m.message, WM_APP_DEVICE_MODE);
    EXPECT_EQ(m.wparam, DEVICE_MODE_NORMAL);
    EXPECT_FALSE(m_connection.StartDeviceWatcher(&queue));
    EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_NORMAL);
    // The watcher reports to a queue local to this test, so it is stopped before that queue goes
    // out of scope.
    m_watcher.Stop(THREAD_STOP_TIMEOUT_MS);
}

// Two speakerphones with other versions: a path picks one; without a path it is the first.
TEST_F(DeviceConnectionTest, PathChoosesTheSpeakerphoneAndIsRemembered) {
    PowerOn();
    SimSpeakerphone::Options options;
    options.versions[1] = "2.22";
    const size_t second = m_sim->AddSpeakerphone(options);
    m_sim->Speakerphone(second).PowerOn(DEVICE_MODE_NORMAL);

    ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL, m_sim->PathOf(second)));
    EXPECT_EQ(m_connection.DeviceVersions()[1], "2.22");
    EXPECT_EQ(m_connection.ConnectedPath(), m_sim->PathOf(second));
    EXPECT_EQ(m_connection.ConnectedNode(), m_sim->Interface(second)->Path());
    // The first speakerphone saw no request, so choosing by path does not query it on the way.
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    m_connection.CloseDeviceConnection();
    EXPECT_TRUE(m_connection.ConnectedPath().empty());
    EXPECT_TRUE(m_connection.ConnectedNode().empty());

    // The earlier path is not carried over a close: this open takes the first speakerphone
    // although the second was connected last.
    ASSERT_TRUE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    EXPECT_EQ(m_connection.DeviceVersions()[1], "1.03");
    EXPECT_EQ(m_connection.ConnectedPath(), m_sim->PathOf(0));
    m_connection.CloseDeviceConnection();

    // Nothing at that path, or not in that mode there: nothing opened.
    EXPECT_FALSE(m_connection.OpenDeviceConnection(DEVICE_MODE_NORMAL, "usb-nowhere"));
    EXPECT_FALSE(m_connection.OpenDeviceConnection(DEVICE_MODE_UPDATE, m_sim->PathOf(second)));
    EXPECT_FALSE(m_commApp.HasEngine());
}

}  // namespace
