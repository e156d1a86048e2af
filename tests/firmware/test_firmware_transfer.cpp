// Commands 136 and 159 against the simulated device on the virtual bus: requests, block
// cutting, retries, progress and every way a transfer can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmFile.h"
#include "firmware/FirmwareTransfer.h"
#include "protocol/ResultCodes.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/SimFixture.h"
#include "tests/support/WaitUntil.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes, lowest first: 64 20 00 00 gives 0x2064, or 8292. Each byte is widened before
// its shift, because a plain uint8_t would become a signed int and a top byte of 0x80 or more
// would not fit after << 24. Nothing checks the range, so the caller must know that at + 4 bytes
// exist.
uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Bytes 34 12 give 0x1234. The shift by 8 fits in an int, so one cast at the end is enough here.
// The caller vouches for at + 2 bytes.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// With the defaults this covers the whole buffer; with from and count it covers one block. The
// count is cut to what is left after from, so SIZE_MAX means "to the end". A from beyond the size
// would make the subtraction wrap, so callers must keep it inside.
uint16_t CrcOf(const Bytes& bytes, size_t from = 0, size_t count = SIZE_MAX) {
    count = std::min(count, bytes.size() - from);
    return imagegen::ReferenceCrc16(std::span<const uint8_t>(bytes.data() + from, count));
}

// Length and answer time-out of every request, as the command asked for them.
struct Observed {
    // Counts the 8-byte message header too: a component begin with 7 data bytes shows as 15, a
    // full block as 8 + 6 + 4096 = 4110.
    uint32_t length;
    int32_t timeoutMs;
    bool operator==(const Observed&) const = default;
};
// Global because the observer is a plain function pointer and has no user value to carry a
// fixture. SetUp empties it, so each test sees its own requests only.
std::vector<Observed> g_observed;
void Observe(uint32_t length, int32_t timeoutMs) { g_observed.push_back({length, timeoutMs}); }

// What a progress callback saw; the user value carries the record. With stopAt set, it
// stops the engine on that value, as the owner's stop could come at that moment.
struct ProgressLog {
    // Must point at the engine in use before a transfer starts, since RecordProgress reads it on
    // each call.
    ProtocolEngine* engine = nullptr;
    std::vector<int32_t> values;
    bool transferActiveThroughout = true;
    // Zero means no stop: reported values start at 21, so it matches none of them.
    int32_t stopAt = 0;
};
// Runs inside the transfer, which is why the active flag must read 1 here. The value is logged
// before the stop, so a test that stops at 98 still finds 98 in the log.
void RecordProgress(int32_t value, intptr_t user) {
    auto* log = reinterpret_cast<ProgressLog*>(user);
    log->values.push_back(value);
    if (log->engine->m_transferActive.load() != 1) log->transferActiveThroughout = false;
    if (value == log->stopAt) log->engine->Stop();
}

// Joins the simulated device, its firmware receiver, the request observer and the progress log.
// Tests call WriteComponent or WriteSiam, then compare three views of the same transfer: what the
// device logged, what the command asked of the transport, and what the caller was told.
class FirmwareTransferTest : public SimFixture {
protected:
    // The base set-up comes first because m_sim and m_engine are used right after it. The receiver
    // starts in update mode; without that even the begin request would be refused, as
    // BeginFaultTest shows.
    void SetUp() override {
        SimFixture::SetUp();
        m_receiver = std::make_shared<SimFirmwareReceiver>();
        m_receiver->SetUpdateMode(true);
        m_sim->SetCommandHandler(m_receiver);
        g_observed.clear();
        SetTransactObserverForTesting(&Observe);
        m_progress.engine = m_engine.get();
    }
    // The observer is taken away before the base tears the fixture down, so nothing sent during
    // that is added to g_observed.
    void TearDown() override {
        SetTransactObserverForTesting(nullptr);
        SimFixture::TearDown();
    }

    // Runs the component command on the calling thread and returns its result. The record carries
    // the address and length of the component, not its bytes, so the buffer must outlive the call;
    // m_progress travels as the user value and is the log the callback fills.
    int32_t WriteComponent(const Bytes& component) {
        CommandParams params;
        params.targetByte = 0x5A;  // firmware requests carry target 0 whatever the record says
        params.SetPointer(PARAM_COMPONENT_DATA, component.data());
        params.SetU32(PARAM_COMPONENT_LENGTH, static_cast<uint32_t>(component.size()));
        params.SetPointer(PARAM_COMPONENT_PROGRESS, &RecordProgress);
        params.SetIntPtr(PARAM_COMPONENT_USER, reinterpret_cast<intptr_t>(&m_progress));
        return WriteFirmwareComponent(m_engine.get(), &params);
    }

    // The image goes in by address, while the step bytes are copied into the record. stepCount is
    // separate from steps.size() so that a test can ask for fewer steps than it supplies, none, a
    // negative number or more than the record holds.
    int32_t WriteSiam(const Bytes& image, const Bytes& steps, int32_t stepCount) {
        CommandParams params;
        params.targetByte = 0x5A;
        params.SetPointer(PARAM_SIAM_IMAGE, image.data());
        params.SetU32(PARAM_SIAM_LENGTH, static_cast<uint32_t>(image.size()));
        params.CopyIn(PARAM_SIAM_STEPS, steps.data(), static_cast<uint32_t>(steps.size()));
        params.SetI32(PARAM_SIAM_STEP_COUNT, stepCount);
        params.SetPointer(PARAM_SIAM_PROGRESS, &RecordProgress);
        params.SetIntPtr(PARAM_SIAM_USER, reinterpret_cast<intptr_t>(&m_progress));
        return WriteSiamImage(m_engine.get(), &params);
    }

    // Offsets of the block requests of that code, in the order the device saw them.
    std::vector<uint32_t> BlockOffsets(uint16_t code) const {
        // The first four data bytes of a block request are its offset, so a resent block appears
        // as the same offset again: {0, 4096, 4096} means the second block went out twice.
        std::vector<uint32_t> offsets;
        for (const SimRecordedRequest& r : m_sim->Requests()) {
            if (r.code == code) offsets.push_back(Le32(r.data, 0));
        }
        return offsets;
    }
    // Codes of all logged requests in arrival order, repeats included, which lets a test compare a
    // whole conversation at once.
    std::vector<uint16_t> Codes() const {
        std::vector<uint16_t> codes;
        for (const SimRecordedRequest& r : m_sim->Requests()) codes.push_back(r.code);
        return codes;
    }

    // Progress rose from 21, never repeated, stayed at 98 or below, and reached 100
    // exactly when the transfer succeeded.
    void ExpectProgressShape(bool succeeded) const {
        // The failed ASSERT below leaves only this helper, but it must come first: front() and
        // back() on an empty log would be undefined. Tests whose begin request fails therefore
        // check for an empty log themselves.
        const std::vector<int32_t>& v = m_progress.values;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.front(), 21);
        for (size_t i = 1; i < v.size(); ++i) EXPECT_GT(v[i], v[i - 1]) << "value " << i;
        // On success the last value is the closing 100, which is left out of the limit of 98 for
        // block progress.
        const size_t blockValues = succeeded ? v.size() - 1 : v.size();
        for (size_t i = 0; i < blockValues; ++i) EXPECT_LE(v[i], 98);
        EXPECT_EQ(v.back() == 100, succeeded);
        EXPECT_TRUE(m_progress.transferActiveThroughout);
        // The flag must be down again after failures as well as successes.
        EXPECT_EQ(m_engine->m_transferActive.load(), 0);
    }

    std::shared_ptr<SimFirmwareReceiver> m_receiver;
    ProgressLog m_progress;
};

// ---- a whole component of each kind -----------------------------------------------

struct KindCase {
    // One row for each component kind. blocks and lastBlock follow from size: 290,380 bytes are 70
    // blocks of 4096 (286,720) and a last one of 3,660, so 71.
    const char* name;
    int kind;
    uint32_t size;
    const char* version;
    size_t blocks;
    uint32_t lastBlock;
    // The kind as it travels in the begin request, and the key under which the receiver stores the
    // component. It is kept apart from the FIRM_KIND_ constant in kind.
    uint8_t kindCode;
    // The wait asked for the closing request alone; it depends on the kind, while begin and block
    // requests ask for 5000 whatever the kind.
    int32_t finishTimeoutMs;
};

class ComponentKindTest : public FirmwareTransferTest,
                          public ::testing::WithParamInterface<KindCase> {};

TEST_P(ComponentKindTest, GoesOutInBlocksAndTheDeviceHoldsExactlyItsBytes) {
    const KindCase& c = GetParam();
    const Bytes component = imagegen::MakeComponent(c.kind, c.size, c.version);
    // A copy taken beforehand, to show at the end that the command left the caller's buffer
    // unchanged.
    const Bytes given = component;

    ASSERT_EQ(WriteComponent(component), 0);

    const std::vector<SimRecordedRequest> requests = m_sim->Requests();
    // One begin, the blocks and one finish, with no resends: for 669 blocks that makes 671
    // requests. The indexes below rely on this count, hence the ASSERT.
    ASSERT_EQ(requests.size(), 1 + c.blocks + 1);
    for (const SimRecordedRequest& r : requests) {
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.target, 0);
        EXPECT_EQ(r.reserved, 0);
    }

    const SimRecordedRequest& begin = requests.front();
    EXPECT_EQ(begin.code, 0x0900);
    ASSERT_EQ(begin.data.size(), 7u);
    EXPECT_EQ(begin.data[0], c.kindCode);
    EXPECT_EQ(Le32(begin.data, 1), c.size);
    // The begin request carries the CRC of the whole component, whereas each block request below
    // carries the CRC of its own bytes only.
    EXPECT_EQ(Le16(begin.data, 5), CrcOf(component));

    for (size_t i = 0; i < c.blocks; ++i) {
        const SimRecordedRequest& block = requests[1 + i];
        // Only the last block may be shorter than 4096. For 10,000 bytes the sizes are 4096, 4096
        // and 1808.
        const uint32_t n = i + 1 == c.blocks ? c.lastBlock : 4096;
        ASSERT_EQ(block.code, 0x0901) << "block " << i;
        ASSERT_EQ(block.data.size(), 6 + n) << "block " << i;
        // The data part is offset (4 bytes), CRC (2 bytes), then the content from byte 6. Offsets
        // count from the start of the component.
        EXPECT_EQ(Le32(block.data, 0), i * 4096) << "block " << i;
        EXPECT_EQ(Le16(block.data, 4), CrcOf(component, i * 4096, n)) << "block " << i;
        EXPECT_TRUE(std::equal(block.data.begin() + 6, block.data.end(),
                               component.begin() + static_cast<std::ptrdiff_t>(i * 4096)))
            << "block " << i;
    }

    EXPECT_EQ(requests.back().code, 0x0903);
    EXPECT_TRUE(requests.back().data.empty());

    ASSERT_EQ(g_observed.size(), requests.size());
    EXPECT_EQ(g_observed.front(), (Observed{15, 5000}));
    // Index 0 is the begin request, so block i sits at i + 1 and index c.blocks is the last block.
    // With a single block the loop below has nothing to check.
    EXPECT_EQ(g_observed[c.blocks], (Observed{c.lastBlock + 14, 5000}));
    for (size_t i = 1; i < c.blocks; ++i) EXPECT_EQ(g_observed[i], (Observed{4110, 5000}));
    EXPECT_EQ(g_observed.back(), (Observed{8, c.finishTimeoutMs}));

    EXPECT_EQ(m_receiver->Written(c.kindCode), component);
    EXPECT_EQ(m_receiver->Rejections(), 0u) << m_receiver->LastRejection();
    EXPECT_EQ(m_sim->FramingErrors(), 0u) << m_sim->LastFramingError();
    EXPECT_EQ(component, given);
    ExpectProgressShape(true);
}

// The sizes run from a component of 669 blocks to one that fits in a single short block, so both
// the repeated full block and the lone last block are covered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ComponentKindTest,
    ::testing::Values(KindCase{"Uamc", FIRM_KIND_UAMC, 2738684, "1.04", 669, 2556, 3, 391500},
                      KindCase{"Fwup", FIRM_KIND_FWUP, 290380, "1.04", 71, 3660, 2, 78480},
                      KindCase{"Fqi", FIRM_KIND_FQI, 10000, "0100", 3, 1808, 4, 235340},
                      KindCase{"Tipa", FIRM_KIND_TIPA, 5000, "0100", 2, 904, 0, 39240},
                      KindCase{"AgpfOf100Bytes", FIRM_KIND_AGPF, 100, "05", 1, 100, 1, 39240}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- progress ---------------------------------------------------------------------

struct ProgressCase {
    // The expected values fit 21 + 77 * bytes confirmed / length, rounded down, then 100 for the
    // finish. For 8,192 bytes: 21, then 21 + 38 = 59, then 21 + 77 = 98.
    const char* name;
    int kind;
    uint32_t size;
    const char* version;
    std::vector<int32_t> values;
};

class ProgressTest : public FirmwareTransferTest,
                     public ::testing::WithParamInterface<ProgressCase> {};

// Compares the exact list, so a value reported twice or left out fails, even where the general
// shape would still hold.
TEST_P(ProgressTest, ReportsEachValueOnceAndHundredAtTheEnd) {
    const ProgressCase& c = GetParam();
    ASSERT_EQ(WriteComponent(imagegen::MakeComponent(c.kind, c.size, c.version)), 0);
    EXPECT_EQ(m_progress.values, c.values);
    EXPECT_TRUE(m_progress.transferActiveThroughout);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressTest,
    ::testing::Values(
        ProgressCase{"TwoFullBlocks", FIRM_KIND_FWUP, 8192, "1.04", {21, 59, 98, 100}},
        ProgressCase{"OneShortBlock", FIRM_KIND_AGPF, 100, "05", {21, 98, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTransferTest, ProgressOfALargeComponentNeverRepeats) {
    // One block moves progress by less than a third of a point, so many blocks land on a value
    // already reported and must stay silent. 21 to 98 are 78 values, and the closing 100 makes 79.
    ASSERT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_FQI, 1000000, "0100")), 0);
    // 245 blocks, but only the values 21 to 98 and 100 can be reported.
    EXPECT_EQ(m_progress.values.size(), 79u);
    ExpectProgressShape(true);
}

// ---- faults the transfer gets over, or not -----------------------------------------

struct FaultCase {
    // A fault put into the link or the receiver before the transfer, and how the transfer must
    // react. The link can lose or alter answers to requests the device has handled; the receiver
    // can refuse the requests themselves.
    const char* name;
    std::function<void(SimLink&, SimFirmwareReceiver&)> inject;
    int32_t result;
    // Offsets of the block requests, in order.
    std::vector<uint32_t> blockOffsets;
    // Zero shows that the transfer gave up during the blocks and did not try to close.
    size_t finishRequests;
};

class BlockFaultTest : public FirmwareTransferTest,
                       public ::testing::WithParamInterface<FaultCase> {};

// Three blocks: 0, 4096, 8192 (1,808 bytes).
TEST_P(BlockFaultTest, ResendsTheSameBlockUpToFiveTimes) {
    const FaultCase& c = GetParam();
    // Shortens the real wait so that lost answers cost 250 ms and not seconds. The observer still
    // sees the time-out the command asked for, as BeginFaultTest checks.
    SetAnswerTimeoutCapForTesting(250);
    c.inject(*m_sim, *m_receiver);
    const Bytes component = imagegen::MakeComponent(FIRM_KIND_FWUP, 10000, "1.04");

    EXPECT_EQ(WriteComponent(component), c.result);

    EXPECT_EQ(BlockOffsets(0x0901), c.blockOffsets);
    const std::vector<uint16_t> codes = Codes();
    EXPECT_EQ(static_cast<size_t>(std::count(codes.begin(), codes.end(), 0x0903)),
              c.finishRequests);
    // The receiver gives out a component only after an accepted finish, so each failed case must
    // leave it empty, even FinishRefusedFiveTimes, where all the bytes had arrived. Kind code 2 is
    // the Fwup component.
    EXPECT_EQ(m_receiver->Written(2), c.result == 0 ? component : Bytes{});
    // A resent block or finish must not count as a rejection, even when the device had taken the
    // first copy and only its answer was lost. Refusals ordered by the test are not counted
    // either.
    EXPECT_EQ(m_receiver->Rejections(), 0u) << m_receiver->LastRejection();
    ExpectProgressShape(c.result == 0);
}

// A block gets five attempts: after four bad answers the fifth still saves the transfer, while
// five end it. After(1) lets block 0 through, so the fault hits offset 4096. RefuseBlock(2, 2)
// refuses block 2, offset 8192, twice, giving three sends. The finish also has five attempts. A
// non-zero byte in the last block's answer is final: the block is not sent again and no finish
// follows.
INSTANTIATE_TEST_SUITE_P(
    Faults, BlockFaultTest,
    ::testing::Values(FaultCase{"AnswerWithoutDataByteFourTimes",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.AnswerWithDataLength(
                                        0, SimScope::ForCode(0x0901).After(1).Times(4));
                                },
                                0,
                                {0, 4096, 4096, 4096, 4096, 4096, 8192},
                                1},
                      FaultCase{"AnswerWithoutDataByteFiveTimes",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.AnswerWithDataLength(
                                        0, SimScope::ForCode(0x0901).After(1).Times(5));
                                },
                                ERR_TRANSFER_FAILED,
                                {0, 4096, 4096, 4096, 4096, 4096},
                                0},
                      FaultCase{"BlockRefusedTwice",
                                [](SimLink&, SimFirmwareReceiver& r) { r.RefuseBlock(2, 2); },
                                0,
                                {0, 4096, 8192, 8192, 8192},
                                1},
                      FaultCase{"BlockAnswerLost",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.DropAnswers(SimScope::ForCode(0x0901).After(1).Times(1));
                                },
                                0,
                                {0, 4096, 4096, 8192},
                                1},
                      FaultCase{"LastBlockAnsweredWithNonZeroByte",
                                [](SimLink&, SimFirmwareReceiver& r) { r.LastBlockByte(1); },
                                ERR_TRANSFER_FAILED,
                                {0, 4096, 8192},
                                0},
                      FaultCase{"FinishRefusedFourTimes",
                                [](SimLink&, SimFirmwareReceiver& r) { r.RefuseFinish(4); },
                                0,
                                {0, 4096, 8192},
                                5},
                      FaultCase{"FinishRefusedFiveTimes",
                                [](SimLink&, SimFirmwareReceiver& r) { r.RefuseFinish(5); },
                                ERR_FINISH_FAILED,
                                {0, 4096, 8192},
                                5},
                      FaultCase{"FinishAnswerLostOnce",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.DropAnswers(SimScope::ForCode(0x0903).Times(1));
                                },
                                0,
                                {0, 4096, 8192},
                                2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the begin request --------------------------------------------------------------

struct BeginCase {
    // Each fault here affects every begin request, so that no attempt can succeed.
    const char* name;
    std::function<void(SimLink&, SimFirmwareReceiver&)> inject;
};

class BeginFaultTest : public FirmwareTransferTest,
                       public ::testing::WithParamInterface<BeginCase> {};

// A begin has three attempts, against five for a block. An explicit refusal and an acknowledgement
// with the wrong code use them up just as silence does.
TEST_P(BeginFaultTest, CostsThreeTransactionsOfFiveSecondsThenFails) {
    SetAnswerTimeoutCapForTesting(250);
    GetParam().inject(*m_sim, *m_receiver);

    EXPECT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_FWUP, 10000, "1.04")),
              ERR_TRANSFER_FAILED);

    EXPECT_EQ(Codes(), (std::vector<uint16_t>{0x0900, 0x0900, 0x0900}));
    EXPECT_EQ(g_observed, (std::vector<Observed>{{15, 5000}, {15, 5000}, {15, 5000}}));
    // Progress starts at 21 only once the begin request is accepted, so a caller hears nothing at
    // all from a transfer that could not start.
    EXPECT_TRUE(m_progress.values.empty());
    EXPECT_EQ(m_engine->m_transferActive.load(), 0);
}

// DropAnswers and AnswerWithCode without Times apply to all three attempts. In the third case the
// device answers, but with the code of a block request, and that must not pass as an answer to the
// begin.
INSTANTIATE_TEST_SUITE_P(
    Faults, BeginFaultTest,
    ::testing::Values(BeginCase{"NeverAnswered",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.DropAnswers(SimScope::ForCode(0x0900));
                                }},
                      BeginCase{"DeviceNotInUpdateMode",
                                [](SimLink&, SimFirmwareReceiver& r) { r.SetUpdateMode(false); }},
                      BeginCase{"AcknowledgedWithAnotherCode",
                                [](SimLink& s, SimFirmwareReceiver&) {
                                    s.AnswerWithCode(0x0901, SimScope::ForCode(0x0900));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTransferTest, BeginAnsweredOnTheThirdAttemptGoesOn) {
    SetAnswerTimeoutCapForTesting(250);
    // Only the answers are lost, so the device sees all three begin requests and has to accept the
    // repeats. The third answer is the last chance within the limit of three.
    m_sim->DropAnswers(SimScope::ForCode(0x0900).Times(2));
    const Bytes component = imagegen::MakeComponent(FIRM_KIND_AGPF, 100, "05");
    EXPECT_EQ(WriteComponent(component), 0);
    EXPECT_EQ(Codes(), (std::vector<uint16_t>{0x0900, 0x0900, 0x0900, 0x0901, 0x0903}));
    EXPECT_EQ(m_receiver->Written(1), component);
}

// ---- components refused before anything is sent ------------------------------------

Bytes FailingCheck() {
    // Flips one bit at offset 768 of an otherwise good component. It is still recognised as a
    // component, so the result is ERR_IMAGE_CHECK and not the ERR_BAD_IMAGE of unrecognised data.
    Bytes c = imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04");
    c[0x300] ^= 0x01;
    return c;
}

struct RefusedCase {
    const char* name;
    // A function, so the component is built when the test runs and not while the cases are being
    // registered.
    std::function<Bytes()> component;
    int32_t result;
};

class RefusedComponentTest : public FirmwareTransferTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

// All checks of the component must come before the first write: once a begin request is out, the
// device is already involved. No progress is reported, and the buffer stays as it was.
TEST_P(RefusedComponentTest, FailsBeforeAnyRequest) {
    const Bytes component = GetParam().component();
    const Bytes given = component;
    EXPECT_EQ(WriteComponent(component), GetParam().result);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_TRUE(g_observed.empty());
    EXPECT_TRUE(m_progress.values.empty());
    EXPECT_EQ(component, given);
}

// Only the failed check has its own code; unknown content, excess size and an empty buffer share
// ERR_BAD_IMAGE. 0x80001 is 524,289 bytes, one more than 512 KiB.
INSTANTIATE_TEST_SUITE_P(
    Components, RefusedComponentTest,
    ::testing::Values(RefusedCase{"FailsItsCheck", FailingCheck, ERR_IMAGE_CHECK},
                      RefusedCase{"Unrecognised", [] { return Bytes(5000, 0x5A); }, ERR_BAD_IMAGE},
                      RefusedCase{
                          "TooLargeForItsKind",
                          [] { return imagegen::MakeComponent(FIRM_KIND_FWUP, 0x80001, "1.04"); },
                          ERR_BAD_IMAGE},
                      RefusedCase{"Empty", [] { return Bytes{}; }, ERR_BAD_IMAGE}),
    [](const auto& info) { return std::string(info.param.name); });

// A null record is turned down by both commands before anything reaches the device.
TEST_F(FirmwareTransferTest, WithoutRecordBothCommandsSendNothing) {
    EXPECT_EQ(WriteFirmwareComponent(m_engine.get(), nullptr), ERR_NO_PARAMS);
    EXPECT_EQ(WriteSiamImage(m_engine.get(), nullptr), ERR_NO_PARAMS);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
}

// ---- losing the device ---------------------------------------------------------------

TEST_F(FirmwareTransferTest, DeviceVanishingMidTransferEndsItWithoutReadFailureNotice) {
    // The recorder is shared between tests, so notices left by an earlier one must go before the
    // callback is connected.
    CallbackRecorder::Instance().Clear();
    m_engine->m_notifyCallback.store(&CallbackRecorder::OnNotify);
    // The begin request is one report, each full block 66: the device takes the whole
    // third block and is gone before it answers.
    m_sim->VanishAfterReports(1 + 3 * 66);

    // Losing the device stops the engine, and the transfer reports that stop rather than
    // ERR_TRANSFER_FAILED, which stands for attempts used up on a device that is still there.
    EXPECT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_FWUP, 290380, "1.04")), ERR_STOPPED);

    // The third block does not appear in the device's log, although all its reports went out.
    EXPECT_EQ(BlockOffsets(0x0901), (std::vector<uint32_t>{0, 4096}));
    EXPECT_EQ(m_engine->m_stop.load(), 1);
    EXPECT_TRUE(CallbackRecorder::Instance().Notifications().empty());
    EXPECT_TRUE(m_receiver->Written(2).empty());
    ExpectProgressShape(false);
}

TEST_F(FirmwareTransferTest, DeviceVanishingInsideARequestEndsTheTransferToo) {
    // 97 reports: the begin, the whole first block and 30 of the 66 reports of the second, so the
    // device goes while a request is being written and not while an answer is awaited.
    m_sim->VanishAfterReports(1 + 66 + 30);
    // The failed write finds the device gone and stops the engine, whether or not the
    // reader has noticed: the next attempt ends the transfer.
    EXPECT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_FWUP, 290380, "1.04")), ERR_STOPPED);
    EXPECT_EQ(m_engine->m_transferActive.load(), 0);
}

TEST_F(FirmwareTransferTest, EngineAlreadyStoppedSendsNothing) {
    m_sim->Vanish();
    // The engine notices the loss on its own time. Without this wait the transfer could start
    // before m_stop is set and attempt a write, and the count of zero below would fail now and
    // then.
    ASSERT_TRUE(test::WaitUntil([this] { return m_engine->m_stop.load() == 1; }));
    EXPECT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_AGPF, 100, "05")), ERR_STOPPED);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_EQ(m_engine->m_transferActive.load(), 0);
}

// Stopped as the last block is confirmed (progress 98): the closing request, whose answer
// may take minutes, is never sent.
TEST_F(FirmwareTransferTest, StopAfterTheLastBlockSendsNoClosingRequest) {
    // 98 is reported only when the last byte is confirmed. 9,000 bytes are three blocks, so the
    // stop falls between the third block and the finish, and the log ends with the third 0x0901.
    m_progress.stopAt = 98;
    EXPECT_EQ(WriteComponent(imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04")), ERR_STOPPED);
    EXPECT_EQ(Codes(), (std::vector<uint16_t>{0x0900, 0x0901, 0x0901, 0x0901}));

    // Stop ended the first session, so the second half needs the engine opened again. The log is
    // then pointed at what m_engine holds now, because RecordProgress reads and stops the engine
    // through that pointer.
    ASSERT_TRUE(OpenEngine());
    m_progress.engine = m_engine.get();
    // Leaves only the second transfer in the log. stopAt is still 98, so the same stop now falls
    // before the step, and no 0x0D0B is sent.
    m_sim->ClearLog();
    EXPECT_EQ(WriteSiam(imagegen::MakeSiamImage(5000), {0x11}, 1), ERR_STOPPED);
    EXPECT_EQ(Codes(), (std::vector<uint16_t>{0x0D08, 0x0D09, 0x0D09}));
}

// ---- command 159 -----------------------------------------------------------------------

TEST_F(FirmwareTransferTest, SiamPayloadThenEachStepWithItsNotice) {
    const Bytes image = imagegen::MakeSiamImage(10000);
    // The first 24 bytes of the image stay with the program: length, CRCs and block offsets all
    // refer to the payload behind them.
    const Bytes payload(image.begin() + 24, image.end());

    // Four step bytes but a count of 3, so 0x44 must not reach the device.
    ASSERT_EQ(WriteSiam(image, {0x11, 0x22, 0x33, 0x44}, 3), 0);

    const std::vector<SimRecordedRequest> requests = m_sim->Requests();
    // One begin, three blocks and three steps. There is no closing request as for a component; the
    // steps follow the last block directly.
    ASSERT_EQ(requests.size(), 7u);
    for (const SimRecordedRequest& r : requests) {
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.target, 0);
    }
    EXPECT_EQ(requests[0].code, 0x0D08);
    EXPECT_EQ(requests[0].value, 0);
    ASSERT_EQ(requests[0].data.size(), 6u);
    EXPECT_EQ(Le32(requests[0].data, 0), 10000u);
    EXPECT_EQ(Le16(requests[0].data, 4), CrcOf(payload));
    const uint32_t sizes[] = {4096, 4096, 1808};
    for (size_t i = 0; i < 3; ++i) {
        const SimRecordedRequest& block = requests[1 + i];
        EXPECT_EQ(block.code, 0x0D09);
        ASSERT_EQ(block.data.size(), 6 + sizes[i]);
        EXPECT_EQ(Le32(block.data, 0), i * 4096);
        EXPECT_EQ(Le16(block.data, 4), CrcOf(payload, i * 4096, sizes[i]));
    }
    const uint8_t stepBytes[] = {0x11, 0x22, 0x33};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[4 + i].code, 0x0D0B);
        // The step byte travels in the value field of the header and the request has no data,
        // hence the length of 8 below.
        EXPECT_EQ(requests[4 + i].value, stepBytes[i]);
        EXPECT_TRUE(requests[4 + i].data.empty());
    }
    // The begin has 6 data bytes, as it carries no kind, so 14 in all. The last block is 14 + 1808
    // = 1822. Each step asks for its own 81080 ms.
    EXPECT_EQ(g_observed, (std::vector<Observed>{{14, 5000},
                                                 {4110, 5000},
                                                 {4110, 5000},
                                                 {1822, 5000},
                                                 {8, 81080},
                                                 {8, 81080},
                                                 {8, 81080}}));
    // After 4,096 of 10,000 bytes: 21 + 31 = 52; after 8,192: 21 + 63 = 84. The steps add no
    // values of their own; 100 comes only when they have succeeded.
    EXPECT_EQ(m_progress.values, (std::vector<int32_t>{21, 52, 84, 98, 100}));
    EXPECT_EQ(m_receiver->WrittenSiam(), payload);
    EXPECT_EQ(m_receiver->StepsRun(), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(m_receiver->Rejections(), 0u) << m_receiver->LastRejection();
}

TEST_F(FirmwareTransferTest, SiamStepNoticeComingLongAfterTheAcknowledgementCounts) {
    // The receiver keeps back one notice, and the thread below sends it in its place.
    m_receiver->WithholdStepNotices(1);
    // The device completes the step some time after acknowledging it.
    std::thread device([this] {
        // A second thread is needed because WriteSiam blocks until the notice arrives. It waits
        // for the step to reach the receiver, then a little longer, so that the notice comes well
        // after the acknowledgement.
        test::WaitUntil([this] { return !m_receiver->StepsRun().empty(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The remaining bytes stay zero, which makes this the same start of a report, 90 04 00,
        // that the receiver sends for a completed step.
        SimReport notice{};
        notice[0] = 0x90;
        notice[1] = 4;
        m_sim->SendRawReport(notice.data());
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, and that ends the whole program.
    EXPECT_EQ(WriteSiam(imagegen::MakeSiamImage(100), {7}, 1), 0);
    device.join();
    EXPECT_EQ(m_receiver->StepsRun(), Bytes{7});
}

struct StepCountCase {
    const char* name;
    int32_t stepCount;
    int32_t result;
    // All requests of the transfer, so the steps are what exceeds 3: eight steps give 3 + 8 = 11.
    size_t requests;
};

class SiamStepCountTest : public FirmwareTransferTest,
                          public ::testing::WithParamInterface<StepCountCase> {};

// Zero and negative counts both mean that the payload is written and no step runs, which still
// succeeds and reports 100. A count of 9 is turned down before the begin request, so neither a
// request nor progress is seen.
TEST_P(SiamStepCountTest, RunsThatManySteps) {
    const StepCountCase& c = GetParam();
    const Bytes image = imagegen::MakeSiamImage(5000);
    EXPECT_EQ(WriteSiam(image, {1, 2, 3, 4, 5, 6, 7, 8}, c.stepCount), c.result);
    EXPECT_EQ(m_sim->RequestCount(), c.requests);
    if (c.result == 0) {
        EXPECT_EQ(m_progress.values.back(), 100);
        EXPECT_EQ(m_receiver->WrittenSiam(), Bytes(image.begin() + 24, image.end()));
    } else {
        EXPECT_TRUE(m_progress.values.empty());
    }
}

// 5,000 bytes are a begin and two blocks.
INSTANTIATE_TEST_SUITE_P(
    Counts, SiamStepCountTest,
    ::testing::Values(StepCountCase{"None", 0, 0, 3}, StepCountCase{"Negative", -1, 0, 3},
                      StepCountCase{"One", 1, 0, 4}, StepCountCase{"AllEight", 8, 0, 11},
                      StepCountCase{"MoreThanTheRecordHolds", 9, ERR_NO_PARAMS, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SiamFaultCase {
    const char* name;
    std::function<void(SimLink&, SimFirmwareReceiver&)> inject;
    int32_t result;
    // Step requests over both steps, resends included.
    size_t stepRequests;
};

class SiamStepFaultTest : public FirmwareTransferTest,
                          public ::testing::WithParamInterface<SiamFaultCase> {};

// Two steps are asked for, so the count tells a resend from going on to the next step, and shows
// that a failed first step keeps the second from being sent.
TEST_P(SiamStepFaultTest, StepEndsAsItsAnswersAndNoticeSay) {
    const SiamFaultCase& c = GetParam();
    SetAnswerTimeoutCapForTesting(250);
    c.inject(*m_sim, *m_receiver);

    EXPECT_EQ(WriteSiam(imagegen::MakeSiamImage(100), {9, 8}, 2), c.result);

    const std::vector<uint16_t> codes = Codes();
    EXPECT_EQ(static_cast<size_t>(std::count(codes.begin(), codes.end(), 0x0D0B)), c.stepRequests);
    // back() is valid in each case, because none of these faults touches the begin request and 21
    // has therefore been reported.
    EXPECT_EQ(m_progress.values.back() == 100, c.result == 0);
}

// A refused step is sent once more: one refusal gives 9, 9, 8, so three requests, and two refusals
// end the command after two. Once a step is acknowledged it is not repeated, whether its notice
// reports failure or stays away; only the result differs. A bad last block ends the command before
// any step.
INSTANTIATE_TEST_SUITE_P(
    Faults, SiamStepFaultTest,
    ::testing::Values(
        SiamFaultCase{"RefusedOnce", [](SimLink&, SimFirmwareReceiver& r) { r.RefuseSteps(1); }, 0,
                      3},
        SiamFaultCase{"RefusedTwice", [](SimLink&, SimFirmwareReceiver& r) { r.RefuseSteps(2); },
                      ERR_FINISH_FAILED, 2},
        SiamFaultCase{"NoticeReportsFailure",
                      [](SimLink&, SimFirmwareReceiver& r) { r.FailStepNotices(5); },
                      ERR_FINISH_FAILED, 1},
        SiamFaultCase{"NoticeNeverComes",
                      [](SimLink&, SimFirmwareReceiver& r) { r.WithholdStepNotices(); },
                      ERR_TIMEOUT, 1},
        SiamFaultCase{"LastBlockAnsweredWithNonZeroByte",
                      [](SimLink&, SimFirmwareReceiver& r) { r.LastBlockByte(2); },
                      ERR_TRANSFER_FAILED, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SiamRefusedCase {
    const char* name;
    // Builds the image when the test runs, as in RefusedCase.
    std::function<Bytes()> image;
};

class SiamRefusedTest : public FirmwareTransferTest,
                        public ::testing::WithParamInterface<SiamRefusedCase> {};

// A valid step is passed along, so the image alone is the reason for the refusal.
TEST_P(SiamRefusedTest, FailsBeforeAnyRequest) {
    EXPECT_EQ(WriteSiam(GetParam().image(), {1}, 1), ERR_BAD_IMAGE);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_TRUE(m_progress.values.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, SiamRefusedTest,
    ::testing::Values(
        // Nothing to write: the device is never asked to take an empty payload.
        SiamRefusedCase{"EmptyPayload", [] { return imagegen::MakeSiamImage(0); }},
        SiamRefusedCase{"LengthNotMatchingThePayload",
                        [] {
                            Bytes image = imagegen::MakeSiamImage(100);
                            // One byte too many: the image was made for 100 payload bytes and now
                            // carries 101.
                            image.push_back(0);
                            return image;
                        }},
        SiamRefusedCase{"AComponentInstead",
                        [] { return imagegen::MakeComponent(FIRM_KIND_AGPF, 100, "05"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
