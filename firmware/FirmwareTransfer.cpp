#include "firmware/FirmwareTransfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/Crc16.h"
#include "firmware/FirmFile.h"
#include "protocol/MessageLayout.h"
#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"

namespace orvane {

namespace {

// Offset and CRC in front of a block's bytes.
constexpr uint32_t BLOCK_PREFIX_SIZE = 6;
// A block's answer carries one data byte, which only the last block's must be 0.
constexpr uint16_t BLOCK_ANSWER_LENGTH = 1;
constexpr uint32_t ANSWER_DATA_OFFSET = MSG_HEADER_SIZE;

// The engine clears this much of its request buffer before a begin request.
constexpr size_t REQUEST_CLEAR_SIZE = 64;

constexpr int32_t PROGRESS_BLOCKS_SPAN = PROGRESS_WRITE_LAST - PROGRESS_WRITE_FIRST;

static_assert(SIAM_MAX_STEPS == PARAM_SIAM_STEP_SLOTS);

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every value reported to the caller passes here: each rises above the last, so none
// repeats.
class Progress {
public:
    Progress(ProgressCallback callback, intptr_t user) : m_callback(callback), m_user(user) {}

    void Begun() { Report(PROGRESS_WRITE_FIRST); }
    void BlocksSent(uint32_t sent, uint32_t total) {
        const uint64_t share = static_cast<uint64_t>(sent) * PROGRESS_BLOCKS_SPAN / total;
        Report(static_cast<int32_t>(
            std::min<uint64_t>(PROGRESS_WRITE_FIRST + share, PROGRESS_WRITE_LAST)));
    }
    void Done() { Report(PROGRESS_COMPONENT_DONE); }

private:
    void Report(int32_t value) {
        if (m_callback == nullptr || value <= m_last) return;
        m_callback(value, m_user);
        m_last = value;
    }

    ProgressCallback m_callback;
    intptr_t m_user;
    int32_t m_last = 0;
};

// What one attempt of a request came to: ATTEMPT_DONE, ATTEMPT_FAILED (try again), or
// a negative result that ends the transfer at once.
constexpr int32_t ATTEMPT_DONE = 0;
constexpr int32_t ATTEMPT_FAILED = 1;

template <typename Attempt>
int32_t Retry(int attempts, int32_t exhausted, Attempt&& attempt) {
    for (int i = 0; i < attempts; ++i) {
        const int32_t outcome = attempt();
        if (outcome != ATTEMPT_FAILED) return outcome;
    }
    return exhausted;
}

// Writes a set request's header into the request buffer; the data goes behind it.
uint8_t* BuildRequest(ProtocolEngine& engine, uint16_t code, uint8_t value, uint32_t dataLength) {
    uint8_t* request = engine.m_requestBuffer.data();
    request[MSG_OFFSET_TYPE] = MSG_SET;
    WriteLe16(request + MSG_OFFSET_CODE, code);
    request[MSG_OFFSET_VALUE] = value;
    request[MSG_OFFSET_TARGET] = 0;
    request[MSG_OFFSET_TARGET + 1] = 0;
    WriteLe16(request + MSG_OFFSET_LENGTH, static_cast<uint16_t>(dataLength));
    return request + MSG_HEADER_SIZE;
}

// Runs the request in the buffer. It counts only when the transaction succeeded and the
// answer is an acknowledgement of the same code with the expected data length; a failed
// transaction is just a failed attempt.
bool Exchange(ProtocolEngine& engine, uint16_t code, uint32_t dataLength, int32_t timeoutMs,
              uint16_t answerLength) {
    if (TransactRequest(engine, MSG_HEADER_SIZE + dataLength, timeoutMs) != ERR_OK) return false;
    const uint8_t* answer = engine.m_responseBuffer.data();
    return answer[MSG_OFFSET_TYPE] == MSG_ACK && ReadLe16(answer + MSG_OFFSET_CODE) == code &&
           ReadLe16(answer + MSG_OFFSET_LENGTH) == answerLength;
}

bool Stopped(const ProtocolEngine& engine) { return engine.m_stop.load() != 0; }

// The begin request's code and data; the data differs between the two commands.
struct Begin {
    uint16_t code;
    std::array<uint8_t, 7> data;
    uint32_t dataLength;
};

// The part both commands share: the begin request, progress 21, the blocks with their
// progress, and the last block's answer byte.
int32_t SendBeginAndBlocks(ProtocolEngine& engine, const Begin& begin, uint16_t blockCode,
                           const uint8_t* bytes, uint32_t length, Progress& progress) {
    int32_t result = Retry(FIRM_BEGIN_ATTEMPTS, ERR_TRANSFER_FAILED, [&] {
        if (Stopped(engine)) return ERR_STOPPED;
        std::memset(engine.m_requestBuffer.data(), 0, REQUEST_CLEAR_SIZE);
        uint8_t* data = BuildRequest(engine, begin.code, 0, begin.dataLength);
        std::memcpy(data, begin.data.data(), begin.dataLength);
        return Exchange(engine, begin.code, begin.dataLength, FIRM_REQUEST_TIMEOUT_MS, 0)
                   ? ATTEMPT_DONE
                   : ATTEMPT_FAILED;
    });
    if (result != ERR_OK) return result;
    progress.Begun();

    for (uint32_t offset = 0; offset < length;) {
        const uint32_t n = std::min(FIRM_BLOCK_SIZE, length - offset);
        // Every attempt sends the same block with the same offset.
        uint8_t* data = BuildRequest(engine, blockCode, 0, BLOCK_PREFIX_SIZE + n);
        PutLe32(data, offset);
        WriteLe16(data + 4, Crc16(bytes + offset, n));
        std::memcpy(data + BLOCK_PREFIX_SIZE, bytes + offset, n);
        result = Retry(FIRM_BLOCK_ATTEMPTS, ERR_TRANSFER_FAILED, [&] {
            if (Stopped(engine)) return ERR_STOPPED;
            return Exchange(engine, blockCode, BLOCK_PREFIX_SIZE + n, FIRM_REQUEST_TIMEOUT_MS,
                            BLOCK_ANSWER_LENGTH)
                       ? ATTEMPT_DONE
                       : ATTEMPT_FAILED;
        });
        if (result != ERR_OK) return result;
        offset += n;
        progress.BlocksSent(offset, length);
    }

    // The device takes the data only if it answers the last block with 0.
    if (length > 0 && engine.m_responseBuffer[ANSWER_DATA_OFFSET] != 0) return ERR_TRANSFER_FAILED;
    return ERR_OK;
}

// crc is the whole component's, as the check that recognised it worked it out.
int32_t SendComponentBlocks(ProtocolEngine& engine, const uint8_t* component, uint32_t length,
                            uint16_t crc, int kind, Progress& progress) {
    const std::optional<FirmKindTransfer> values = FirmKindTransferFor(kind);
    if (!values) return ERR_BAD_IMAGE;

    Begin begin{FW_CODE_BEGIN, {}, 7};
    begin.data[0] = values->deviceKindCode;
    PutLe32(&begin.data[1], length);
    WriteLe16(&begin.data[5], crc);
    const int32_t result =
        SendBeginAndBlocks(engine, begin, FW_CODE_BLOCK, component, length, progress);
    if (result != ERR_OK) return result;

    return Retry(FIRM_FINISH_ATTEMPTS, ERR_FINISH_FAILED, [&] {
        // Checked before as well as after: a finish sent to a stopped engine would wait
        // minutes for an answer nobody reads.
        if (Stopped(engine)) return ERR_STOPPED;
        BuildRequest(engine, FW_CODE_FINISH, 0, 0);
        const bool counts = Exchange(engine, FW_CODE_FINISH, 0, values->finishTimeout, 0);
        if (Stopped(engine)) return ERR_STOPPED;
        return counts ? ATTEMPT_DONE : ATTEMPT_FAILED;
    });
}

// The completion notice of a step, which follows its acknowledgement.
int32_t AwaitStepNotice(ProtocolEngine& engine) {
    const int32_t waited = engine.AwaitNotice(SIAM_STEP_TIMEOUT_MS);
    if (waited != ERR_OK) return waited;
    const uint8_t* notice = engine.m_responseBuffer.data();
    return notice[0] == MSG_NOTICE && notice[1] == 0 ? ERR_OK : ERR_FINISH_FAILED;
}

// crc is the whole payload's, as the image's parse worked it out.
int32_t SendSiamBlocks(ProtocolEngine& engine, const uint8_t* payload, uint32_t length,
                       uint16_t crc, const uint8_t* steps, int32_t stepCount, Progress& progress) {
    Begin begin{SIAM_CODE_BEGIN, {}, 6};
    PutLe32(&begin.data[0], length);
    WriteLe16(&begin.data[4], crc);
    int32_t result = SendBeginAndBlocks(engine, begin, SIAM_CODE_BLOCK, payload, length, progress);

    for (int32_t i = 0; result == ERR_OK && i < stepCount; ++i) {
        result = Retry(SIAM_STEP_ATTEMPTS, ERR_FINISH_FAILED, [&] {
            if (Stopped(engine)) return ERR_STOPPED;
            engine.ExpectNotice();  // it may come before AwaitStepNotice starts waiting
            BuildRequest(engine, SIAM_CODE_STEP, steps[i], 0);
            const bool counts = Exchange(engine, SIAM_CODE_STEP, 0, SIAM_STEP_TIMEOUT_MS, 0);
            if (Stopped(engine)) return ERR_STOPPED;
            return counts ? ATTEMPT_DONE : ATTEMPT_FAILED;
        });
        if (result == ERR_OK) result = AwaitStepNotice(engine);
    }
    return result;
}

// Marks the engine as carrying a transfer for as long as it lives, so that losing the
// device meanwhile raises no read-failure notification.
class TransferActive {
public:
    explicit TransferActive(ProtocolEngine& engine) : m_engine(engine) {
        m_engine.m_transferActive.store(1);
    }
    ~TransferActive() { m_engine.m_transferActive.store(0); }
    TransferActive(const TransferActive&) = delete;
    TransferActive& operator=(const TransferActive&) = delete;

private:
    ProtocolEngine& m_engine;
};

}  // namespace

std::optional<FirmKindTransfer> FirmKindTransferFor(int kind) {
    switch (kind) {
        case FIRM_KIND_TIPA:
            return FirmKindTransfer{0, 39240};
        case FIRM_KIND_UAMC:
            return FirmKindTransfer{3, 391500};
        case FIRM_KIND_FWUP:
            return FirmKindTransfer{2, 78480};
        case FIRM_KIND_FQI:
            return FirmKindTransfer{4, 235340};
        case FIRM_KIND_AGPF:
            return FirmKindTransfer{1, 39240};
        default:
            return std::nullopt;
    }
}

int32_t WriteFirmwareComponent(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;
    const auto* component = params->GetPointer<const uint8_t*>(PARAM_COMPONENT_DATA);
    const uint32_t length = params->GetU32(PARAM_COMPONENT_LENGTH);
    Progress progress(params->GetPointer<ProgressCallback>(PARAM_COMPONENT_PROGRESS),
                      params->GetIntPtr(PARAM_COMPONENT_USER));

    // The check only reads the bytes; of the copy it keeps only the CRC is used, which
    // spares the begin request another pass over the whole component.
    CFirmFile file;
    const int parsed = file.ParseComponent(component, length);
    if (parsed == -7) return ERR_IMAGE_CHECK;
    if (parsed != 0) return ERR_BAD_IMAGE;
    uint16_t crc = 0;
    file.GetData(nullptr, &crc);

    TransferActive active(*engine);
    const int32_t result =
        SendComponentBlocks(*engine, component, length, crc, file.GetKind(), progress);
    if (result == ERR_OK) progress.Done();
    return result;
}

int32_t WriteSiamImage(ProtocolEngine* engine, CommandParams* params) {
    if (params == nullptr) return ERR_NO_PARAMS;
    if (engine == nullptr) return ERR_NO_ENGINE;
    const int32_t stepCount = params->GetI32(PARAM_SIAM_STEP_COUNT);
    // More steps than the record holds cannot be meant; nothing is sent.
    if (stepCount > SIAM_MAX_STEPS) return ERR_NO_PARAMS;
    std::array<uint8_t, SIAM_MAX_STEPS> steps{};
    params->CopyOut(PARAM_SIAM_STEPS, steps.data(), PARAM_SIAM_STEP_SLOTS);
    Progress progress(params->GetPointer<ProgressCallback>(PARAM_SIAM_PROGRESS),
                      params->GetIntPtr(PARAM_SIAM_USER));

    CFirmFile file;
    if (file.ParseSiamImage(params->GetPointer<const uint8_t*>(PARAM_SIAM_IMAGE),
                            params->GetU32(PARAM_SIAM_LENGTH)) != 0 ||
        file.GetKind() != FIRM_KIND_SIAM) {
        return ERR_BAD_IMAGE;
    }
    uint32_t length = 0;
    uint16_t crc = 0;
    const uint8_t* payload = file.GetData(&length, &crc);
    // An image without payload has nothing to write.
    if (length == 0) return ERR_BAD_IMAGE;

    TransferActive active(*engine);
    const int32_t result =
        SendSiamBlocks(*engine, payload, length, crc, steps.data(), stepCount, progress);
    if (result == ERR_OK) progress.Done();
    return result;
}

}  // namespace orvane
