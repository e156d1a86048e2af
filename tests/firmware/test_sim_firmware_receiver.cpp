// The simulated device's firmware receiver, fed requests encoded here byte by byte, so
// that it is checked apart from the program's own transfer code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "protocol/ResultCodes.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/SimFixture.h"
#include "tools/ImageGen.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first: 8292, or 0x2064, becomes 64 20 00 00. Written out here so that the requests
// do not depend on the encoder they help to check.
void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Unlike a clamped range, from + count must lie within the buffer; nothing here checks it.
uint16_t Crc(const Bytes& b, size_t from, size_t count) {
    return imagegen::ReferenceCrc16(std::span<const uint8_t>(b.data() + from, count));
}

// Builds the 8-byte header and puts the data behind it: type, code with the low byte first, value,
// two zero bytes and the data length in 16 bits. Code 0x0901 thus appears as 01 09. The length is
// written from data.size(), so it matches the data even in requests that are wrong in other ways.
Bytes Message(uint16_t code, const Bytes& data, uint8_t value = 0, uint8_t type = 0) {
    Bytes m = {type, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), value, 0, 0};
    Append16(m, static_cast<uint16_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// 8,292 bytes: two full blocks and one of 100.
Bytes Payload() {
    Bytes p(8292);
    // The pattern repeats every 256 bytes, so the two full blocks hold the same content and only
    // their offset fields tell them apart.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// Seven data bytes: kind code, length and the CRC of the whole component. The CRC is a parameter
// so that a case can announce a wrong one.
Bytes Begin(uint8_t kindCode, uint32_t length, uint16_t crc) {
    Bytes d = {kindCode};
    Append32(d, length);
    Append16(d, crc);
    return Message(0x0900, d);
}
// The same without a kind code, so six data bytes.
Bytes SiamBegin(uint32_t length, uint16_t crc) {
    Bytes d;
    Append32(d, length);
    Append16(d, crc);
    return Message(0x0D08, d);
}
// Cuts n bytes at offset out of p, which must hold them. crcXor spoils the CRC on purpose: 0
// leaves it right, 1 flips its lowest bit while offset and content stay correct.
Bytes Block(const Bytes& p, uint32_t offset, size_t n, uint16_t code = 0x0901,
            uint16_t crcXor = 0) {
    Bytes d;
    Append32(d, offset);
    Append16(d, static_cast<uint16_t>(Crc(p, offset, n) ^ crcXor));
    d.insert(d.end(), p.begin() + offset, p.begin() + offset + static_cast<std::ptrdiff_t>(n));
    return Message(code, d);
}
Bytes Finish() { return Message(0x0903, {}); }

// Gives the receiver hand-made requests through the engine's ordinary exchange, leaving out the
// firmware commands, so a failure here points at the simulated device and not at the transfer
// code.
class SimFirmwareReceiverTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        m_receiver = std::make_shared<SimFirmwareReceiver>();
        m_receiver->SetUpdateMode(true);
        m_sim->SetCommandHandler(m_receiver);
    }

    // Places the message in the engine's request buffer and runs one exchange, without retries of
    // its own. The result is 0 for an accepted request and -13 in the cases where the device
    // answers with a non-zero status. The message must fit the buffer, as the copy does not check.
    int32_t Send(const Bytes& message) {
        std::memcpy(m_engine->m_requestBuffer.data(), message.data(), message.size());
        return Transact(static_cast<uint32_t>(message.size()));
    }
    // Points into the engine's own buffer, so it shows the latest answer and must be read before
    // the next Send.
    const uint8_t* Answer() const { return m_engine->m_responseBuffer.data(); }

    std::shared_ptr<SimFirmwareReceiver> m_receiver;
};

TEST_F(SimFirmwareReceiverTest, TakesAComponentAndAnswersEachBlockWithOneByte) {
    const Bytes p = Payload();
    // Affects only the data byte in the answer to the last block. The receiver still accepts the
    // block and the finish; it is for the sender to treat the byte as a failure.
    m_receiver->LastBlockByte(7);
    ASSERT_EQ(Send(Begin(2, 8292, Crc(p, 0, p.size()))), 0);
    EXPECT_EQ(Answer()[0], 1);
    // The low byte of the answer's data length: a begin is acknowledged without data, while a
    // block's answer carries one byte.
    EXPECT_EQ(Answer()[6], 0);

    const uint8_t lastByte[] = {0, 0, 7};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Send(Block(p, i * 4096, i == 2 ? 100 : 4096)), 0) << i;
        // An answer has the header layout of a request, with type 1 and the status at byte 4. Here
        // the status is 0, the data length is 1, and the data byte follows at index 8.
        const uint8_t expected[] = {1, 0x01, 0x09, 0, 0, 0, 1, 0, lastByte[i]};
        EXPECT_EQ(std::memcmp(Answer(), expected, sizeof expected), 0) << i;
    }
    // All bytes are in, yet the component counts as written only after the finish.
    EXPECT_TRUE(m_receiver->Written(2).empty());
    ASSERT_EQ(Send(Finish()), 0);
    EXPECT_EQ(m_receiver->Written(2), p);
    EXPECT_EQ(m_receiver->Rejections(), 0u) << m_receiver->LastRejection();
}

TEST_F(SimFirmwareReceiverTest, SiamStepIsAcknowledgedThenCompletedByANotice) {
    const Bytes p = Payload();
    ASSERT_EQ(Send(SiamBegin(8292, Crc(p, 0, p.size()))), 0);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(Send(Block(p, i * 4096, i == 2 ? 100 : 4096, 0x0D09)), 0);
    // A SIAM payload has no finish request, so it is complete with its last block.
    EXPECT_EQ(m_receiver->WrittenSiam(), p);

    // A second handle on the device sees every input report, in order.
    CHidDevice listener;
    // Opened after the blocks and before the step, so that the step's own reports are the first
    // ones read below. The engine reads through its own handle and does not take them away.
    ASSERT_NE(listener.OpenDevice(ORVANE12_VENDOR_ID, ORVANE12_PRODUCT_ID_NORMAL, 64, 64, 0),
              nullptr);
    ASSERT_EQ(Send(Message(0x0D0B, {}, 0x42)), 0);
    uint8_t report[64] = {};
    ASSERT_EQ(listener.ReadReport(report, 5000), 1);
    // The report has one byte in front of the answer header, so the code 0x0D0B stands at bytes 2
    // and 3. The acknowledgement must come before the notice.
    const uint8_t ack[] = {0x83, 1, 0x0B, 0x0D, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(report, ack, sizeof ack), 0);
    ASSERT_EQ(listener.ReadReport(report, 5000), 1);
    const uint8_t notice[] = {0x90, 4, 0};
    EXPECT_EQ(std::memcmp(report, notice, sizeof notice), 0);
    listener.CloseDevice();
    EXPECT_EQ(m_receiver->StepsRun(), Bytes{0x42});
}

// One request and what Send must return for it.
struct Exchange {
    Bytes request;
    int32_t result;
};

struct RejectCase {
    const char* name;
    bool updateMode;
    // Receives the payload and returns the whole conversation, since many refusals need accepted
    // requests before them.
    std::function<std::vector<Exchange>(const Bytes& p)> exchanges;
    uint8_t status;  // of the last answer
};

class ReceiverRejectTest : public SimFirmwareReceiverTest,
                           public ::testing::WithParamInterface<RejectCase> {};

// Plays the conversation in order. The earlier exchanges must succeed, or the last one would be
// refused for another reason than the one under test; ASSERT stops at the first that differs.
TEST_P(ReceiverRejectTest, AnswersWithNonZeroStatusAndKeepsNothing) {
    const RejectCase& c = GetParam();
    // Replaces the mode chosen by SetUp, so the case decides.
    m_receiver->SetUpdateMode(c.updateMode);
    const Bytes p = Payload();
    const std::vector<Exchange> exchanges = c.exchanges(p);
    for (size_t i = 0; i < exchanges.size(); ++i) {
        ASSERT_EQ(Send(exchanges[i].request), exchanges[i].result) << "exchange " << i;
    }
    // Still the answer to the last request, as nothing has been sent since.
    EXPECT_EQ(Answer()[4], c.status);
    EXPECT_TRUE(m_receiver->Written(2).empty());
    EXPECT_TRUE(m_receiver->StepsRun().empty());
}

const uint16_t ANY_CRC = 0x1234;  // stands for any CRC where the case does not look at it

INSTANTIATE_TEST_SUITE_P(
    Requests, ReceiverRejectTest,
    ::testing::Values(
        RejectCase{"NotInUpdateMode", false,
                   [](const Bytes&) {
                       // Has a status of its own, so that being in the wrong mode can be told from
                       // a bad request.
                       return std::vector<Exchange>{{Begin(2, 100, ANY_CRC), -13}};
                   },
                   SimFirmwareReceiver::STATUS_NOT_UPDATE_MODE},
        RejectCase{"UnknownKindCode", true,
                   [](const Bytes&) {
                       // The accepted kind codes are 0 to 4, so 5 is the first one outside.
                       return std::vector<Exchange>{{Begin(5, 100, ANY_CRC), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"LengthAboveTheKindsLimit", true,
                   [](const Bytes&) {
                       return std::vector<Exchange>{{Begin(2, 0x80001, ANY_CRC), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"BeginWithSixDataBytes", true,
                   [](const Bytes&) {
                       // The last CRC byte is absent, giving six data bytes where a component
                       // begin has seven.
                       return std::vector<Exchange>{{Message(0x0900, {2, 100, 0, 0, 0, 0}), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"ValueByteNotZero", true,
                   [](const Bytes&) {
                       // The data are a well-formed begin with ANY_CRC as 34 12; only the value
                       // byte, 1, is wrong.
                       return std::vector<Exchange>{
                           {Message(0x0900, {2, 100, 0, 0, 0, 0x34, 0x12}, 1), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"GetInsteadOfSet", true,
                   [](const Bytes&) {
                       return std::vector<Exchange>{{Message(0x0903, {}, 0, 2), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"BlockWithoutBegin", true,
                   [](const Bytes& p) {
                       return std::vector<Exchange>{{Block(p, 0, 4096), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"BlockCrcWrong", true,
                   [](const Bytes& p) {
                       // The begin is right, and the block differs from a good one in a single CRC
                       // bit.
                       return std::vector<Exchange>{{Begin(2, 8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 0, 4096, 0x0901, 1), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"BlockOutOfSequence", true,
                   [](const Bytes& p) {
                       // The block is sound in itself, but starts at 4096 while the receiver still
                       // expects offset 0.
                       return std::vector<Exchange>{{Begin(2, 8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 4096, 4096), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"ShortBlockBeforeTheLast", true,
                   [](const Bytes& p) {
                       // With 8,292 bytes announced, 100 bytes at offset 0 cannot be the last
                       // block, and only that one may be short.
                       return std::vector<Exchange>{{Begin(2, 8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 0, 100), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"BlockPastTheEnd", true,
                   [](const Bytes& p) {
                       // 4,196 bytes leave 100 after the first block; the second brings 200 and
                       // would end at 4,296.
                       return std::vector<Exchange>{{Begin(2, 4196, Crc(p, 0, 4196)), 0},
                                                    {Block(p, 0, 4096), 0},
                                                    {Block(p, 4096, 200), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"FinishBeforeEveryByte", true,
                   [](const Bytes& p) {
                       // Only 4,096 of the 8,292 bytes have arrived when the finish comes.
                       return std::vector<Exchange>{{Begin(2, 8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 0, 4096), 0},
                                                    {Finish(), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"FinishWithWrongComponentCrc", true,
                   [](const Bytes& p) {
                       // Each block has a correct CRC, so the wrong one announced in the begin can
                       // only show at the finish, when the whole component is compared.
                       return std::vector<Exchange>{
                           {Begin(2, 8292, static_cast<uint16_t>(Crc(p, 0, 8292) ^ 1)), 0},
                           {Block(p, 0, 4096), 0},
                           {Block(p, 4096, 4096), 0},
                           {Block(p, 8192, 100), 0},
                           {Finish(), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"ComponentBlockAfterSiamBegin", true,
                   [](const Bytes& p) {
                       // The begin decides which block code is accepted: after 0x0D08, code 0x0901
                       // is refused although offset, size and CRC all fit.
                       return std::vector<Exchange>{{SiamBegin(8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 0, 4096), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED},
        RejectCase{"StepBeforeTheWholePayload", true,
                   [](const Bytes& p) {
                       // The step comes with 4,196 bytes still missing. It must not be recorded as
                       // run either, which the test checks through StepsRun.
                       return std::vector<Exchange>{{SiamBegin(8292, Crc(p, 0, 8292)), 0},
                                                    {Block(p, 0, 4096, 0x0D09), 0},
                                                    {Message(0x0D0B, {}, 1), -13}};
                   },
                   SimFirmwareReceiver::STATUS_REJECTED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
