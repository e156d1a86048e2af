/*
 * Carries out device commands by turning a row of the command list into one request and one
 * checked answer. The single-row commands and most handlers here meet in RunSimpleCommand, which
 * packs the request from the record, sends it through TransactRequest, compares the answer with
 * the row and only then writes results. The handlers add what a row cannot hold: the caller's
 * buffers, a callback to install or a ready-made message. Request and answer live in buffers of
 * the engine, so two commands must never run on one engine at the same time.
 */
#include "protocol/CommandTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "protocol/CommandRows.h"
#include "protocol/MessageLayout.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"

namespace orvane {

namespace {

// Atomic, because the observer may be replaced on one thread while another is sending.
std::atomic<TransactObserver> g_transactObserver{nullptr};

using rows::Copy;
using rows::RecordRange;
using rows::ResultCopy;
using rows::SimpleCommand;
using rows::Value;

// Results copied after the checks: buffers of the caller, named in the record.
struct CallerData {
    // Borrowed for the length of the call; may be null when requestTailLength is 0.
    const uint8_t* requestTail = nullptr;  // sent after the row's request data
    uint32_t requestTailLength = 0;
    uint8_t* answerSink = nullptr;  // receives answer data from answerSinkOffset
    uint32_t answerSinkOffset = 0;
    uint32_t answerSinkLength = 0;
    // 0 is a real length here, so the value for "use the row's" has to be negative.
    int32_t answerLength = -1;  // replaces the row's answer length when not negative
};

// On any failure it returns before the first result is written, so the record and the caller's
// buffer keep what they held.
int32_t RunSimpleCommand(ProtocolEngine* engine, CommandParams* params, const SimpleCommand& row,
                         const CallerData& caller = {}) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;

    uint8_t* request = engine->m_requestBuffer.data();
    // The payload length is a signed field of the engine: the clamp keeps a negative value from
    // becoming a huge size and a large one inside the buffer.
    const auto clear = static_cast<size_t>(std::clamp<int32_t>(
        engine->m_outputPayloadLength, 0, static_cast<int32_t>(REQUEST_BUFFER_SIZE)));
    std::memset(request, 0, clear);

    request[MSG_OFFSET_TYPE] = row.type;
    WriteLe16(request + MSG_OFFSET_CODE, row.code);
    request[MSG_OFFSET_VALUE] = row.value == Value::B0 ? params->GetU8(PARAM_VALUE) : 0;
    request[MSG_OFFSET_TARGET] = row.targetZero ? 0 : params->targetByte;
    request[5] = 0;
    uint32_t dataLength = 0;
    // Ranges are packed without the gaps they have in the record. Row 58 sends bytes 1-2 and 4-19:
    // they land at data 0-1 and 2-17, dataLength ends at 18, and the message is 26 bytes with its
    // header.
    for (uint8_t i = 0; i < row.requestRanges; ++i) {
        const RecordRange& range = row.request[i];
        params->CopyOut(range.first, request + MSG_HEADER_SIZE + dataLength, range.count);
        dataLength += range.count;
    }
    // With a length of 0 the pointer may be null, and memcpy must not be given a null pointer even
    // for no bytes.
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
    // All three must match before any data is used, since the copies below rely on the length. Row
    // 59, a GET, accepts only a MSG_REPLY with code 0x0106 and exactly 18 data bytes.
    if (ReadLe16(answer + MSG_OFFSET_LENGTH) != expectedLength ||
        answer[MSG_OFFSET_TYPE] != expectedType || ReadLe16(answer + MSG_OFFSET_CODE) != row.code) {
        return ERR_BAD_ANSWER;
    }

    const uint8_t* data = answer + MSG_HEADER_SIZE;
    // Record bytes that no copy names stay as they were: row 59 fills 1-2 and 4-19 and leaves byte
    // 3 alone.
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
    // Offset plus length is not compared with the answer here, so each handler must choose a span
    // inside the length it expects.
    if (caller.answerSinkLength != 0) {
        std::memcpy(caller.answerSink, data + caller.answerSinkOffset, caller.answerSinkLength);
    }
    return ERR_OK;
}

}  // namespace

// Lets the Simple<N> template in the header reach RunSimpleCommand, which is local to this file.
// The default CallerData adds no tail and no sink.
int32_t RunRow(ProtocolEngine* engine, CommandParams* params, const SimpleCommand& row) {
    return RunSimpleCommand(engine, params, row);
}

// 104 and 105: a 1,024-byte answer into the caller's buffer.
template <int32_t N>
int32_t GetIntoBuffer(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    CallerData caller;
    caller.answerSink = params->GetPointer<uint8_t*>(PARAM_BUFFER);
    caller.answerSinkLength = rows::ROWS[N].bufferBytes;
    // No buffer to copy into: refuse before asking the device.
    if (caller.answerSink == nullptr) return ERR_NO_PARAMS;
    return RunSimpleCommand(engine, params, rows::ROWS[N], caller);
}
// The template's body is visible only in this file, so a number used elsewhere needs its
// instantiation here or the program does not link.
template int32_t GetIntoBuffer<104>(ProtocolEngine*, CommandParams*);
template int32_t GetIntoBuffer<105>(ProtocolEngine*, CommandParams*);

// 115: the value byte and d0 into the record, the other 58 bytes into the caller's buffer.
int32_t GetSplitAnswer(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    CallerData caller;
    caller.answerSink = params->GetPointer<uint8_t*>(PARAM_BUFFER);
    caller.answerSinkOffset = 1;
    caller.answerSinkLength = rows::ROWS[115].bufferBytes;
    if (caller.answerSink == nullptr) return ERR_NO_PARAMS;
    return RunSimpleCommand(engine, params, rows::ROWS[115], caller);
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
    return RunSimpleCommand(engine, params, rows::ROWS[N], caller);
}
template int32_t WriteBlock<118>(ProtocolEngine*, CommandParams*);
template int32_t WriteBlock<122>(ProtocolEngine*, CommandParams*);

// 119 and 123: the answer's d6 onward, n bytes, into the caller's buffer.
template <int32_t N>
int32_t ReadBlock(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    const uint16_t count = params->GetU16(PARAM_BLOCK_COUNT);
    auto* bytes = params->GetPointer<uint8_t*>(PARAM_BLOCK_BUFFER);
    // An answer of n + 6 bytes must fit its 16-bit data length.
    if (count > PARAM_BLOCK_MAX_COUNT || (count != 0 && bytes == nullptr)) return ERR_NO_PARAMS;
    CallerData caller;
    // The row has no fixed length to check, so it is worked out per call: a count of 100 expects
    // 106 data bytes and copies d6 to d105.
    caller.answerLength = count + 6;
    caller.answerSink = bytes;
    caller.answerSinkOffset = 6;
    caller.answerSinkLength = count;
    return RunSimpleCommand(engine, params, rows::ROWS[N], caller);
}
template int32_t ReadBlock<119>(ProtocolEngine*, CommandParams*);
template int32_t ReadBlock<123>(ProtocolEngine*, CommandParams*);

// 128 has no request.
int32_t NoRequest(ProtocolEngine*, CommandParams*) { return ERR_UNKNOWN_COMMAND; }

int32_t TransactRequest(ProtocolEngine& engine, uint32_t length, int32_t timeoutMs) {
    // Loaded once, so the pointer tested is the one called even if the observer is removed in
    // between.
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
    // A value of 0 leaves the callback removed. Row 37 then sends this same byte to the device as
    // its value.
    if (params->GetU8(PARAM_VALUE) != 0) {
        engine->m_dataCallback.store(params->GetPointer<DataCallback>(PARAM_DATA_CALLBACK));
    }
    return RunSimpleCommand(engine, params, rows::ROWS[37]);
}

int32_t PassThrough(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;
    auto* message = params->GetPointer<uint8_t*>(PARAM_PASS_MESSAGE);
    const uint32_t size = params->GetU32(PARAM_PASS_SIZE);
    if (size > PARAM_PASS_MAX_SIZE) return ERR_NO_PARAMS;
    // The message must be all there: its header and as many data bytes as it says.
    if (message == nullptr || size < MSG_HEADER_SIZE) return ERR_NO_PARAMS;
    // The message's own length field decides what is sent. With size 64 and a field of 10, 18
    // bytes go out and the rest stay behind.
    const uint32_t length = MSG_HEADER_SIZE + ReadLe16(message + MSG_OFFSET_LENGTH);
    if (length > size) return ERR_NO_PARAMS;

    // Copies size bytes, not length, so PARAM_PASS_MAX_SIZE must never exceed the request buffer.
    std::memcpy(engine->m_requestBuffer.data(), message, size);
    const int32_t result = TransactRequest(*engine, length, 60000);
    if (result == ERR_OK) {
        const uint8_t* answer = engine->m_responseBuffer.data();
        const uint32_t answerLength = MSG_HEADER_SIZE + ReadLe16(answer + MSG_OFFSET_LENGTH);
        // The answer overwrites the request in the caller's memory. One longer than size is cut to
        // fit; after a shorter one, the remaining bytes are still the request's.
        std::memcpy(message, answer, std::min(size, answerLength));
    }
    return result;
}

}  // namespace orvane
