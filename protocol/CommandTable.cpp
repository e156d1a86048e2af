#include "protocol/CommandTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "protocol/MessageLayout.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"

namespace orvane {

namespace {

std::atomic<TransactObserver> g_transactObserver{nullptr};

// ---------------------------------------------------------------------------------
// The simple commands: one row of data per command number instead of a function each.

enum class Value : uint8_t { Zero, B0 };
enum class Copy : uint8_t { Data, ValueByte, Zero };

struct RecordRange {
    uint8_t first = 0;
    uint8_t count = 0;
};

// Data: answer data bytes from..from+count-1 into the record at to.
// ValueByte: the answer's value byte into the record at to. Zero: a 0 byte at to.
struct ResultCopy {
    Copy kind = Copy::Data;
    uint8_t from = 0;
    uint8_t to = 0;
    uint8_t count = 0;
};

struct SimpleCommand {
    int32_t number = -1;
    bool simple = false;  // false for 128, 136, 159 and 164, which build no row
    uint8_t type = MSG_SET;
    uint16_t code = 0;
    Value value = Value::Zero;
    bool targetZero = false;
    std::array<RecordRange, 2> request{};
    uint8_t requestRanges = 0;
    uint16_t answerLength = 0;
    std::array<ResultCopy, 8> results{};
    uint8_t resultCount = 0;
    int32_t timeoutMs = COMMAND_TIMEOUT_MS;

    // Builders, in the words of the command list; a bad row fails the build.
    // Request data: record bytes first to last.
    constexpr SimpleCommand Sends(int first, int last) const {
        if (first < 0 || last < first || last >= static_cast<int>(PARAM_FIELDS_SIZE) ||
            requestRanges == request.size()) {
            throw "request range outside the record";
        }
        SimpleCommand row = *this;
        row.request[row.requestRanges++] = {static_cast<uint8_t>(first),
                                            static_cast<uint8_t>(last - first + 1)};
        return row;
    }
    constexpr SimpleCommand Answer(int length) const {
        SimpleCommand row = *this;
        row.answerLength = static_cast<uint16_t>(length);
        return row;
    }
    // Answer data bytes first to last into the record from byte to.
    constexpr SimpleCommand Data(int first, int last, int to) const {
        if (first < 0 || last < first || last >= answerLength ||
            to + (last - first + 1) > static_cast<int>(PARAM_FIELDS_SIZE)) {
            throw "result range outside the answer or the record";
        }
        return With({Copy::Data, static_cast<uint8_t>(first), static_cast<uint8_t>(to),
                     static_cast<uint8_t>(last - first + 1)});
    }
    constexpr SimpleCommand ValueInto(int to) const {
        return With({Copy::ValueByte, 0, static_cast<uint8_t>(to), 1});
    }
    constexpr SimpleCommand ZeroAt(int to) const {
        return With({Copy::Zero, 0, static_cast<uint8_t>(to), 1});
    }
    constexpr SimpleCommand TargetZero() const {
        SimpleCommand row = *this;
        row.targetZero = true;
        return row;
    }
    constexpr SimpleCommand Timeout(int32_t ms) const {
        SimpleCommand row = *this;
        row.timeoutMs = ms;
        return row;
    }

private:
    constexpr SimpleCommand With(ResultCopy copy) const {
        if (resultCount == results.size() || copy.to >= PARAM_FIELDS_SIZE) {
            throw "too many results";
        }
        SimpleCommand row = *this;
        row.results[row.resultCount++] = copy;
        return row;
    }
};

constexpr Value B0 = Value::B0;
constexpr Value NONE = Value::Zero;

constexpr SimpleCommand Set(int32_t number, uint16_t code, Value value) {
    SimpleCommand row;
    row.number = number;
    row.simple = true;
    row.type = MSG_SET;
    row.code = code;
    row.value = value;
    return row;
}
constexpr SimpleCommand Get(int32_t number, uint16_t code, Value value) {
    SimpleCommand row = Set(number, code, value);
    row.type = MSG_GET;
    return row;
}
constexpr SimpleCommand Special(int32_t number) {
    SimpleCommand row;
    row.number = number;
    return row;
}

// Indexed by command number. Answer(n) is the answer's data length; a row without it
// expects none. Rows 104, 105, 115, 118, 119, 122 and 123 also use a caller's buffer
// (their handlers below), and row 37 installs the data callback first.
constexpr std::array<SimpleCommand, COMMAND_COUNT> kRows = {
    Get(0, 0x0000, B0).Sends(1, 3).Answer(3).Data(0, 2, 4),
    Set(1, 0x0001, B0),
    Get(2, 0x0001, NONE).ValueInto(0),
    Set(3, 0x0002, B0),
    Get(4, 0x0002, NONE).ValueInto(0),
    Set(5, 0x0018, NONE).Sends(0, 3),
    Get(6, 0x0018, NONE).Answer(4).Data(0, 3, 0),
    Set(7, 0x0003, B0),
    Set(8, 0x0019, NONE),
    Set(9, 0x0004, B0).Timeout(60000),
    Get(10, 0x0005, NONE)
        .Answer(76)
        .Data(0, 39, 0)
        .Data(40, 43, 41)
        .Data(44, 59, 46)
        .Data(60, 75, 63)
        .ZeroAt(40)
        .ZeroAt(45)
        .ZeroAt(62)
        .ZeroAt(79),
    Get(11, 0x0006, B0).Answer(16).Data(0, 15, 4).ZeroAt(20),
    Get(12, 0x0007, NONE).Answer(8).Data(0, 7, 0),
    Get(13, 0x0008, NONE).Answer(1).Data(0, 0, 0),
    Get(14, 0x0009, B0).Answer(1).Data(0, 0, 1),
    Set(15, 0x000A, B0),
    Get(16, 0x000A, NONE).ValueInto(0),
    Set(17, 0x000B, B0).Sends(1, 2),
    Get(18, 0x000B, B0).Sends(1, 1).Answer(2).Data(0, 1, 1),
    Set(19, 0x000C, B0).Sends(1, 1),
    Set(20, 0x000D, B0),
    Get(21, 0x000D, NONE).ValueInto(0),
    Set(22, 0x000E, B0).Sends(1, 1),
    Set(23, 0x000F, NONE).Sends(0, 0),
    Get(24, 0x000F, NONE).Answer(1).Data(0, 0, 0),
    Set(25, 0x0010, B0),
    Get(26, 0x0010, NONE).ValueInto(0),
    Set(27, 0x0011, B0),
    Get(28, 0x0011, NONE).ValueInto(0),
    Set(29, 0x0012, B0),
    Get(30, 0x0012, NONE).ValueInto(0),
    Set(31, 0x0013, B0).Sends(1, 1),
    Get(32, 0x0013, B0).Answer(1).Data(0, 0, 1),
    Set(33, 0x0014, B0),
    Get(34, 0x0014, NONE).ValueInto(0),
    Set(35, 0x0015, B0),
    Get(36, 0x0015, NONE).ValueInto(0),
    Set(37, 0x0016, B0),
    Get(38, 0x0016, NONE).ValueInto(0),
    Set(39, 0x0017, B0).Sends(2, 3),
    Get(40, 0x0017, B0).Answer(2).Data(0, 1, 2),
    Set(41, 0x001A, B0),
    Get(42, 0x001A, NONE).ValueInto(0),
    Set(43, 0x001B, B0).Sends(1, 181),
    Get(44, 0x001B, B0).Answer(181).Data(0, 180, 1),
    Set(45, 0x001C, NONE).Sends(0, 19),
    Get(46, 0x001C, NONE).Answer(20).Data(0, 19, 0).ZeroAt(20),
    Set(47, 0x0100, NONE),
    Set(48, 0x0101, B0),
    Get(49, 0x0101, NONE).ValueInto(0),
    Set(50, 0x0102, B0).Sends(2, 3),
    Get(51, 0x0102, B0).Answer(2).Data(0, 1, 2),
    Set(52, 0x0103, B0).Sends(2, 3),
    Get(53, 0x0103, B0).Answer(2).Data(0, 1, 2),
    Set(54, 0x0104, B0).Sends(1, 1),
    Get(55, 0x0104, B0).Answer(1).Data(0, 0, 1),
    Set(56, 0x0105, B0).Sends(2, 3),
    Get(57, 0x0105, B0).Answer(2).Data(0, 1, 2),
    Set(58, 0x0106, B0).Sends(1, 2).Sends(4, 19),
    Get(59, 0x0106, B0).Sends(1, 1).Answer(18).Data(0, 1, 1).Data(2, 17, 4),
    Set(60, 0x0107, B0).Sends(1, 1),
    Get(61, 0x0107, B0).Answer(1).Data(0, 0, 1),
    Set(62, 0x0108, B0).Sends(1, 1),
    Get(63, 0x0108, B0).Answer(1).Data(0, 0, 1),
    Set(64, 0x0109, B0).Sends(1, 1),
    Get(65, 0x0109, B0).Answer(1).Data(0, 0, 1),
    Set(66, 0x010A, B0),
    Get(67, 0x010A, NONE).ValueInto(0),
    Set(68, 0x0113, B0).Sends(1, 2).Sends(4, 19),
    Get(69, 0x0113, B0).Sends(1, 1).Answer(18).Data(0, 1, 1).Data(2, 17, 4),
    Set(70, 0x010B, B0),
    Get(71, 0x010B, NONE).ValueInto(0),
    Set(72, 0x010C, NONE).Sends(0, 1),
    Get(73, 0x010C, NONE).Answer(2).Data(0, 1, 0),
    Set(74, 0x010D, B0),
    Get(75, 0x010D, NONE).ValueInto(0),
    Set(76, 0x010E, B0),
    Get(77, 0x010E, NONE).ValueInto(0),
    Set(78, 0x010F, B0),
    Get(79, 0x010F, NONE).ValueInto(0),
    Set(80, 0x0110, B0),
    Get(81, 0x0110, NONE).ValueInto(0),
    Set(82, 0x0111, B0),
    Get(83, 0x0111, NONE).ValueInto(0),
    Set(84, 0x0112, B0),
    Get(85, 0x0112, NONE).ValueInto(0),
    Set(86, 0x0114, B0).TargetZero(),
    Get(87, 0x0114, NONE).ValueInto(0),
    Set(88, 0x0115, B0).TargetZero(),
    Get(89, 0x0115, NONE).ValueInto(0),
    Set(90, 0x0116, B0).TargetZero(),
    Get(91, 0x0116, NONE).ValueInto(0),
    Set(92, 0x0117, B0).TargetZero(),
    Get(93, 0x0117, NONE).ValueInto(0),
    Set(94, 0x0118, B0).TargetZero().Sends(1, 1),
    Get(95, 0x0118, B0).Answer(1).Data(0, 0, 1),
    Set(96, 0x0119, B0).Sends(1, 181),
    Get(97, 0x0119, B0).Answer(181).Data(0, 180, 1),
    Set(98, 0x011A, B0).Sends(1, 1),
    Get(99, 0x011A, B0).Answer(1).Data(0, 0, 1),
    Get(100, 0x0200, B0).Answer(2).Data(0, 1, 2),
    Get(101, 0x0201, B0).Answer(2).Data(0, 1, 2),
    Get(102, 0x0202, NONE).ValueInto(0),
    Get(103, 0x0203, B0).Answer(1).Data(0, 0, 1),
    Get(104, 0x0204, B0).Answer(1024),
    Get(105, 0x0205, B0).Answer(1024),
    Get(106, 0x0206, B0).Answer(2).Data(0, 1, 2),
    Get(107, 0x0207, NONE).TargetZero().Answer(5).Data(0, 4, 0),
    Get(108, 0x0300, NONE).Answer(4).Data(0, 3, 0),
    Get(109, 0x0301, NONE).Sends(0, 3).Answer(180).Data(4, 179, 4).ZeroAt(180),
    Set(110, 0x0303, B0).Sends(1, 1),
    Get(111, 0x0303, B0).Answer(1).Data(0, 0, 1),
    Set(112, 0x0302, NONE).Timeout(60000),
    Set(113, 0x0400, B0),
    Get(114, 0x0401, NONE).Answer(1).Data(0, 0, 0),
    Get(115, 0x0402, NONE).Answer(59).ValueInto(0).Data(0, 0, 1),
    Get(116, 0x0700, NONE).Answer(160).Data(0, 105, 0).Data(106, 113, 108),
    Set(117, 0x0701, B0).Timeout(60000),
    Set(118, 0x0800, B0).Sends(4, 9).Timeout(120000),
    Get(119, 0x0800, B0).Sends(4, 9).Timeout(30000),
    Set(120, 0x0801, B0).Sends(1, 2),
    Get(121, 0x0801, B0).Sends(1, 1).Answer(2).Data(1, 1, 2),
    Set(122, 0x0802, B0).Sends(4, 9).Timeout(120000),
    Get(123, 0x0802, B0).Sends(4, 9).Timeout(30000),
    Set(124, 0x0803, B0).Sends(1, 2),
    Get(125, 0x0803, B0).Sends(1, 1).Answer(2).Data(1, 1, 2),
    Set(126, 0x0804, B0).Sends(4, 7),
    Set(127, 0x0805, B0).Sends(1, 2).Sends(4, 5),
    Special(128),
    Set(129, 0x0807, NONE).Sends(0, 15),
    Set(130, 0x0808, B0).Sends(2, 3),
    Get(131, 0x0808, B0).Answer(2).Data(0, 1, 2),
    Set(132, 0x0809, B0).Sends(2, 3),
    Get(133, 0x0809, B0).Answer(2).Data(0, 1, 2),
    Set(134, 0x080A, NONE).Sends(0, 0),
    Get(135, 0x080A, NONE).Answer(1).Data(0, 0, 0),
    Special(136),
    Set(137, 0x0A00, NONE),
    Set(138, 0x0A01, B0).Sends(1, 16),
    Get(139, 0x0A01, B0).Answer(16).Data(0, 15, 1).ZeroAt(17),
    Set(140, 0x0A02, NONE).Sends(0, 3),
    Get(141, 0x0A02, NONE).Answer(4).Data(0, 3, 0),
    Set(142, 0x0A03, B0).Sends(1, 3),
    Get(143, 0x0A03, B0).Sends(1, 1).Answer(3).Data(1, 2, 2),
    Set(144, 0x0A04, B0).Sends(2, 3),
    Get(145, 0x0A04, B0).Answer(2).Data(0, 1, 2),
    Get(146, 0x0A05, NONE).Answer(16).Data(0, 9, 0).Data(10, 15, 11),
    Set(147, 0x0B00, NONE).Sends(0, 1),
    Set(148, 0x0B01, B0).Sends(1, 3),
    Set(149, 0x0B02, B0).Sends(1, 2).Sends(4, 7),
    Set(150, 0x0B03, B0).Sends(1, 3),
    Get(151, 0x0B03, B0).Sends(1, 1).Answer(3).Data(1, 2, 2),
    Set(152, 0x0B04, B0).Answer(1).Data(0, 0, 1).Timeout(20000),
    Set(153, 0x0B05, B0).Answer(1).Data(0, 0, 1).Timeout(20000),
    Set(154, 0x0B06, B0),
    Get(155, 0x0B06, NONE).ValueInto(1),
    Get(156, 0x0B07, NONE).ValueInto(0),
    Set(157, 0x0D00, B0).Sends(1, 1),
    Get(158, 0x0D00, B0).Answer(1).Data(0, 0, 1),
    Special(159),
    Set(160, 0x0E00, B0).Sends(1, 1),
    Get(161, 0x0E00, B0).Answer(1).Data(0, 0, 1),
    Set(162, 0x0E01, B0).Sends(1, 1),
    Get(163, 0x0E01, B0).Answer(1).Data(0, 0, 1),
    Special(164),
};

constexpr bool RowsMatchTheirNumbers() {
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].number != static_cast<int32_t>(i)) return false;
    }
    return true;
}
static_assert(RowsMatchTheirNumbers(), "every row sits at its command number");

// Results copied after the checks: buffers of the caller, named in the record.
struct CallerData {
    const uint8_t* requestTail = nullptr;  // sent after the row's request data
    uint32_t requestTailLength = 0;
    uint8_t* answerSink = nullptr;  // receives answer data from answerSinkOffset
    uint32_t answerSinkOffset = 0;
    uint32_t answerSinkLength = 0;
    int32_t answerLength = -1;  // replaces the row's answer length when not negative
};

int32_t RunSimpleCommand(ProtocolEngine* engine, CommandParams* params, const SimpleCommand& row,
                         const CallerData& caller = {}) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;

    uint8_t* request = engine->m_requestBuffer.data();
    const auto clear = static_cast<size_t>(std::clamp<int32_t>(
        engine->m_outputPayloadLength, 0, static_cast<int32_t>(REQUEST_BUFFER_SIZE)));
    std::memset(request, 0, clear);

    request[MSG_OFFSET_TYPE] = row.type;
    WriteLe16(request + MSG_OFFSET_CODE, row.code);
    request[MSG_OFFSET_VALUE] = row.value == Value::B0 ? params->GetU8(PARAM_VALUE) : 0;
    request[MSG_OFFSET_TARGET] = row.targetZero ? 0 : params->targetByte;
    request[5] = 0;
    uint32_t dataLength = 0;
    for (uint8_t i = 0; i < row.requestRanges; ++i) {
        const RecordRange& range = row.request[i];
        params->CopyOut(range.first, request + MSG_HEADER_SIZE + dataLength, range.count);
        dataLength += range.count;
    }
    if (caller.requestTailLength != 0) {
        std::memcpy(request + MSG_HEADER_SIZE + dataLength, caller.requestTail,
                    caller.requestTailLength);
        dataLength += caller.requestTailLength;
    }
    WriteLe16(request + MSG_OFFSET_LENGTH, static_cast<uint16_t>(dataLength));

    const int32_t result = TransactRequest(*engine, MSG_HEADER_SIZE + dataLength, row.timeoutMs);
    if (result != ERR_OK) return result;

    const uint8_t* answer = engine->m_responseBuffer.data();
    const int32_t expectedLength =
        caller.answerLength >= 0 ? caller.answerLength : row.answerLength;
    const uint8_t expectedType = row.type == MSG_SET ? MSG_ACK : MSG_REPLY;
    if (ReadLe16(answer + MSG_OFFSET_LENGTH) != expectedLength ||
        answer[MSG_OFFSET_TYPE] != expectedType || ReadLe16(answer + MSG_OFFSET_CODE) != row.code) {
        return ERR_BAD_ANSWER;
    }

    const uint8_t* data = answer + MSG_HEADER_SIZE;
    for (uint8_t i = 0; i < row.resultCount; ++i) {
        const ResultCopy& copy = row.results[i];
        switch (copy.kind) {
            case Copy::Data:
                params->CopyIn(copy.to, data + copy.from, copy.count);
                break;
            case Copy::ValueByte:
                params->SetU8(copy.to, answer[MSG_OFFSET_VALUE]);
                break;
            case Copy::Zero:
                params->SetU8(copy.to, 0);
                break;
        }
    }
    if (caller.answerSinkLength != 0) {
        std::memcpy(caller.answerSink, data + caller.answerSinkOffset, caller.answerSinkLength);
    }
    return ERR_OK;
}

template <int32_t N>
int32_t Simple(ProtocolEngine* engine, CommandParams* params) {
    static_assert(kRows[N].simple, "this command has a handler of its own");
    return RunSimpleCommand(engine, params, kRows[N]);
}

// 104 and 105: a 1,024-byte answer into the caller's buffer.
template <int32_t N>
int32_t GetIntoBuffer(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    CallerData caller;
    caller.answerSink = params->GetPointer<uint8_t*>(PARAM_BUFFER);
    caller.answerSinkLength = PARAM_BUFFER_SIZE_1024;
    // No buffer to copy into: refuse before asking the device.
    if (caller.answerSink == nullptr) return ERR_NO_PARAMS;
    return RunSimpleCommand(engine, params, kRows[N], caller);
}

// 115: the value byte and d0 into the record, the other 58 bytes into the caller's buffer.
int32_t GetSplitAnswer(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    CallerData caller;
    caller.answerSink = params->GetPointer<uint8_t*>(PARAM_BUFFER);
    caller.answerSinkOffset = 1;
    caller.answerSinkLength = PARAM_BUFFER_SIZE_0402;
    if (caller.answerSink == nullptr) return ERR_NO_PARAMS;
    return RunSimpleCommand(engine, params, kRows[115], caller);
}

// 118 and 122: address and count from the record, then the caller's n bytes.
template <int32_t N>
int32_t WriteBlock(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    const uint16_t count = params->GetU16(PARAM_BLOCK_COUNT);
    const auto* bytes = params->GetPointer<const uint8_t*>(PARAM_BLOCK_BUFFER);
    // n + 6 must fit the request's 16-bit data length, and the bytes must exist.
    if (count > PARAM_BLOCK_MAX_COUNT || (count != 0 && bytes == nullptr)) return ERR_NO_PARAMS;
    CallerData caller;
    caller.requestTail = bytes;
    caller.requestTailLength = count;
    return RunSimpleCommand(engine, params, kRows[N], caller);
}

// 119 and 123: the answer's d6 onward, n bytes, into the caller's buffer.
template <int32_t N>
int32_t ReadBlock(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    const uint16_t count = params->GetU16(PARAM_BLOCK_COUNT);
    auto* bytes = params->GetPointer<uint8_t*>(PARAM_BLOCK_BUFFER);
    // An answer of n + 6 bytes must fit its 16-bit data length.
    if (count > PARAM_BLOCK_MAX_COUNT || (count != 0 && bytes == nullptr)) return ERR_NO_PARAMS;
    CallerData caller;
    caller.answerLength = count + 6;
    caller.answerSink = bytes;
    caller.answerSinkOffset = 6;
    caller.answerSinkLength = count;
    return RunSimpleCommand(engine, params, kRows[N], caller);
}

// 128 has no request.
int32_t NoRequest(ProtocolEngine*, CommandParams*) { return ERR_UNKNOWN_COMMAND; }

}  // namespace

int32_t TransactRequest(ProtocolEngine& engine, uint32_t length, int32_t timeoutMs) {
    if (TransactObserver observer = g_transactObserver.load()) observer(length, timeoutMs);
    return engine.Transact(engine.m_requestBuffer.data(), length, timeoutMs);
}

void SetTransactObserverForTesting(TransactObserver observer) {
    g_transactObserver.store(observer);
}

int32_t SetDataCallback(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;
    // Changed before the request goes out, and kept whatever the device answers.
    engine->m_dataCallback.store(nullptr);
    if (params->GetU8(PARAM_VALUE) != 0) {
        engine->m_dataCallback.store(params->GetPointer<DataCallback>(PARAM_DATA_CALLBACK));
    }
    return RunSimpleCommand(engine, params, kRows[37]);
}

int32_t PassThrough(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;
    auto* message = params->GetPointer<uint8_t*>(PARAM_PASS_MESSAGE);
    const uint32_t size = params->GetU32(PARAM_PASS_SIZE);
    if (size > PARAM_PASS_MAX_SIZE) return ERR_NO_PARAMS;
    // The message must be all there: its header and as many data bytes as it says.
    if (message == nullptr || size < MSG_HEADER_SIZE) return ERR_NO_PARAMS;
    const uint32_t length = MSG_HEADER_SIZE + ReadLe16(message + MSG_OFFSET_LENGTH);
    if (length > size) return ERR_NO_PARAMS;

    std::memcpy(engine->m_requestBuffer.data(), message, size);
    const int32_t result = TransactRequest(*engine, length, 60000);
    if (result == ERR_OK) {
        const uint8_t* answer = engine->m_responseBuffer.data();
        const uint32_t answerLength = MSG_HEADER_SIZE + ReadLe16(answer + MSG_OFFSET_LENGTH);
        std::memcpy(message, answer, std::min(size, answerLength));
    }
    return result;
}

// The system's own commands first (mode switch, version, firmware), then the families
// of command codes in code order, then the two rows without a code of their own.
constexpr std::array<CommandEntry, COMMAND_COUNT> g_commandTable = {{
    {1, Simple<1>},
    {11, Simple<11>},
    {136, WriteFirmwareComponent},
    // 0x00xx
    {0, Simple<0>},
    {2, Simple<2>},
    {3, Simple<3>},
    {4, Simple<4>},
    {7, Simple<7>},
    {9, Simple<9>},
    {10, Simple<10>},
    {12, Simple<12>},
    {13, Simple<13>},
    {14, Simple<14>},
    {15, Simple<15>},
    {16, Simple<16>},
    {17, Simple<17>},
    {18, Simple<18>},
    {19, Simple<19>},
    {20, Simple<20>},
    {21, Simple<21>},
    {22, Simple<22>},
    {23, Simple<23>},
    {24, Simple<24>},
    {25, Simple<25>},
    {26, Simple<26>},
    {27, Simple<27>},
    {28, Simple<28>},
    {29, Simple<29>},
    {30, Simple<30>},
    {31, Simple<31>},
    {32, Simple<32>},
    {33, Simple<33>},
    {34, Simple<34>},
    {35, Simple<35>},
    {36, Simple<36>},
    {37, SetDataCallback},
    {38, Simple<38>},
    {39, Simple<39>},
    {40, Simple<40>},
    {5, Simple<5>},
    {6, Simple<6>},
    {8, Simple<8>},
    {41, Simple<41>},
    {42, Simple<42>},
    {43, Simple<43>},
    {44, Simple<44>},
    {45, Simple<45>},
    {46, Simple<46>},
    // 0x01xx
    {47, Simple<47>},
    {48, Simple<48>},
    {49, Simple<49>},
    {50, Simple<50>},
    {51, Simple<51>},
    {52, Simple<52>},
    {53, Simple<53>},
    {54, Simple<54>},
    {55, Simple<55>},
    {56, Simple<56>},
    {57, Simple<57>},
    {58, Simple<58>},
    {59, Simple<59>},
    {60, Simple<60>},
    {61, Simple<61>},
    {62, Simple<62>},
    {63, Simple<63>},
    {64, Simple<64>},
    {65, Simple<65>},
    {66, Simple<66>},
    {67, Simple<67>},
    {70, Simple<70>},
    {71, Simple<71>},
    {72, Simple<72>},
    {73, Simple<73>},
    {74, Simple<74>},
    {75, Simple<75>},
    {76, Simple<76>},
    {77, Simple<77>},
    {78, Simple<78>},
    {79, Simple<79>},
    {80, Simple<80>},
    {81, Simple<81>},
    {82, Simple<82>},
    {83, Simple<83>},
    {84, Simple<84>},
    {85, Simple<85>},
    {68, Simple<68>},
    {69, Simple<69>},
    {86, Simple<86>},
    {87, Simple<87>},
    {88, Simple<88>},
    {89, Simple<89>},
    {90, Simple<90>},
    {91, Simple<91>},
    {92, Simple<92>},
    {93, Simple<93>},
    {94, Simple<94>},
    {95, Simple<95>},
    {96, Simple<96>},
    {97, Simple<97>},
    {98, Simple<98>},
    {99, Simple<99>},
    // 0x02xx
    {100, Simple<100>},
    {101, Simple<101>},
    {102, Simple<102>},
    {103, Simple<103>},
    {104, GetIntoBuffer<104>},
    {105, GetIntoBuffer<105>},
    {106, Simple<106>},
    {107, Simple<107>},
    // 0x03xx
    {108, Simple<108>},
    {109, Simple<109>},
    {112, Simple<112>},
    {110, Simple<110>},
    {111, Simple<111>},
    // 0x04xx
    {113, Simple<113>},
    {114, Simple<114>},
    {115, GetSplitAnswer},
    // 0x07xx
    {116, Simple<116>},
    {117, Simple<117>},
    // 0x08xx
    {118, WriteBlock<118>},
    {119, ReadBlock<119>},
    {120, Simple<120>},
    {121, Simple<121>},
    {122, WriteBlock<122>},
    {123, ReadBlock<123>},
    {124, Simple<124>},
    {125, Simple<125>},
    {126, Simple<126>},
    {127, Simple<127>},
    {129, Simple<129>},
    {130, Simple<130>},
    {131, Simple<131>},
    {132, Simple<132>},
    {133, Simple<133>},
    {134, Simple<134>},
    {135, Simple<135>},
    // 0x0Axx
    {137, Simple<137>},
    {138, Simple<138>},
    {139, Simple<139>},
    {140, Simple<140>},
    {141, Simple<141>},
    {142, Simple<142>},
    {143, Simple<143>},
    {144, Simple<144>},
    {145, Simple<145>},
    {146, Simple<146>},
    // 0x0Bxx
    {147, Simple<147>},
    {148, Simple<148>},
    {149, Simple<149>},
    {150, Simple<150>},
    {151, Simple<151>},
    {152, Simple<152>},
    {153, Simple<153>},
    {154, Simple<154>},
    {155, Simple<155>},
    {156, Simple<156>},
    // 0x0Dxx
    {157, Simple<157>},
    {158, Simple<158>},
    {159, WriteSiamImage},
    // 0x0Exx
    {160, Simple<160>},
    {161, Simple<161>},
    {162, Simple<162>},
    {163, Simple<163>},
    // no code of their own
    {164, PassThrough},
    {128, NoRequest},
}};

namespace {

constexpr bool EveryNumberOnce() {
    std::array<int, COMMAND_COUNT> seen{};
    for (const CommandEntry& entry : g_commandTable) {
        if (entry.number < 0 || entry.number >= static_cast<int32_t>(COMMAND_COUNT) ||
            entry.handler == nullptr) {
            return false;
        }
        ++seen[static_cast<size_t>(entry.number)];
    }
    for (int count : seen) {
        if (count != 1) return false;
    }
    return true;
}
static_assert(EveryNumberOnce(), "every command number from 0 to 164 exactly once");

}  // namespace

}  // namespace orvane
