// Requests, results and failures of single commands, checked against literal bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "tests/support/CommAppFixture.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Counting values make a shifted, skipped or repeated byte show in a comparison. The count wraps
// from 255 to 0, but no sequence used here gets that far: Sequence(0x10, 184) ends at 0xC7.
Bytes Sequence(uint8_t first, size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Helpers shared by the suites below. A test usually prefills the record, lays its own bytes over
// the fill, runs one command by number, then compares the bytes sent or the whole record.
class CommandsTest : public CommAppFixture {
protected:
    // Every command field 0xEE, targetByte 0: a record whose untouched bytes show.
    void Prefill() {
        Params().Fill(0, 0xEE, PARAM_FIELDS_SIZE);
        Params().targetByte = 0;
    }
    // Offsets count from b0. Call this after Prefill, which would overwrite these bytes with the
    // fill.
    void SetBytes(uint32_t offset, const Bytes& bytes) {
        Params().CopyIn(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The request as the device received it: each report's marker and the message
    // bytes, which must end in zeros after length bytes.
    void ExpectRequest(const std::vector<uint8_t>& markers, const Bytes& message) {
        const auto reports = m_sim->ReceivedReports();
        // A failed ASSERT leaves this helper but not the test that called it. The equal counts
        // also keep markers[i] in range in the loop below.
        ASSERT_EQ(reports.size(), markers.size());
        // The expected markers are 0x80 for a lone or first report, 0x81 for a middle one and 0x82
        // for the last of several.
        for (size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i][0], markers[i]);
        Bytes sent = SentMessageBytes();
        // Must come before the iterator arithmetic below, which would run past the end if fewer
        // bytes had been sent than expected.
        ASSERT_GE(sent.size(), message.size());
        EXPECT_TRUE(std::all_of(sent.begin() + static_cast<std::ptrdiff_t>(message.size()),
                                sent.end(), [](uint8_t b) { return b == 0; }));
        // The tail is known to be zeros by now, so it is cut off and the rest can be compared with
        // the literal message as a whole.
        sent.resize(message.size());
        EXPECT_EQ(sent, message);
    }
};

// ---- requests --------------------------------------------------------------------

struct RequestCase {
    // Also becomes the test's name through the lambda at the end of the instantiation, so it must
    // be unique in its suite and hold only letters, digits and underscores.
    const char* name;
    int32_t number;
    Bytes record;  // bytes from b0
    uint8_t targetByte;
    // Layout of a message: type, code in two bytes with the low one first, value, target, a zero,
    // data length in two bytes with the low one first, then the data. Command 0 sends three data
    // bytes, hence 0x03, 0x00 before 0x21, 0x22, 0x23.
    Bytes message;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a GoogleTest test class, so only the parameter interface is mixed in.
// TestWithParam would bring in a second Test base.
class CommandRequestTest : public CommandsTest,
                           public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CommandRequestTest, SendsItsBytesInOneReport) {
    const RequestCase& c = GetParam();
    // Reads record[0], so each request case needs at least one record byte. For command 11 that
    // byte, 0x21, is the selector whose text the device is asked for.
    m_store->SetVersionText(c.record[0], "0104");
    Prefill();
    SetBytes(0, c.record);
    // Set after Prefill, which resets the target to 0.
    Params().targetByte = c.targetByte;
    ASSERT_EQ(Run(c.number), 0);
    ExpectRequest({0x80}, c.message);
}

// Bytes that must not be sent carry telling values. Command 2 has 0x77 in b0 but sends value 0,
// command 11 drops the three 0x07 of its selector, and command 86 sends target 0 although 0x5C is
// set. A byte taken from beyond the listed record would appear as 0xEE.
INSTANTIATE_TEST_SUITE_P(
    Literal, CommandRequestTest,
    ::testing::Values(
        RequestCase{"Command0",
                    0,
                    {0x11, 0x21, 0x22, 0x23},
                    0x5C,
                    {0x02, 0x00, 0x00, 0x11, 0x5C, 0x00, 0x03, 0x00, 0x21, 0x22, 0x23}},
        RequestCase{"Command1SwitchToUpdateMode",
                    1,
                    {0x00},
                    0x00,
                    {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        RequestCase{"Command2", 2, {0x77}, 0x5C, {0x02, 0x01, 0x00, 0x00, 0x5C, 0x00, 0x00, 0x00}},
        RequestCase{"Command5",
                    5,
                    {0x31, 0x32, 0x33, 0x34},
                    0x5C,
                    {0x00, 0x18, 0x00, 0x00, 0x5C, 0x00, 0x04, 0x00, 0x31, 0x32, 0x33, 0x34}},
        RequestCase{"Command6", 6, {0x31}, 0x5C, {0x02, 0x18, 0x00, 0x00, 0x5C, 0x00, 0x00, 0x00}},
        RequestCase{"Command11OnlyTheSelectorsLowByte",
                    11,
                    {0x21, 0x07, 0x07, 0x07},
                    0x5C,
                    {0x02, 0x06, 0x00, 0x21, 0x5C, 0x00, 0x00, 0x00}},
        RequestCase{"Command86TargetAlwaysZero",
                    86,
                    {0x42},
                    0x5C,
                    {0x00, 0x14, 0x01, 0x42, 0x00, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, Command118WithHundredBytesSendsTwoReportsAndWaitsTwoMinutes) {
    Prefill();
    Bytes block = Sequence(1, 100);
    SetBytes(0, {0x07});
    // b4 to b7 hold 0x00012345 with the low byte first, b8 and b9 the count 100. All six go out
    // ahead of the block, so the data length is 6 + 100 = 106, or 0x6A, and the message is 8 + 106
    // = 114 bytes long.
    SetBytes(4, {0x45, 0x23, 0x01, 0x00, 100, 0x00});
    // The record is given the block's address, so the vector has to stay alive and unresized until
    // Run returns.
    Params().SetPointer<const uint8_t*>(PARAM_BLOCK_BUFFER, block.data());

    ASSERT_EQ(Run(118), 0);

    Bytes message = {0x00, 0x00, 0x08, 0x07, 0x00, 0x00, 0x6A,
                     0x00, 0x45, 0x23, 0x01, 0x00, 0x64, 0x00};
    message.insert(message.end(), block.begin(), block.end());
    ASSERT_EQ(message.size(), 114u);
    ExpectRequest({0x80, 0x82}, message);
    // One exchange is expected although the message takes two reports: the length seen is that of
    // the whole message, not of a report.
    const auto observed = ObservedTransacts();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].length, 114u);
    EXPECT_EQ(observed[0].timeoutMs, 120000);
}

TEST_F(CommandsTest, Commands43And96SendThreeFullReports) {
    for (const auto& [number, header] :
         {std::pair<int32_t, Bytes>{43, {0x00, 0x1B, 0x00, 0x10, 0x00, 0x00, 0xB5, 0x00}},
          std::pair<int32_t, Bytes>{96, {0x00, 0x19, 0x01, 0x10, 0x00, 0x00, 0xB5, 0x00}}}) {
        SCOPED_TRACE(number);
        // Both commands run in one test, so the first one's reports must be gone before the second
        // one's are counted.
        m_sim->ClearLog();
        Params().targetByte = 0;
        Bytes record = Sequence(0x10, 184);
        SetBytes(0, record);
        Bytes message = header;
        // Record byte 0 travels as the header's value byte, 0x10. Bytes 1 to 181 are the data, 181
        // being 0xB5, and bytes 182 and 183 stay behind. With the header that makes 8 + 181 = 189
        // bytes, or 63 for each of the three reports.
        message.insert(message.end(), record.begin() + 1, record.begin() + 182);
        ASSERT_EQ(message.size(), 189u);
        ASSERT_EQ(Run(number), 0);
        ExpectRequest({0x80, 0x81, 0x82}, message);
    }
}

TEST_F(CommandsTest, Command164SendsTheCallersMessageAndCopiesBackAtMostItsSize) {
    // 20 bytes: a set of a code the device does not know, with 12 data bytes; the device
    // echoes them, and here answers with 40 data bytes instead.
    Bytes buffer = {0x00, 0x34, 0x12, 0x09, 0x00, 0x00, 0x0C, 0x00};
    const Bytes data = Sequence(0x61, 12);
    buffer.insert(buffer.end(), data.begin(), data.end());
    const Bytes sentMessage = buffer;
    // Growing the vector may move its storage, so this comes before its address is put in the
    // record. The 44 extra bytes show any write past the 20 the caller declared.
    buffer.resize(64, 0xCC);
    Params().SetPointer<uint8_t*>(PARAM_PASS_MESSAGE, buffer.data());
    Params().SetU32(PARAM_PASS_SIZE, 20);
    // The answer is 8 + 40 = 48 bytes long, 28 more than the caller's size.
    m_sim->AnswerWithDataLength(40, SimScope::ForCode(0x1234));

    ASSERT_EQ(Run(164), 0);

    ExpectRequest({0x80}, sentMessage);
    // The header comes back as the device sent it: type 1 and length 0x28, which is 40, although
    // only 20 - 8 = 12 data bytes fit behind it.
    Bytes back = {0x01, 0x34, 0x12, 0x09, 0x00, 0x00, 0x28, 0x00};
    back.insert(back.end(), data.begin(), data.end());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 20), back);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 20, buffer.end(), [](uint8_t b) { return b == 0xCC; }));
    const auto observed = ObservedTransacts();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].length, 20u);
    EXPECT_EQ(observed[0].timeoutMs, 60000);
}

// ---- results ---------------------------------------------------------------------

struct Preset {
    uint16_t code;
    uint8_t value;
    Bytes data;
};

struct ResultCase {
    const char* name;
    int32_t number;
    Preset preset;
    // An empty list leaves the fill as it is, so the command runs with 0xEE in its fields.
    Bytes record;                                    // from b0, over the 0xEE fill
    // Pairs of an offset from b0 and the bytes expected there. Whatever is not listed must keep
    // its old contents.
    std::vector<std::pair<uint32_t, Bytes>> writes;  // what the command changes
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class CommandResultTest : public CommandsTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(CommandResultTest, WritesExactlyItsResults) {
    const ResultCase& c = GetParam();
    // Command 11 gives an empty preset, which is code 0 with value 0 and no data. Its text comes
    // from the next line, whose selector 0x21 matches that case's b0.
    m_store->Preset(c.preset.code, c.preset.value, c.preset.data);
    m_store->SetVersionText(0x21, "1.04");
    Prefill();
    SetBytes(0, c.record);
    // Taken after the inputs are in place, so they too must survive the run unless a listed write
    // covers them.
    auto expected = Snapshot();
    for (const auto& [offset, bytes] : c.writes) {
        // The copy is unchecked: an offset plus its length must stay inside the snapshot.
        std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    }

    ASSERT_EQ(Run(c.number), 0);
    // Comparing the whole record catches a stray write as well as a missing one.
    EXPECT_EQ(Snapshot(), expected);
}

// The text field is 16 bytes wide, so the four characters are followed by twelve zeros. The
// terminator in b20 is a separate write in the command 11 case.
Bytes Text104() {
    Bytes text = {'1', '.', '0', '4'};
    text.resize(16, 0);
    return text;
}

// Gaps between the writes are part of the check. Command 146 puts reply bytes 0 to 9 in b0 to b9
// and 10 to 15 in b11 to b16, so b10 keeps 0xEE. Command 116 uses 114 of 160 reply bytes and skips
// b106 and b107. Command 10 spreads 40 + 4 + 16 + 16 = 76 bytes over b0 to b79, with a zero after
// each group.
INSTANTIATE_TEST_SUITE_P(
    Literal, CommandResultTest,
    ::testing::Values(
        ResultCase{
            "Command11TextAndTerminator", 11, {}, {0x21, 0, 0, 0}, {{4, Text104()}, {20, {0}}}},
        ResultCase{"Command2ValueByteOfAnEmptyReply", 2, {0x0001, 0x5A, {}}, {}, {{0, {0x5A}}}},
        ResultCase{"Command155ValueByteIntoB1", 155, {0x0B06, 0x66, {}}, {}, {{1, {0x66}}}},
        ResultCase{"Command156ValueByteIntoB0", 156, {0x0B07, 0x67, {}}, {}, {{0, {0x67}}}},
        ResultCase{"Command121KeepsOnlyD1", 121, {0x0801, 0, {0x41, 0x42}}, {}, {{2, {0x42}}}},
        ResultCase{"Command125KeepsOnlyD1", 125, {0x0803, 0, {0x43, 0x44}}, {}, {{2, {0x44}}}},
        ResultCase{"Command143KeepsOnlyD1To2",
                   143,
                   {0x0A03, 0, {0x31, 0x32, 0x33}},
                   {},
                   {{2, {0x32, 0x33}}}},
        ResultCase{"Command151KeepsOnlyD1To2",
                   151,
                   {0x0B03, 0, {0x34, 0x35, 0x36}},
                   {},
                   {{2, {0x35, 0x36}}}},
        ResultCase{"Command146LeavesB10",
                   146,
                   {0x0A05, 0, Sequence(0x50, 16)},
                   {},
                   {{0, Sequence(0x50, 10)}, {11, Sequence(0x5A, 6)}}},
        ResultCase{"Command116LeavesB106To107",
                   116,
                   {0x0700, 0, Sequence(0, 160)},
                   {},
                   {{0, Sequence(0, 106)}, {108, Sequence(106, 8)}}},
        ResultCase{"Command10WritesB0To79WithFourZeros",
                   10,
                   {0x0005, 0, Sequence(0x80, 76)},
                   {},
                   {{0, Sequence(0x80, 40)},
                    {40, {0}},
                    {41, Sequence(0xA8, 4)},
                    {45, {0}},
                    {46, Sequence(0xAC, 16)},
                    {62, {0}},
                    {63, Sequence(0xBC, 16)},
                    {79, {0}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, Commands152And153NeedAnAcknowledgementWithOneDataByte) {
    for (const auto& [number, code] : {std::pair<int32_t, uint16_t>{152, 0x0B04}, {153, 0x0B05}}) {
        SCOPED_TRACE(number);
        Prefill();
        auto expected = Snapshot();
        ASSERT_EQ(Run(number), 0);
        // The expected byte is taken from the answer the device really gave, so the test does not
        // depend on which value the simulator picks. It belongs in b1.
        const SimAnswer answer = m_recorder->LastAnswer();
        ASSERT_EQ(answer.data.size(), 1u);
        expected[1] = answer.data[0];
        EXPECT_EQ(Snapshot(), expected);

        // The first run changed b1, so the fill is restored before the failing run is measured
        // against it.
        Prefill();
        const auto before = Snapshot();
        // Limited to one answer and one code, so the fault does not carry over to the next command
        // of the loop.
        m_sim->AnswerWithDataLength(0, SimScope::ForCode(code).Times(1));
        EXPECT_EQ(Run(number), ERR_BAD_ANSWER);
        EXPECT_EQ(Snapshot(), before);
    }
}

// ---- failures --------------------------------------------------------------------

TEST_F(CommandsTest, AnAcknowledgementOfAnotherCodeIsABadAnswer) {
    // Command 1 sends code 0x0001, and the answer comes back under 0x0002.
    m_sim->AnswerWithCode(0x0002, SimScope::ForCode(0x0001));
    Prefill();
    SetBytes(0, {0x00});
    EXPECT_EQ(Run(1), ERR_BAD_ANSWER);
}

TEST_F(CommandsTest, Status0xFEIsSuccessAndStatus2IsADeviceErrorWithoutResults) {
    m_store->SetVersionText(0x20, "0213");
    Prefill();
    SetBytes(0, {0x20, 0, 0, 0});
    const auto before = Snapshot();

    // Code 0x0006 is the one command 11 sends. Times(1) uses the fault up in this run, so the
    // second run meets only the status set for it.
    m_sim->AnswerWithStatus(2, SimScope::ForCode(0x0006).Times(1));
    EXPECT_EQ(Run(11), ERR_DEVICE_STATUS);
    EXPECT_EQ(Snapshot(), before);

    m_sim->AnswerWithStatus(0xFE, SimScope::ForCode(0x0006).Times(1));
    ASSERT_EQ(Run(11), 0);
    const auto after = Snapshot();
    // The four characters and the first zero after them, expected in b4 to b8.
    const Bytes text = {'0', '2', '1', '3', 0};
    EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 9), text);
}

// The part of the answer that is spoiled, or the whole answer withheld. Each value needs its own
// branch in the switch of the failure test.
enum class Fault { TYPE, CODE, LENGTH, STATUS_2, NO_ANSWER };

struct FailureCase {
    const char* name;
    int32_t number;
    // The code that the command sends. It ties the fault to the answers for this request.
    uint16_t code;
    Fault fault;
    int32_t result;
    // Must differ from the type the command expects: 1 for commands 59 and 104, and 3 for command
    // 152, which waits for an acknowledgement.
    uint8_t wrongType = 0;  // for Fault::TYPE
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommandFailureTest : public CommandsTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandFailureTest, LeavesTheRecordAndTheCallersBufferAsTheyWere) {
    const FailureCase& c = GetParam();
    // Selector 0 matches the b0 set below, so command 11 asks for a text that the device has.
    m_store->SetVersionText(0x00, "0104");
    const SimScope scope = SimScope::ForCode(c.code);
    switch (c.fault) {
        case Fault::TYPE:
            m_sim->AnswerWithType(c.wrongType, scope);
            break;
        case Fault::CODE:
            // The neighbouring code, for example 0x0403 in an answer to 0x0402.
            m_sim->AnswerWithCode(static_cast<uint16_t>(c.code + 1), scope);
            break;
        case Fault::LENGTH:
            // A length that none of the cases using it accepts. Command 10, for one, takes 76 data
            // bytes.
            m_sim->AnswerWithDataLength(17, scope);
            break;
        case Fault::STATUS_2:
            m_sim->AnswerWithStatus(2, scope);
            break;
        case Fault::NO_ANSWER:
            // Without the cap the test would sit through the command's full timeout, which for
            // some commands is a minute or more.
            SetAnswerTimeoutCapForTesting(250);
            m_sim->DropAnswers(scope);
            break;
    }
    // A fill other than the record's 0xEE, so that bytes written here before the answer was
    // rejected stand out.
    Bytes buffer(1100, 0xCC);
    Prefill();
    SetBytes(0, {0x00});
    Params().SetPointer<uint8_t*>(PARAM_BUFFER, buffer.data());
    // These two commands take their buffer through the block fields and need a count too. Without
    // this they would run with 0xEE bytes as count and address.
    if (c.number == 119 || c.number == 123) {
        Params().SetU16(PARAM_BLOCK_COUNT, 10);
        Params().SetPointer<uint8_t*>(PARAM_BLOCK_BUFFER, buffer.data());
    }
    // Both copies are made after the setup, since the addresses and the count are themselves part
    // of the record.
    const auto before = Snapshot();
    const Bytes bufferBefore = buffer;

    EXPECT_EQ(Run(c.number), c.result);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(buffer, bufferBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandFailureTest,
    ::testing::Values(
        FailureCase{"Command0WrongCode", 0, 0x0000, Fault::CODE, ERR_BAD_ANSWER},
        FailureCase{"Command10WrongLength", 10, 0x0005, Fault::LENGTH, ERR_BAD_ANSWER},
        FailureCase{"Command11Status2", 11, 0x0006, Fault::STATUS_2, ERR_DEVICE_STATUS},
        FailureCase{"Command11NoAnswer", 11, 0x0006, Fault::NO_ANSWER, ERR_TIMEOUT},
        FailureCase{"Command59WrongType", 59, 0x0106, Fault::TYPE, ERR_BAD_ANSWER, 1},
        FailureCase{"Command104WrongType", 104, 0x0204, Fault::TYPE, ERR_BAD_ANSWER, 1},
        FailureCase{"Command105WrongLength", 105, 0x0205, Fault::LENGTH, ERR_BAD_ANSWER},
        FailureCase{"Command115Status2", 115, 0x0402, Fault::STATUS_2, ERR_DEVICE_STATUS},
        FailureCase{"Command115WrongCode", 115, 0x0402, Fault::CODE, ERR_BAD_ANSWER},
        FailureCase{"Command119WrongLength", 119, 0x0800, Fault::LENGTH, ERR_BAD_ANSWER},
        FailureCase{"Command123NoAnswer", 123, 0x0802, Fault::NO_ANSWER, ERR_TIMEOUT},
        FailureCase{"Command152WrongType", 152, 0x0B04, Fault::TYPE, ERR_BAD_ANSWER, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, Command128ReturnsUnknownWithoutWritingAReport) {
    Prefill();
    const auto before = Snapshot();
    EXPECT_EQ(Run(128), ERR_UNKNOWN_COMMAND);
    // The result code alone would not show that the number was turned down before the device was
    // involved.
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_EQ(Snapshot(), before);
}

// Arguments that cannot make a sound request are refused before anything is sent.
struct RefusedCase {
    const char* name;
    int32_t number;
    // Runs after Prefill, so a field it does not set holds 0xEE bytes, which are neither zero nor
    // a null pointer.
    std::function<void(CommandParams&, Bytes& buffer)> setup;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArgumentsTest : public CommandsTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArgumentsTest, SendNothingAndLeaveTheRecord) {
    // Larger than 65544, the largest size a case claims, so the claimed size lies within real
    // memory and the refusal has to come from the size itself.
    Bytes buffer(70000, 0);
    Prefill();
    GetParam().setup(Params(), buffer);
    const auto before = Snapshot();
    EXPECT_EQ(Run(GetParam().number), ERR_NO_PARAMS);
    EXPECT_EQ(m_sim->WritesAttempted(), 0u);
    EXPECT_EQ(Snapshot(), before);
}

// Writes the data length into the message header and the total size into the record, so the two
// can disagree. Size 20 with data length 13 is refused because 8 + 13 = 21. Size 65544 is one more
// than 8 + 65535, the most a 16-bit data length can describe.
void Message(CommandParams& p, Bytes& buffer, uint32_t size, uint16_t dataLength) {
    buffer[6] = static_cast<uint8_t>(dataLength);
    buffer[7] = static_cast<uint8_t>(dataLength >> 8);
    p.SetPointer<uint8_t*>(PARAM_PASS_MESSAGE, buffer.data());
    p.SetU32(PARAM_PASS_SIZE, size);
}

// A count of 65530 is too large for command 118, which puts six bytes ahead of the block: 65530 +
// 6 = 65536 no longer fits the 16-bit data length. Without a buffer the address is null while the
// count still asks for bytes.
void Block(CommandParams& p, Bytes& buffer, uint16_t count, bool withBuffer) {
    p.SetU16(PARAM_BLOCK_COUNT, count);
    p.SetPointer<uint8_t*>(PARAM_BLOCK_BUFFER, withBuffer ? buffer.data() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedArgumentsTest,
    ::testing::Values(RefusedCase{"Command164Size65544", 164,
                                  [](CommandParams& p, Bytes& b) { Message(p, b, 65544, 0); }},
                      RefusedCase{"Command164WithoutMessage", 164,
                                  [](CommandParams& p, Bytes&) {
                                      p.SetPointer<uint8_t*>(PARAM_PASS_MESSAGE, nullptr);
                                      // Size 8 is a bare header and would do by itself, which
                                      // leaves the null address as the reason for the refusal.
                                      p.SetU32(PARAM_PASS_SIZE, 8);
                                  }},
                      RefusedCase{"Command164ShorterThanAHeader", 164,
                                  [](CommandParams& p, Bytes& b) { Message(p, b, 7, 0); }},
                      RefusedCase{"Command164ShorterThanItsDataLength", 164,
                                  [](CommandParams& p, Bytes& b) { Message(p, b, 20, 13); }},
                      RefusedCase{"Command118Count65530", 118,
                                  [](CommandParams& p, Bytes& b) { Block(p, b, 65530, true); }},
                      RefusedCase{"Command118WithoutItsBytes", 118,
                                  [](CommandParams& p, Bytes& b) { Block(p, b, 10, false); }},
                      RefusedCase{"Command123Count65530", 123,
                                  [](CommandParams& p, Bytes& b) { Block(p, b, 65530, true); }},
                      RefusedCase{"Command119WithoutBuffer", 119,
                                  [](CommandParams& p, Bytes& b) { Block(p, b, 10, false); }},
                      RefusedCase{"Command104WithoutBuffer", 104,
                                  [](CommandParams& p, Bytes&) {
                                      // Null has to be set explicitly, because the fill leaves a
                                      // non-null pattern in the address field.
                                      p.SetPointer<uint8_t*>(PARAM_BUFFER, nullptr);
                                  }},
                      RefusedCase{"Command115WithoutBuffer", 115,
                                  [](CommandParams& p, Bytes&) {
                                      p.SetPointer<uint8_t*>(PARAM_BUFFER, nullptr);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The callback's signature has no context argument, so the count has to be global. It is atomic
// because the callback may run on another thread than the test.
std::atomic<int> g_dataMessages{0};
void CountData(int32_t, const uint8_t*, int32_t) { g_dataMessages.fetch_add(1); }

TEST_F(CommandsTest, Command37WithZeroRemovesTheCallbackEvenWithoutAnAnswer) {
    // A global outlives a single test, so a repeated run in the same process would otherwise start
    // from the old count.
    g_dataMessages = 0;
    const uint8_t data[] = {1, 2, 3};
    Params().SetU8(PARAM_VALUE, 1);
    Params().SetPointer<DataCallback>(PARAM_DATA_CALLBACK, &CountData);
    ASSERT_EQ(Run(37), 0);
    m_sim->SendDataMessage(5, data, sizeof data);
    // The reader takes reports in order: once the next answer is in, so is the message.
    ASSERT_EQ(Run(13), 0);
    // Shows that the callback was really installed. Without this the unchanged count at the end
    // would prove nothing.
    ASSERT_EQ(g_dataMessages.load(), 1);

    SetAnswerTimeoutCapForTesting(250);
    // Covers the code of command 37. Command 13 is still answered, which the check further down
    // relies on.
    m_sim->DropAnswers(SimScope::ForCode(0x0016));
    // The callback's address stays in the record, so it is the zero value that asks for the
    // removal.
    Params().SetU8(PARAM_VALUE, 0);
    // The caller sees a timeout, yet the callback must be gone, as the next message shows.
    EXPECT_EQ(Run(37), ERR_TIMEOUT);
    m_sim->SendDataMessage(5, data, sizeof data);
    // This answer arrives behind the data message. Without waiting for it, the count could still
    // be 1 simply because the message had not been read yet.
    ASSERT_EQ(Run(13), 0);
    EXPECT_EQ(g_dataMessages.load(), 1);
}

}  // namespace
}  // namespace orvane
