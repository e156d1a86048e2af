// Feeds report streams to the engine's response reader directly: one thread, no device,
// so that a finding replays exactly.
// Input: one control byte (bit 0: a transaction waits for an answer, again after each
// one it gets; bit 1: a completion notice is expected; bit 2: the next byte sets the
// input payload length to 2 + byte % 255, else it is 64), then chunks of a repeat count
// and one report payload, so that short inputs can still run a message past the
// reassembly limit. A payload cut short by the end of the input is filled with zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "protocol/ProtocolEngine.h"
#include "protocol/ResponseReader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef FUZZ_POISON
#define FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using namespace orvane;

constexpr uint8_t WAITS = 1;
constexpr uint8_t NOTICE_EXPECTED = 2;
constexpr uint8_t PAYLOAD_GIVEN = 4;

const uint8_t* g_streamBegin = nullptr;
const uint8_t* g_streamEnd = nullptr;
size_t g_dataArrived = 0;  // bytes of the current data message that came in reports
int32_t g_lastDataCode = -1;
std::vector<uint8_t> g_lastData;

void OnNotify(int32_t kind, int32_t value) {
    const bool byteValue = kind == 1 || kind == 2 || kind == 5 || kind == 7;
    if (!(byteValue && value >= 0 && value <= 0xFF) &&
        !(kind == 3 && value >= 0 && value <= 0xFFFF)) {
        __builtin_trap();
    }
}

// The message lies in the reader's buffer behind its length and code; the reader puts
// a 0 where its length ends, over its last byte (over the code when the length is 0).
void OnData(int32_t code, const uint8_t* data, int32_t length) {
    if (code < 0 || code > 255 || length < 0 || length > 0xFFFF || data != g_streamBegin + 3 ||
        data + length > g_streamEnd || (length > 0 ? data[length - 1] : code) != 0) {
        __builtin_trap();
    }
    // Bytes the message announced but did not bring read as zeros, never as bytes of an
    // earlier message.
    for (size_t k = g_dataArrived > 3 ? g_dataArrived - 3 : 0; k < static_cast<size_t>(length);
         ++k) {
        if (data[k] != 0) __builtin_trap();
    }
    g_lastDataCode = code;
    g_lastData.assign(data, data + length);
}

bool StartsWith(const uint8_t* bytes, const uint8_t* prefix, size_t count) {
    return std::memcmp(bytes, prefix, count) == 0;
}

// An answer handed over holds zeros where its header announced bytes that did not come.
void CheckAnswerTail(std::span<const uint8_t> response, size_t arrived) {
    const size_t announced =
        std::min<size_t>(response.size(), 8 + (response[6] | response[7] << 8));
    for (size_t k = arrived; k < announced; ++k) {
        if (response[k] != 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    size_t at = 1;
    int32_t payloadLength = 64;
    if ((control & PAYLOAD_GIVEN) != 0) {
        if (at >= size) return 0;
        payloadLength = 2 + data[at++] % 255;
    }

    // A fresh engine every run, in one place: a new heap block each run would cost more
    // page faults than the run itself.
    alignas(ProtocolEngine) static unsigned char storage[sizeof(ProtocolEngine)];
    auto* engine = new (storage) ProtocolEngine;
    engine->m_inputPayloadLength = payloadLength;
    engine->m_notifyCallback.store(&OnNotify);
    engine->m_dataCallback.store(&OnData);
    g_streamBegin = engine->m_streamBuffer.data();
    g_streamEnd = g_streamBegin + engine->m_streamBuffer.size();
    g_lastDataCode = -1;

    uint8_t* request = engine->m_requestBuffer.data();
    uint8_t* response = engine->m_responseBuffer.data();
    const size_t responseSize = engine->m_responseBuffer.size();
    // The reader never touches the request buffer, and the response buffer only while a
    // transaction waits for it.
    FUZZ_POISON(request, engine->m_requestBuffer.size());
    const bool waits = (control & WAITS) != 0;
    if (waits) {
        engine->ExpectAnswerForTesting();
    } else {
        FUZZ_POISON(response, responseSize);
    }
    if ((control & NOTICE_EXPECTED) != 0) engine->ExpectNotice();

    ResponseReader reader(*engine);
    const size_t payload = reader.PayloadLength();
    if (payload != static_cast<size_t>(payloadLength)) __builtin_trap();
    const size_t perReport = payload - 1;
    // Exactly one payload, so that a read past it is caught.
    std::vector<uint8_t> report(payload);
    std::vector<uint8_t> firstOfAnswer(perReport);
    // Reports since the last first report of an answer and of a data message.
    size_t answerReports = 0;
    size_t dataReports = 0;

    while (at < size) {
        const size_t repeat = 1 + data[at++] % 64;
        const size_t n = std::min(payload, size - at);
        std::fill(report.begin(), report.end(), 0);
        std::memcpy(report.data(), data + at, n);
        at += n;
        const uint8_t marker = report[0];
        const uint8_t* message = report.data() + 1;
        for (size_t k = 0; k < repeat; ++k) {
            if (marker == MARK_RESPONSE_FIRST) {
                answerReports = 1;
                firstOfAnswer.assign(message, message + perReport);
            } else if (marker == MARK_RESPONSE_MIDDLE || marker == MARK_RESPONSE_LAST) {
                ++answerReports;
            }
            if (marker == MARK_DATA_FIRST) {
                dataReports = 1;
            } else if (marker == MARK_DATA_MIDDLE || marker == MARK_DATA_LAST) {
                ++dataReports;
            }
            g_dataArrived = dataReports * perReport;
            reader.HandleReport(report.data());
            if (!engine->m_responseEvent.IsSet()) continue;
            // Delivered: only to a waiting transaction, only by a first or last report
            // or a completion notice, starting with that answer's first report.
            if (!waits) __builtin_trap();
            const bool notice = (marker & 0xF0) == MARK_NOTICE && message[0] == 4;
            const bool answer = marker == MARK_RESPONSE_FIRST || marker == MARK_RESPONSE_LAST;
            if (!notice && !answer) __builtin_trap();
            const uint8_t* start = notice ? message : firstOfAnswer.data();
            if (!StartsWith(response, start, perReport)) __builtin_trap();
            CheckAnswerTail({response, responseSize},
                            notice ? perReport : answerReports * perReport);
            engine->ExpectAnswerForTesting();
        }
    }

    // Whatever came before, the next short answer and data message come through whole.
    if (perReport >= 8) {
        FUZZ_UNPOISON(response, responseSize);
        engine->ExpectAnswerForTesting();
        const uint8_t reply[8] = {0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        std::fill(report.begin(), report.end(), 0);
        report[0] = MARK_RESPONSE_FIRST;
        std::memcpy(report.data() + 1, reply, sizeof reply);
        reader.HandleReport(report.data());
        if (!engine->m_responseEvent.IsSet() || !StartsWith(response, reply, sizeof reply)) {
            __builtin_trap();
        }
    }
    if (perReport >= 4) {
        const uint8_t message[4] = {0x02, 0x00, 0x42, 0x99};
        std::fill(report.begin(), report.end(), 0);
        report[0] = MARK_DATA_FIRST;
        std::memcpy(report.data() + 1, message, sizeof message);
        g_dataArrived = perReport;
        reader.HandleReport(report.data());
        if (g_lastDataCode != 0x42 || g_lastData != std::vector<uint8_t>{0x99, 0x00}) {
            __builtin_trap();
        }
    }

    FUZZ_UNPOISON(request, engine->m_requestBuffer.size());
    FUZZ_UNPOISON(response, responseSize);
    engine->~ProtocolEngine();
    return 0;
}
