// The simulated speakerphone answering from recorded traces: the recordings under
// tests/traces replay against the program as it is now, and a difference is reported
// with its place.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "hid/virtual/VirtualHidBus.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimReplay.h"
#include "sim/SimTrace.h"
#include "sim/SimVirtualAdapter.h"
#include "tools/ImageGen.h"
#include "workers/CDeviceCommApp.h"
#include "workers/DeviceConnection.h"
#include "workers/DeviceProbe.h"
#include "workers/UpdateSession.h"

namespace orvane {
namespace {

std::string TracePath(const std::string& name) {
    return std::string(ORVANE12_TRACES_DIR) + "/" + name;
}

// Uses EXPECT because a function that returns a value cannot use ASSERT; after a failed load the
// test goes on with the trace as it stands.
SimTrace LoadTrace(const std::string& name) {
    SimTrace trace;
    std::string error;
    EXPECT_TRUE(SimTrace::Load(TracePath(name), trace, error)) << error;
    return trace;
}

// The image the update recordings wrote: UAMC of 30,000 bytes and FWUP of 5,000, "1.04".
std::vector<uint8_t> RecordedImage() {
    // A missing file gives an empty vector and no error here; the size check in the update test is
    // what notices it.
    std::ifstream in(TracePath("small-image.bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result starts at 1, so a run that gives up before the update has started cannot pass for a
// success. readBack is filled only after a result of 0.
struct UpdateOutcome {
    int32_t result = 1;
    ReadBack readBack;
};

// What `orvane12-cli --simulate update --image FILE` does with ORVANE12_TEST_TIMINGS=1,
// which is how the update recordings were made.
UpdateOutcome RunUpdate(const std::vector<uint8_t>& image) {
    UpdateOutcome outcome;
    UpdateSession session;
    // Shortened before the session does any work, so that its polling and waiting use these values
    // from the start.
    SessionTimings& timings = session.Timings();
    timings.watchIntervalMs = 20;
    timings.sequence.pollIntervalMs = 20;
    timings.sequence.settleStepMs = 10;
    timings.returnWaitMs = 3000;
    if (!session.LoadImage(image).Ok()) return outcome;
    // The update can start only once the session has seen a device, so the first report on its
    // presence is awaited here.
    if (!session.WaitForFirstReport() || session.LastMode() == DEVICE_MODE_ABSENT) return outcome;
    if (session.StartUpdate() != UpdateStart::Started) return outcome;
    outcome.result = session.AwaitResult();
    // After a failed update there is no new version to wait for, so the wait for the device's
    // return is skipped.
    if (outcome.result == 0) outcome.readBack = session.WaitForReturn();
    return outcome;
}

// The simulated speakerphone on the virtual bus, answering from a recording.
class ReplayTest : public ::testing::Test {
protected:
    // Keeps the tests that run into an answer timeout short. The cap is set through a free
    // function and not on an object of this test, so TearDown puts it back to 0 for the tests that
    // follow.
    void SetUp() override { SetAnswerTimeoutCapForTesting(1000); }
    void TearDown() override {
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }

    // The reference belongs to m_sim: it is valid until the next call of Replay or the next reset
    // of m_sim.
    SimReplay& Replay(SimTrace trace) {
        // The old one first: it unselects the bus when it goes.
        m_sim.reset();
        m_sim = std::make_unique<SimBusDevice>();
        return m_sim->StartReplay(std::move(trace));
    }

    std::unique_ptr<SimBusDevice> m_sim;
};

TEST_F(ReplayTest, RecordedUpdatesReplayAgainstTheProgram) {
    struct Case {
        const char* trace;
        int32_t result;
        size_t reportsMatched;  // the program's reports that reached the device
    } cases[] = {
        // Versions, the switch, 8 and 2 blocks, the switch back, the versions again.
        {"update.pcapng", ERR_OK, 586},
        // The device leaves inside the sixth block: the program's write fails, and so
        // does its switch back, at the bus.
        {"update-vanished.pcapng", ERR_STOPPED, 401},
        // The device answers each of four mode switches with status 2.
        {"update-refused.pcapng", ERR_DEVICE_STATUS, 9},
    };
    const std::vector<uint8_t> image = RecordedImage();
    // 30,000 + 5,000 bytes, the two components with nothing around them.
    ASSERT_EQ(image.size(), 35000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        SimReplay& replay = Replay(LoadTrace(c.trace));
        const UpdateOutcome outcome = RunUpdate(image);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_FALSE(replay.FirstDifference().has_value()) << replay.Summary();
        // Both checks are needed. A program that stops early causes no difference, and only
        // Complete shows that the recording was followed to its end.
        EXPECT_TRUE(replay.Complete()) << replay.Summary();
        // Most of the 586 reports are firmware blocks. With 4,096 bytes to a block, 30,000 bytes
        // make 7 full blocks and one of 1,328; 5,000 make one full block and one of 904. A full
        // block takes 66 reports, the short ones 22 and 15, so 8 * 66 + 22 + 15 = 565, and the
        // other 21 carry the remaining commands.
        EXPECT_EQ(replay.ReportsMatched(), c.reportsMatched);
        if (c.result == ERR_OK) {
            EXPECT_TRUE(outcome.readBack.verified);
            ASSERT_EQ(outcome.readBack.written.size(), 2u);
            EXPECT_EQ(outcome.readBack.written[0].deviceVersion, "1.04");
            EXPECT_EQ(outcome.readBack.written[1].deviceVersion, "1.04");
        }
        // Ends the life of replay as well, so nothing may use it below this line.
        m_sim.reset();
    }
}

TEST_F(ReplayTest, RecordedCommandsReplay) {
    {
        SCOPED_TRACE("versions.pcapng");
        SimReplay& replay = Replay(LoadTrace("versions.pcapng"));
        const DeviceProbe probe = ChooseSpeakerphone(ScanSpeakerphones());
        ASSERT_EQ(probe.mode, DEVICE_MODE_NORMAL);
        CDeviceCommApp commApp;
        CDeviceWatcher watcher;
        DeviceConnection connection(commApp, watcher);
        // Opening the connection is what sends the requests for the five versions, one report
        // each, which accounts for the 5 matched reports below.
        ASSERT_TRUE(connection.OpenDeviceConnection(probe.mode));
        const std::array<std::string, 5> recorded = {"100", "1.03", "1.03", "100", "100"};
        EXPECT_EQ(connection.DeviceVersions(), recorded);
        connection.CloseDeviceConnection();
        EXPECT_TRUE(replay.Complete()) << replay.Summary();
        EXPECT_EQ(replay.ReportsMatched(), 5u);
    }
    {
        // One request report, an answer of 181 data bytes in three reports.
        SCOPED_TRACE("command-44.pcapng");
        SimReplay& replay = Replay(LoadTrace("command-44.pcapng"));
        CDeviceCommApp commApp;
        CDeviceWatcher watcher;
        DeviceConnection connection(commApp, watcher);
        // Attaches the engine without reading the versions. OpenDeviceConnection would send those
        // requests first, and they are not in this recording.
        ASSERT_TRUE(connection.AttachEngine(DEVICE_MODE_NORMAL));
        auto lock = commApp.Lock();
        commApp.Params().SetU8(0, 1);
        // The answer is 8 header bytes and 181 data bytes, 189 in all, which is exactly three
        // reports of 63: the last one is full and has no padding.
        EXPECT_EQ(commApp.Execute(44), ERR_OK);
        EXPECT_TRUE(replay.Complete()) << replay.Summary();
        connection.CloseDeviceConnection();
    }
}

TEST_F(ReplayTest, AChangedRequestByteFailsWithItsPlace) {
    SimTrace trace = LoadTrace("update.pcapng");
    // Frame 23 is the program's 12th report, the begin request of the UAMC component:
    // 00 | 80 | 00 00 09 00 00 00 07 00 | 03 | 30 75 00 00 | 4C B0. Byte 15 is the low
    // byte of the component's CRC.
    SimTracePacket& begin = trace.packets.at(22);
    // Frames are numbered from 1, so index 22 holds frame 23. The two asserts make sure that the
    // right byte is changed if the recording is ever replaced. In the bytes above, 30 75 00 00 is
    // the component's size, 0x7530 = 30,000.
    ASSERT_EQ(begin.frame, 23u);
    ASSERT_EQ(begin.bytes.at(15), 0x4C);
    // The recording is altered, not the program, so the difference below names 0x4D as recorded
    // and 0x4C as sent.
    begin.bytes[15] = 0x4D;

    // The trace is moved away here, so the edit through begin has to be finished by now.
    SimReplay& replay = Replay(std::move(trace));
    const UpdateOutcome outcome = RunUpdate(RecordedImage());
    // The device leaves at the difference: the begin request finds the engine stopped.
    EXPECT_EQ(outcome.result, ERR_STOPPED);
    ASSERT_TRUE(replay.FirstDifference().has_value());
    const SimReplayDifference d = *replay.FirstDifference();
    EXPECT_EQ(d.report, 12u);
    EXPECT_EQ(d.frame, 23u);
    EXPECT_EQ(d.byte, 15u);
    EXPECT_EQ(d.recorded, 0x4D);
    EXPECT_EQ(d.sent, 0x4C);
    EXPECT_EQ(d.Describe(),
              "the program's report 12 (frame 23 of the recording) differs at byte 15: "
              "recorded 0x4D, sent 0x4C");
    EXPECT_FALSE(replay.Complete());
    // The report that differs is not counted: 11 matched and the 12th failed.
    EXPECT_EQ(replay.ReportsMatched(), 11u);
}

TEST_F(ReplayTest, AnotherImageFailsAtItsFirstBlock) {
    // The same sizes and versions, other bytes: the begin request's CRC differs first.
    const std::vector<uint8_t> other =
        imagegen::MakeImage({imagegen::MakeComponent({FIRM_KIND_UAMC, 30000, "1.04", true, 2}),
                             imagegen::MakeComponent({FIRM_KIND_FWUP, 5000, "1.04", true, 1})});
    SimReplay& replay = Replay(LoadTrace("update.pcapng"));
    EXPECT_EQ(RunUpdate(other).result, ERR_STOPPED);
    ASSERT_TRUE(replay.FirstDifference().has_value());
    const SimReplayDifference d = *replay.FirstDifference();
    EXPECT_EQ(d.report, 12u);
    EXPECT_EQ(d.frame, 23u);
    // Bytes 0 to 14, which include the component's size, still agree; the CRC is the first place
    // where the other content shows.
    EXPECT_EQ(d.byte, 15u);
    EXPECT_EQ(d.recorded, 0x4C);
    EXPECT_NE(d.sent, 0x4C);
}

TEST_F(ReplayTest, AReportBeyondTheRecordingFails) {
    SimReplay& replay = Replay(LoadTrace("versions.pcapng"));
    CDeviceCommApp commApp;
    CDeviceWatcher watcher;
    DeviceConnection connection(commApp, watcher);
    ASSERT_TRUE(connection.OpenDeviceConnection(DEVICE_MODE_NORMAL));
    // Opening has used up all five recorded reports, so the next report the program sends has no
    // counterpart.
    EXPECT_TRUE(replay.Complete());
    {
        auto lock = commApp.Lock();
        commApp.Params().SetU8(0, 0);
        // The surplus request gets no answer, and the command sees this as a timeout.
        EXPECT_EQ(commApp.Execute(1), ERR_TIMEOUT);
    }
    ASSERT_TRUE(replay.FirstDifference().has_value());
    EXPECT_EQ(replay.FirstDifference()->report, 6u);
    // No recorded packet belongs to the surplus report, so the frame is 0; real frames start at 1.
    EXPECT_EQ(replay.FirstDifference()->frame, 0u);
    EXPECT_EQ(replay.Summary(),
              "replay failed: the program sent report 6, but the recording has no more reports "
              "from the program.");
    connection.CloseDeviceConnection();
}

// ---- A recording written out here, to show how the device follows it.

std::vector<uint8_t> Report(uint8_t marker, std::vector<uint8_t> message) {
    // As written to the device: a zero report ID, the marker, then 63 message bytes. This is one
    // byte longer than the payload the link works with, so the message starts at index 2.
    std::vector<uint8_t> report(65, 0);
    report[1] = marker;
    std::copy(message.begin(), message.end(), report.begin() + 2);
    return report;
}

// The frame number is left to the caller, since it follows from the packet's place in the trace.
// interfaceIndex refers to the order in which the trace lists its interfaces.
SimTracePacket Packet(uint32_t interfaceIndex, bool fromDevice, std::vector<uint8_t> bytes,
                      bool writeFailed = false) {
    SimTracePacket packet;
    packet.interfaceIndex = interfaceIndex;
    packet.fromDevice = fromDevice;
    packet.writeFailed = writeFailed;
    packet.bytes = std::move(bytes);
    return packet;
}

// Builds the simulated device from its parts, so that a test can hand it a trace of its own and
// talk to it through a bare ProtocolEngine. The engine reaches the device over m_bus, the adapter
// connects bus and link, and the replay feeds the link and plugs the device in and out.
class ScriptedReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        SelectHidBackend(&m_bus);
        m_link = std::make_shared<SimLink>();
        m_adapter = std::make_unique<SimVirtualAdapter>(m_bus, m_link);
    }
    void TearDown() override {
        // The order matters. The engine goes first because it uses the bus, then the replay
        // because its callbacks hold a plain pointer to the adapter, then the adapter. The bus is
        // deselected last, while it still exists.
        CloseEngine();
        m_replay.reset();
        m_adapter.reset();
        SelectHidBackend(nullptr);
    }

    void StartReplay(SimTrace trace) {
        // The lambdas keep this plain pointer, so the adapter must not be replaced while the
        // replay lives.
        SimVirtualAdapter* adapter = m_adapter.get();
        m_replay = std::make_unique<SimReplay>(
            m_link, [adapter](uint16_t productId) { adapter->Plug(productId); },
            [adapter] { adapter->Unplug(); }, std::move(trace), SimReplay::Options{});
        m_replay->PowerOn();
    }
    bool OpenEngine(uint16_t productId) {
        // One engine at a time: a reopened device gets a new engine, with nothing left over from
        // the last connection. The reader starts only if the device could be opened; after a
        // failure the unused engine stays until the next CloseEngine.
        CloseEngine();
        m_engine = std::make_unique<ProtocolEngine>();
        return m_engine->m_hid.OpenDevice(ORVANE12_VENDOR_ID, productId, 64, 64, 0) &&
               m_engine->StartReader();
    }
    void CloseEngine() {
        // Makes a repeated call harmless, as in TearDown after a test that has closed the engine
        // itself.
        if (!m_engine) return;
        m_engine->Shutdown();
        m_engine.reset();
    }
    // The request must fit the engine's request buffer, from which Transact sends it. The answer
    // is then found in m_responseBuffer.
    int32_t Send(const std::vector<uint8_t>& request) {
        std::copy(request.begin(), request.end(), m_engine->m_requestBuffer.begin());
        return m_engine->Transact(m_engine->m_requestBuffer.data(),
                                  static_cast<uint32_t>(request.size()), 1000);
    }

    VirtualHidBus m_bus;
    std::shared_ptr<SimLink> m_link;
    std::unique_ptr<SimVirtualAdapter> m_adapter;
    std::unique_ptr<SimReplay> m_replay;
    std::unique_ptr<ProtocolEngine> m_engine;
};

TEST_F(ScriptedReplayTest, FollowsTheRecordedInterfacesAndFailedWrites) {
    const std::vector<uint8_t> modeSwitch = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> ack = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> query = {0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00};
    // The length field is 1, so the single data byte 0x37 follows the 8 header bytes at index 8,
    // where the test looks for it.
    const std::vector<uint8_t> reply = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x37};
    SimTrace trace;
    // Two entries for one device: index 0 is its normal product ID, index 1 the one it has after
    // the mode switch. The packets below refer to them by these numbers.
    trace.interfaces.push_back({"virtual/1", "HID 4F52:0C12", true, 0x4F52, 0x0C12});
    trace.interfaces.push_back({"virtual/2", "HID 4F52:0D12", true, 0x4F52, 0x0D12});
    // A query whose write failed and went through again: the device stayed.
    trace.packets.push_back(Packet(0, false, Report(0x80, query), true));
    trace.packets.push_back(Packet(0, false, Report(0x80, query)));
    trace.packets.push_back(Packet(0, true, Report(0x83, reply)));
    trace.packets.push_back(Packet(0, false, Report(0x80, modeSwitch)));
    trace.packets.push_back(Packet(0, true, Report(0x83, ack)));
    // The device came back under the update-mode product ID.
    trace.packets.push_back(Packet(1, false, Report(0x80, query)));
    trace.packets.push_back(Packet(1, true, Report(0x83, reply)));
    for (size_t i = 0; i < trace.packets.size(); ++i) {
        // Numbered from 1, as in the recorded traces.
        trace.packets[i].frame = static_cast<uint32_t>(i + 1);
    }
    StartReplay(std::move(trace));

    ASSERT_TRUE(OpenEngine(0x0C12));
    // A failed write surfaces as a timeout. As the recording goes on with the same interface, the
    // device must still count as present, and the same query then succeeds.
    EXPECT_EQ(Send(query), ERR_TIMEOUT);
    EXPECT_FALSE(m_engine->m_hid.DeviceGone());
    EXPECT_EQ(Send(query), ERR_OK);
    EXPECT_EQ(m_engine->m_responseBuffer[8], 0x37);
    EXPECT_EQ(Send(modeSwitch), ERR_OK);
    CloseEngine();
    // The device changes its product ID after the switch, so the test waits until the replay has
    // finished that before it looks for either ID.
    ASSERT_TRUE(m_replay->WaitUntilSettled(5000));
    EXPECT_FALSE(OpenEngine(0x0C12));
    ASSERT_TRUE(OpenEngine(0x0D12));
    EXPECT_EQ(Send(query), ERR_OK);
    EXPECT_TRUE(m_replay->Complete()) << m_replay->Summary();
    // The failed query counts too: two queries, the mode switch and the query on the second
    // interface.
    EXPECT_EQ(m_replay->ReportsMatched(), 4u);
}

TEST_F(ScriptedReplayTest, AFailedWriteThatEndsTheTrafficMeansTheDeviceLeft) {
    const std::vector<uint8_t> query = {0x02, 0x06, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00};
    SimTrace trace;
    trace.interfaces.push_back({"virtual/1", "HID 4F52:0C12", true, 0x4F52, 0x0C12});
    // Both packets are failed writes and nothing follows them. This sets the case apart from the
    // test above, where traffic continued after the failure.
    trace.packets.push_back(Packet(0, false, Report(0x80, query), true));
    trace.packets.push_back(Packet(0, false, Report(0x80, query), true));
    trace.packets[0].frame = 1;
    trace.packets[1].frame = 2;
    StartReplay(std::move(trace));

    ASSERT_TRUE(OpenEngine(0x0C12));
    EXPECT_EQ(Send(query), ERR_TIMEOUT);
    // The device is gone already after the first failure, not only after the second.
    EXPECT_TRUE(m_engine->m_hid.DeviceGone());
    // The second write fails at the bus, as recorded, without reaching the device.
    EXPECT_EQ(Send(query), ERR_TIMEOUT);
    EXPECT_TRUE(m_replay->Complete()) << m_replay->Summary();
    // Only the first write reached the replay and was matched; the second is covered by the device
    // having left, so the recording still counts as complete.
    EXPECT_EQ(m_replay->ReportsMatched(), 1u);
}

}  // namespace
}  // namespace orvane
