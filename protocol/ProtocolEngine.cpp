#include "protocol/ProtocolEngine.h"

#include <algorithm>
#include <cstring>

#include "platform/ThreadLaunch.h"
#include "protocol/MessageLayout.h"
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
    return LaunchThread(m_readerThread, [this] { ReaderThreadMain(this); });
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

    const uint32_t reports = (length + perReport - 1) / perReport;
    for (uint32_t i = 0; i < reports; ++i) {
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

void ProtocolEngine::EndReader() {
    // The flag first, so that a transaction woken by the end always sees it.
    m_stop.store(1);
    std::lock_guard lock(m_answerLock);
    m_responseEvent.Set();
}

namespace {

// Reassembles one multi-report message (answer or data) into a buffer.
struct Reassembly {
    uint8_t* buffer;
    size_t offset = 0;
    bool inProgress = false;

    void Start(const uint8_t* bytes, size_t perReport) {
        std::memcpy(buffer, bytes, perReport);
        offset = perReport;
    }
    // Appends a middle or last report; false when the message grew past the limit
    // and was dropped.
    bool Append(const uint8_t* bytes, size_t perReport, size_t limit) {
        std::memcpy(buffer + offset, bytes, perReport);
        offset += perReport;
        if (offset > limit) {
            inProgress = false;
            offset = 0;
            return false;
        }
        return true;
    }
};

}  // namespace

void ReaderThreadMain(ProtocolEngine* engine) {
    ProtocolEngine& e = *engine;
    const size_t payload =
        static_cast<size_t>(std::clamp<int32_t>(e.m_inputPayloadLength, 2, MAX_REPORT_PAYLOAD));
    const size_t perReport = payload - 1;
    const size_t limit = 65536 + perReport - (65536 % perReport);

    uint8_t report[MAX_REPORT_PAYLOAD] = {};
    const uint8_t* message = report + 1;
    Reassembly answer{e.m_assemblyBuffer.data()};
    Reassembly data{e.m_streamBuffer.data()};

    auto deliverData = [&] {
        uint8_t* stream = e.m_streamBuffer.data();
        const uint16_t length = ReadLe16(stream);
        stream[2 + length] = 0;
        if (DataCallback callback = e.m_dataCallback.load()) {
            callback(stream[2], stream + 3, length);
        }
    };

    while (e.m_stop.load() == 0) {
        if (e.m_hid.ReadReport(report, WAIT_FOREVER) != 1) {
            if (e.m_stop.load() == 0 && e.m_transferActive.load() == 0) {
                if (NotifyCallback callback = e.m_notifyCallback.load()) {
                    callback(NOTIFY_READ_FAILED, 0);
                }
            }
            break;
        }
        const uint8_t marker = report[0];
        if (marker == MARK_RESPONSE_FIRST) {
            answer.Start(message, perReport);
            if (ReadLe16(e.m_assemblyBuffer.data() + MSG_OFFSET_LENGTH) <= 55) {
                answer.inProgress = false;
                e.DeliverAnswer(e.m_assemblyBuffer.data(), answer.offset);
            } else {
                answer.inProgress = true;
            }
        } else if (marker == MARK_RESPONSE_MIDDLE) {
            if (answer.inProgress) answer.Append(message, perReport, limit);
        } else if (marker == MARK_RESPONSE_LAST) {
            if (answer.inProgress && answer.Append(message, perReport, limit)) {
                answer.inProgress = false;
                e.DeliverAnswer(e.m_assemblyBuffer.data(), answer.offset);
            }
        } else if ((marker & 0xF0) == MARK_NOTICE) {
            if (message[0] == MSG_NOTICE) {
                e.DeliverNotice(message, perReport);
                continue;
            }
            std::memcpy(e.m_noticeBuffer.data(), message, std::min(perReport, NOTICE_BUFFER_SIZE));
            const int32_t kind = message[0];
            int32_t value = 0;
            if (kind == 1 || kind == 2 || kind == 5 || kind == 7) {
                value = message[1];
            } else if (kind == 3) {
                value = message[1] * 256 + message[2];
            } else {
                continue;
            }
            if (NotifyCallback callback = e.m_notifyCallback.load()) callback(kind, value);
        } else if (marker == MARK_DATA_FIRST) {
            data.Start(message, perReport);
            if (ReadLe16(e.m_streamBuffer.data()) <= 61) {
                data.inProgress = false;
                deliverData();
            } else {
                data.inProgress = true;
            }
        } else if (marker == MARK_DATA_MIDDLE) {
            if (data.inProgress) data.Append(message, perReport, limit);
        } else if (marker == MARK_DATA_LAST) {
            if (data.inProgress && data.Append(message, perReport, limit)) {
                data.inProgress = false;
                deliverData();
            }
        }
    }
    e.EndReader();
}

}  // namespace orvane
