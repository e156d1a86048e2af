#include "protocol/ProtocolEngine.h"

#include <algorithm>
#include <cstring>

#include "platform/ThreadLatency.h"
#include "platform/ThreadLaunch.h"
#include "protocol/MessageLayout.h"
#include "protocol/ResponseReader.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"

namespace orvane {

ProtocolEngine::ProtocolEngine() = default;

ProtocolEngine::~ProtocolEngine() {
    // Never free an engine whose reader still runs.
    if (m_readerThread.joinable()) Shutdown();
}

bool ProtocolEngine::StartReader() {
    if (m_readerThread.joinable()) return false;
    return LaunchThread(m_readerThread, READER_THREAD_NAME, [this] { ReaderThreadMain(this); });
}

int32_t ProtocolEngine::Transact(const uint8_t* request, uint32_t length, int32_t timeoutMs) {
    {
        std::lock_guard lock(m_answerLock);
        m_answerWanted = true;
        m_answerDelivered = false;
        m_responseEvent.Reset();
    }
    auto giveUp = [this](int32_t result) {
        std::lock_guard lock(m_answerLock);
        m_answerWanted = false;
        return result;
    };

    const uint32_t payload =
        static_cast<uint32_t>(std::clamp<int32_t>(m_outputPayloadLength, 2, MAX_REPORT_PAYLOAD));
    const uint32_t perReport = payload - 1;
    if (length == 0) return giveUp(ERR_EMPTY_REQUEST);
    // Stopped before it began: nobody reads the answer, so nothing goes out. The stop
    // flag is read after the reset above, so a stop from now on still ends the wait.
    if (m_stop.load() != 0) return giveUp(ERR_TIMEOUT);

    const uint32_t reports = (length + perReport - 1) / perReport;
    for (uint32_t i = 0; i < reports; ++i) {
        // Stopped under way: not one more report. The device drops the partial request
        // when the next one begins. A device that has left fails as its write would have,
        // whichever of the reader and this thread noticed first.
        if (i > 0 && m_stop.load() != 0) {
            return giveUp(m_hid.DeviceGone() ? ERR_TIMEOUT : ERR_STOPPED);
        }
        const uint32_t offset = i * perReport;
        const uint32_t count = std::min(perReport, length - offset);
        uint8_t marker = MARK_REQUEST_MIDDLE;
        if (i == 0) {
            marker = MARK_REQUEST_FIRST;
        } else if (i + 1 == reports) {
            marker = MARK_REQUEST_LAST;
        }
        m_reportBuffer[0] = marker;
        std::memcpy(&m_reportBuffer[1], request + offset, count);
        std::memset(&m_reportBuffer[1 + count], 0, perReport - count);
        if (m_hid.WriteReport(m_reportBuffer.data(), REPORT_WRITE_TIMEOUT_MS) != 1) {
            // A device that has left is lost for good, whether or not the reader has
            // noticed yet: the next attempt of a transfer finds the engine stopped.
            if (m_hid.DeviceGone()) m_stop.store(1);
            return giveUp(ERR_TIMEOUT);
        }
        if (i == 0) ++m_requestsSent;
    }

    const int32_t result = WaitForDelivery(timeoutMs);
    if (result != ERR_OK) return result;
    const uint8_t status = m_responseBuffer[MSG_OFFSET_STATUS];
    return (status == 0 || status == 0xFE) ? ERR_OK : ERR_DEVICE_STATUS;
}

int32_t ProtocolEngine::WaitForDelivery(int32_t timeoutMs) {
    const bool signalled = m_responseEvent.Wait(AnswerTimeout(timeoutMs));
    std::lock_guard lock(m_answerLock);
    m_answerWanted = false;
    if (!signalled) return ERR_TIMEOUT;
    // An answer that arrived before the device left still counts: the mode switch is
    // acknowledged just before the device drops off the bus.
    return m_answerDelivered ? ERR_OK : ERR_STOPPED;
}

void ProtocolEngine::ExpectNotice() {
    std::lock_guard lock(m_answerLock);
    m_noticeExpected = true;
    m_noticeKept = false;
}

int32_t ProtocolEngine::AwaitNotice(int32_t timeoutMs) {
    {
        std::lock_guard lock(m_answerLock);
        m_noticeExpected = false;
        if (m_noticeKept) {
            m_noticeKept = false;
            std::memcpy(m_responseBuffer.data(), m_keptNotice.data(), m_keptNotice.size());
            return ERR_OK;
        }
        m_answerWanted = true;
        m_answerDelivered = false;
        m_responseEvent.Reset();
        if (m_stop.load() != 0) {
            m_answerWanted = false;
            return ERR_STOPPED;
        }
    }
    return WaitForDelivery(timeoutMs);
}

void ProtocolEngine::ExpectAnswerForTesting() {
    std::lock_guard lock(m_answerLock);
    m_answerWanted = true;
    m_answerDelivered = false;
    m_responseEvent.Reset();
}

int32_t ProtocolEngine::Shutdown() {
    if (m_readerThread.joinable()) {
        m_stop.store(1);
        m_hid.AbortRead();
        m_readerThread.join();
    }
    m_hid.CloseDevice();
    m_notifyCallback.store(nullptr);
    m_dataCallback.store(nullptr);
    return 0;
}

void ProtocolEngine::DeliverAnswer(const uint8_t* message, size_t length) {
    std::lock_guard lock(m_answerLock);
    if (!m_answerWanted) return;
    std::memcpy(m_responseBuffer.data(), message, length);
    // An answer ended early by its last report leaves bytes of an earlier one behind
    // what arrived: the caller reads zeros there instead.
    const size_t announced =
        std::min<size_t>(m_responseBuffer.size(),
                         MSG_HEADER_SIZE + ReadLe16(m_responseBuffer.data() + MSG_OFFSET_LENGTH));
    if (announced > length) std::memset(m_responseBuffer.data() + length, 0, announced - length);
    m_answerWanted = false;
    m_answerDelivered = true;
    m_responseEvent.Set();
}

void ProtocolEngine::DeliverNotice(const uint8_t* message, size_t length) {
    {
        std::lock_guard lock(m_answerLock);
        // Between the answer it follows and the wait for it: keep it for AwaitNotice.
        if (!m_answerWanted && m_noticeExpected) {
            std::memcpy(m_keptNotice.data(), message, std::min(length, m_keptNotice.size()));
            m_noticeKept = true;
            return;
        }
    }
    DeliverAnswer(message, length);
}

void ProtocolEngine::Stop() {
    // The flag first, so that a transaction woken by the event always sees it.
    m_stop.store(1);
    std::lock_guard lock(m_answerLock);
    m_responseEvent.Set();
}

void ReaderThreadMain(ProtocolEngine* engine) {
    ProtocolEngine& e = *engine;
    PreferPromptWakeUps();
    ResponseReader reader(e);
    uint8_t report[MAX_REPORT_PAYLOAD] = {};
    while (e.m_stop.load() == 0) {
        if (e.m_hid.ReadReport(report, WAIT_FOREVER) != 1) {
            if (e.m_stop.load() == 0 && e.m_transferActive.load() == 0) {
                if (NotifyCallback callback = e.m_notifyCallback.load()) {
                    callback(NOTIFY_READ_FAILED, 0);
                }
            }
            break;
        }
        reader.HandleReport(report);
    }
    e.Stop();
}

}  // namespace orvane
