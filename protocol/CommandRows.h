#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/CommandParams.h"
#include "protocol/CommandTable.h"
#include "protocol/MessageLayout.h"

namespace orvane {

// The device's commands as data, one row per command number. Most rows run as they
// stand (Simple<N>); the dispatch list is built from these rows, so a new command is a
// new row and nothing else.
namespace rows {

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

// What a command takes from its caller beyond the record's own bytes.
enum class CallerInput : uint8_t {
    None,          // nothing
    AnswerBuffer,  // a buffer at PARAM_BUFFER that the answer fills (bufferBytes of it)
    BlockWrite,    // PARAM_BLOCK_COUNT bytes at PARAM_BLOCK_BUFFER, sent after the row's
    BlockRead,     // a buffer at PARAM_BLOCK_BUFFER for PARAM_BLOCK_COUNT answer bytes
    Message,       // a whole message of its own, at PARAM_PASS_MESSAGE
    Callback,      // a program callback, installed in the engine
    Firmware,      // firmware bytes and a progress callback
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
    CallerInput input = CallerInput::None;
    uint16_t bufferBytes = 0;  // for AnswerBuffer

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
    // What the caller hands in besides the record; its handler is an override.
    constexpr SimpleCommand Takes(CallerInput what) const {
        SimpleCommand row = *this;
        row.input = what;
        return row;
    }
    constexpr SimpleCommand IntoBuffer(uint32_t bytes) const {
        SimpleCommand row = Takes(CallerInput::AnswerBuffer);
        row.bufferBytes = static_cast<uint16_t>(bytes);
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

inline constexpr Value B0 = Value::B0;
inline constexpr Value NONE = Value::Zero;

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
// expects none. A row that takes something from its caller (a buffer, a callback, a
// message, firmware) has a handler of its own: in CommandTable.cpp, or above protocol for
// firmware. A Special row builds no request of its own; 128 sends none at all.
inline constexpr std::array<SimpleCommand, COMMAND_COUNT> ROWS = {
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
    Set(37, 0x0016, B0).Takes(CallerInput::Callback),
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
    Get(104, 0x0204, B0).Answer(1024).IntoBuffer(PARAM_BUFFER_SIZE_1024),
    Get(105, 0x0205, B0).Answer(1024).IntoBuffer(PARAM_BUFFER_SIZE_1024),
    Get(106, 0x0206, B0).Answer(2).Data(0, 1, 2),
    Get(107, 0x0207, NONE).TargetZero().Answer(5).Data(0, 4, 0),
    Get(108, 0x0300, NONE).Answer(4).Data(0, 3, 0),
    Get(109, 0x0301, NONE).Sends(0, 3).Answer(180).Data(4, 179, 4).ZeroAt(180),
    Set(110, 0x0303, B0).Sends(1, 1),
    Get(111, 0x0303, B0).Answer(1).Data(0, 0, 1),
    Set(112, 0x0302, NONE).Timeout(60000),
    Set(113, 0x0400, B0),
    Get(114, 0x0401, NONE).Answer(1).Data(0, 0, 0),
    Get(115, 0x0402, NONE).Answer(59).ValueInto(0).Data(0, 0, 1).IntoBuffer(PARAM_BUFFER_SIZE_0402),
    Get(116, 0x0700, NONE).Answer(160).Data(0, 105, 0).Data(106, 113, 108),
    Set(117, 0x0701, B0).Timeout(60000),
    Set(118, 0x0800, B0).Sends(4, 9).Timeout(120000).Takes(CallerInput::BlockWrite),
    Get(119, 0x0800, B0).Sends(4, 9).Timeout(30000).Takes(CallerInput::BlockRead),
    Set(120, 0x0801, B0).Sends(1, 2),
    Get(121, 0x0801, B0).Sends(1, 1).Answer(2).Data(1, 1, 2),
    Set(122, 0x0802, B0).Sends(4, 9).Timeout(120000).Takes(CallerInput::BlockWrite),
    Get(123, 0x0802, B0).Sends(4, 9).Timeout(30000).Takes(CallerInput::BlockRead),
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
    Special(136).Takes(CallerInput::Firmware),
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
    Special(159).Takes(CallerInput::Firmware),
    Set(160, 0x0E00, B0).Sends(1, 1),
    Get(161, 0x0E00, B0).Answer(1).Data(0, 0, 1),
    Set(162, 0x0E01, B0).Sends(1, 1),
    Get(163, 0x0E01, B0).Answer(1).Data(0, 0, 1),
    Special(164).Takes(CallerInput::Message),
};

constexpr bool RowsMatchTheirNumbers() {
    for (size_t i = 0; i < ROWS.size(); ++i) {
        if (ROWS[i].number != static_cast<int32_t>(i)) return false;
    }
    return true;
}
static_assert(RowsMatchTheirNumbers(), "every row sits at its command number");

// The row of a command number, or null outside 0 to COMMAND_COUNT - 1.
constexpr const SimpleCommand* Row(int32_t number) {
    return number >= 0 && number < static_cast<int32_t>(ROWS.size())
               ? &ROWS[static_cast<size_t>(number)]
               : nullptr;
}

}  // namespace rows

// Runs a row as it stands: its request from the record, its results back into it.
int32_t RunRow(ProtocolEngine* engine, CommandParams* params, const rows::SimpleCommand& row);

template <int32_t N>
int32_t Simple(ProtocolEngine* engine, CommandParams* params) {
    static_assert(rows::ROWS[N].simple, "this command has a handler of its own");
    return RunRow(engine, params, rows::ROWS[N]);
}

}  // namespace orvane
