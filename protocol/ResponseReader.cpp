#include "protocol/ResponseReader.h"

#include <algorithm>
#include <cstring>

#include "protocol/MessageLayout.h"
#include "protocol/ProtocolEngine.h"

namespace orvane {

namespace {

// A data message: its length (LE16), then that many bytes, the code first.
constexpr size_t DATA_HEADER_SIZE = 2;

// The longest answer and data message that one report completes. Fixed numbers, made for
// 64-byte reports; whatever a shorter first report did not bring reads as zeros.
constexpr uint16_t ANSWER_IN_ONE_REPORT = 55;
constexpr uint16_t DATA_IN_ONE_REPORT = 61;

// The marker takes one byte of each report's payload.
size_t MessageBytesPerReport(int32_t payloadLength) {
    return static_cast<size_t>(std::clamp<int32_t>(payloadLength, 2, MAX_REPORT_PAYLOAD)) - 1;
}

}  // namespace

void ResponseReader::Start(Reassembly& message, const uint8_t* bytes) const {
    std::memcpy(message.buffer, bytes, m_perReport);
    message.offset = m_perReport;
}

bool ResponseReader::Append(Reassembly& message, const uint8_t* bytes) const {
    std::memcpy(message.buffer + message.offset, bytes, m_perReport);
    message.offset += m_perReport;
    if (message.offset > m_limit) {
        message.inProgress = false;
        message.offset = 0;
        return false;
    }
    return true;
}

ResponseReader::ResponseReader(ProtocolEngine& engine)
    : m_engine(engine),
      m_perReport(MessageBytesPerReport(engine.m_inputPayloadLength)),
      m_limit(65536 + m_perReport - (65536 % m_perReport)),
      m_answer{engine.m_assemblyBuffer.data()},
      m_data{engine.m_streamBuffer.data()} {}

void ResponseReader::HandleReport(const uint8_t* report) {
    ProtocolEngine& e = m_engine;
    const uint8_t marker = report[0];
    const uint8_t* message = report + 1;
    if (marker == MARK_RESPONSE_FIRST) {
        Start(m_answer, message);
        if (ReadLe16(m_answer.buffer + MSG_OFFSET_LENGTH) <= ANSWER_IN_ONE_REPORT) {
            m_answer.inProgress = false;
            e.DeliverAnswer(e.m_assemblyBuffer.data(), m_answer.offset);
        } else {
            m_answer.inProgress = true;
        }
    } else if (marker == MARK_RESPONSE_MIDDLE) {
        if (m_answer.inProgress) Append(m_answer, message);
    } else if (marker == MARK_RESPONSE_LAST) {
        if (m_answer.inProgress && Append(m_answer, message)) {
            m_answer.inProgress = false;
            e.DeliverAnswer(e.m_assemblyBuffer.data(), m_answer.offset);
        }
    } else if ((marker & 0xF0) == MARK_NOTICE) {
        HandleNotice(message);
    } else if (marker == MARK_DATA_FIRST) {
        Start(m_data, message);
        if (ReadLe16(m_data.buffer) <= DATA_IN_ONE_REPORT) {
            m_data.inProgress = false;
            DeliverData();
        } else {
            m_data.inProgress = true;
        }
    } else if (marker == MARK_DATA_MIDDLE) {
        if (m_data.inProgress) Append(m_data, message);
    } else if (marker == MARK_DATA_LAST) {
        if (m_data.inProgress && Append(m_data, message)) {
            m_data.inProgress = false;
            DeliverData();
        }
    }
}

void ResponseReader::HandleNotice(const uint8_t* message) {
    ProtocolEngine& e = m_engine;
    if (message[0] == MSG_NOTICE) {
        e.DeliverNotice(message, m_perReport);
        return;
    }
    std::memcpy(e.m_noticeBuffer.data(), message, std::min(m_perReport, NOTICE_BUFFER_SIZE));
    const int32_t kind = message[0];
    size_t valueBytes = 0;
    if (kind == 1 || kind == 2 || kind == 5 || kind == 7) {
        valueBytes = 1;
    } else if (kind == 3) {
        valueBytes = 2;
    } else {
        return;
    }
    // A value that does not fit in the report is not there to read.
    if (1 + valueBytes > m_perReport) return;
    const int32_t value = valueBytes == 1 ? message[1] : message[1] * 256 + message[2];
    if (NotifyCallback callback = e.m_notifyCallback.load()) callback(kind, value);
}

void ResponseReader::DeliverData() {
    uint8_t* stream = m_data.buffer;
    const uint16_t length = ReadLe16(stream);
    const size_t end = DATA_HEADER_SIZE + length;
    // A message ended early by its last report: what it announced but did not bring reads
    // as zeros, never as bytes of an earlier message.
    if (m_data.offset < end) std::memset(stream + m_data.offset, 0, end - m_data.offset);
    stream[end] = 0;
    if (DataCallback callback = m_engine.m_dataCallback.load()) {
        callback(stream[DATA_HEADER_SIZE], stream + DATA_HEADER_SIZE + 1, length);
    }
}

}  // namespace orvane
