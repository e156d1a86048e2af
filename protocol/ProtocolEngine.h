#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hid/CHidDevice.h"
#include "platform/Event.h"
#include "protocol/MessageLayout.h"

namespace orvane {

// Report markers, byte 0 of every report payload.
constexpr uint8_t MARK_REQUEST_FIRST = 0x80;
constexpr uint8_t MARK_REQUEST_MIDDLE = 0x81;
constexpr uint8_t MARK_REQUEST_LAST = 0x82;
constexpr uint8_t MARK_RESPONSE_FIRST = 0x83;
constexpr uint8_t MARK_RESPONSE_MIDDLE = 0x84;
constexpr uint8_t MARK_RESPONSE_LAST = 0x85;
constexpr uint8_t MARK_NOTICE = 0x90;  // 0x90 to 0x9F
constexpr uint8_t MARK_DATA_FIRST = 0xA0;
constexpr uint8_t MARK_DATA_MIDDLE = 0xA1;
constexpr uint8_t MARK_DATA_LAST = 0xA2;

constexpr int32_t NOTIFY_READ_FAILED = 255;
// The name by which tests can refuse the reader thread's start.
constexpr const char* READER_THREAD_NAME = "ProtocolEngineReader";
constexpr int32_t REPORT_WRITE_TIMEOUT_MS = 500;

constexpr size_t NOTICE_BUFFER_SIZE = REPORT_PAYLOAD_BYTES;
constexpr size_t STREAM_BUFFER_SIZE = 131070;
constexpr size_t REQUEST_BUFFER_SIZE = 131070;
constexpr size_t RESPONSE_BUFFER_SIZE = 131072;

using NotifyCallback = void (*)(int32_t kind, int32_t value);
using DataCallback = void (*)(int32_t code, const uint8_t* data, int32_t length);

// One open device's protocol connection. Large (about 512 KiB): always on the heap.
class ProtocolEngine {
public:
    ProtocolEngine();
    ~ProtocolEngine();
    ProtocolEngine(const ProtocolEngine&) = delete;
    ProtocolEngine& operator=(const ProtocolEngine&) = delete;

    // Sends a request of length bytes and waits up to timeoutMs for its answer,
    // which is then in m_responseBuffer (results 0 and -13).
    int32_t Transact(const uint8_t* request, uint32_t length, int32_t timeoutMs);
    // A completion notice (type 4) that follows an answer: call ExpectNotice before the
    // Transact whose answer it follows, then AwaitNotice. A notice that arrives between
    // the answer and the wait is kept, not lost. AwaitNotice gives 0 with the notice in
    // m_responseBuffer, ERR_TIMEOUT or ERR_STOPPED.
    void ExpectNotice();
    int32_t AwaitNotice(int32_t timeoutMs);
    // Waits for an answer as Transact does once its request is out, but neither sends
    // nor blocks: reports then fed to a ResponseReader by hand deliver their answer,
    // and m_responseEvent is set once one has come.
    void ExpectAnswerForTesting();

    // Stops the engine, from any thread: no report is written from now on, and a
    // transaction or notice wait under way returns ERR_STOPPED at once. For good.
    void Stop();
    // Stops the reader and releases the device. Nothing follows it but freeing the engine.
    int32_t Shutdown();
    // Starts the reader thread on the open m_hid.
    bool StartReader();
    // Requests whose first report was written: what reached the device. The commanding
    // thread's, read and written under m_engineLock.
    uint64_t RequestsSent() const { return m_requestsSent; }

    std::recursive_mutex m_engineLock;
    CHidDevice m_hid;
    std::atomic<int32_t> m_stop{0};
    Event m_responseEvent;
    std::atomic<int32_t> m_transferActive{0};
    int32_t m_inputPayloadLength = REPORT_PAYLOAD_BYTES;
    int32_t m_outputPayloadLength = REPORT_PAYLOAD_BYTES;
    std::array<uint8_t, STREAM_BUFFER_SIZE> m_streamBuffer{};
    std::array<uint8_t, REQUEST_BUFFER_SIZE> m_requestBuffer{};
    // Written by the reader only while a transaction waits, once per wait, so a
    // handler reads it safely until its next Transact.
    std::array<uint8_t, RESPONSE_BUFFER_SIZE> m_responseBuffer{};
    std::atomic<NotifyCallback> m_notifyCallback{nullptr};
    std::atomic<DataCallback> m_dataCallback{nullptr};

private:
    friend void ReaderThreadMain(ProtocolEngine* engine);
    friend class ResponseReader;
    // Hands a complete answer (or type-4 notice) to the waiting transaction;
    // dropped when none waits.
    void DeliverAnswer(const uint8_t* message, size_t length);
    void DeliverNotice(const uint8_t* message, size_t length);
    int32_t WaitForDelivery(int32_t timeoutMs);

    std::thread m_readerThread;
    // The reader's copy of the last notification report.
    std::array<uint8_t, NOTICE_BUFFER_SIZE> m_noticeBuffer{};
    std::mutex m_answerLock;
    bool m_answerWanted = false;                             // guarded by m_answerLock
    bool m_answerDelivered = false;                          // guarded by m_answerLock
    bool m_noticeExpected = false;                           // guarded by m_answerLock
    bool m_noticeKept = false;                               // guarded by m_answerLock
    std::array<uint8_t, NOTICE_BUFFER_SIZE> m_keptNotice{};  // guarded by m_answerLock
    // The reader assembles answers here, never in m_responseBuffer directly.
    std::array<uint8_t, RESPONSE_BUFFER_SIZE> m_assemblyBuffer{};
    // One report under construction; only one command runs per engine at a time.
    std::array<uint8_t, MAX_REPORT_PAYLOAD> m_reportBuffer{};
    uint64_t m_requestsSent = 0;
};

// The reader thread's body: reads every input report until a read fails.
void ReaderThreadMain(ProtocolEngine* engine);

}  // namespace orvane
