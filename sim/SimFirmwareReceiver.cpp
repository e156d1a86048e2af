/*
 * Takes in simulated firmware through two kinds of transfer that share one session: a component,
 * closed by a finish, and a SIAM payload, on which steps are then run. Handle checks the header,
 * passes the request to Begin, Block, Finish or Step, and turns the text that comes back into a
 * status: null means taken, REFUSED a fault asked for, other text a rejection. A begin must come
 * first, then the blocks in order, then the finish or the steps. One mutex guards the session, the
 * results and the fault counters, so a test can set and read them from another thread.
 */
#include "sim/SimFirmwareReceiver.h"

#include <array>
#include <cstring>

#include "sim/SimWire.h"

namespace orvane {

using namespace sim;

namespace {

constexpr uint16_t CODE_BEGIN = 0x0900;
constexpr uint16_t CODE_BLOCK = 0x0901;
constexpr uint16_t CODE_FINISH = 0x0903;
constexpr uint16_t CODE_SIAM_BEGIN = 0x0D08;
constexpr uint16_t CODE_SIAM_BLOCK = 0x0D09;
constexpr uint16_t CODE_SIAM_STEP = 0x0D0B;

constexpr uint32_t BLOCK_BYTES = 4096;
constexpr uint32_t BLOCK_PREFIX = 6;  // offset, CRC

// The largest component the device takes per kind code, and the largest SIAM payload.
constexpr std::array<uint32_t, 5> KIND_LIMITS = {0x80000, 0x80000, 0x80000, 0x500000, 0x300000};
constexpr uint32_t SIAM_LIMIT = 0x100000;

// Each byte is widened before its shift, since a promoted p[3] shifted by 24 would be signed
// arithmetic reaching the sign bit. The bytes 00 10 00 00 give 0x1000, which is 4096.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The device's own CRC-16/GENIBUS (polynomial 0x1021, MSB first, preset 0xFFFF, result
// complemented), table-driven.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is what eight shifts make of byte i placed in the register's high half. For i =
        // 1, seven shifts bring 0x0100 to 0x8000, and the eighth pushes that bit out and leaves
        // 0x1021.
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
        }
        table[i] = r;
    }
    return table;
}
constexpr std::array<uint16_t, 256> CRC_TABLE = MakeCrcTable();

// Folds each byte into the register's high half and lets the table do its eight shifts at once.
// Block uses it for one block's bytes, and Block, Finish and Step for the whole transfer.
uint16_t Crc(const uint8_t* data, size_t length) {
    uint16_t r = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        r = static_cast<uint16_t>((r << 8) ^ CRC_TABLE[((r >> 8) ^ data[i]) & 0xFF]);
    }
    return static_cast<uint16_t>(r ^ 0xFFFF);
}
// Stops the build when the table or the update step is wrong. Crc is not constexpr, so its loop is
// repeated here; the two must stay the same for the check to say anything about Crc.
static_assert([] {
    // The standard check value over "123456789".
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    uint16_t r = 0xFFFF;
    for (uint8_t b : check) r = static_cast<uint16_t>((r << 8) ^ CRC_TABLE[((r >> 8) ^ b) & 0xFF]);
    return static_cast<uint16_t>(r ^ 0xFFFF) == 0xD64E;
}());

// What a fault gives instead of a reason for rejecting: answered with STATUS_REFUSED
// and not counted as a rejection.
constexpr const char* REFUSED = "refused on request";

// Takes one from a fault counter; true when it had one.
bool TakeOne(uint32_t& counter) {
    // A counter at 0 stays there; decrementing it would wrap round to some four billion refusals.
    if (counter == 0) return false;
    --counter;
    return true;
}

}  // namespace

// Must agree with the switch in Handle: a code added only here would be rejected there as not a
// firmware code.
bool SimFirmwareReceiver::Takes(uint16_t code) {
    switch (code) {
        case CODE_BEGIN:
        case CODE_BLOCK:
        case CODE_FINISH:
        case CODE_SIAM_BEGIN:
        case CODE_SIAM_BLOCK:
        case CODE_SIAM_STEP:
            return true;
        default:
            return false;
    }
}

// Returns true when the link is to send the answer, false when the receiver has already sent its
// own. The link hands in an answer with status 0 and no data, so a taken request leaves it as it
// is, apart from a block's data byte.
bool SimFirmwareReceiver::Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) {
    std::unique_lock lock(m_mutex);
    const char* problem = nullptr;
    // Comes before the header checks, so even a malformed request gets this status outside update
    // mode, and none of them counts as a rejection.
    if (!m_updateMode) {
        answer.status = STATUS_NOT_UPDATE_MODE;
        return true;
    }
    if (request.type != TYPE_SET) {
        problem = "not a set request";
    } else if (request.code != CODE_SIAM_STEP && request.value != 0) {
        problem = "value byte not 0";
    } else if (request.target != 0 || request.reserved != 0) {
        problem = "header bytes 4 and 5 not 0";
    } else {
        switch (request.code) {
            case CODE_BEGIN:
                problem = Begin(request, false);
                break;
            case CODE_SIAM_BEGIN:
                problem = Begin(request, true);
                break;
            case CODE_BLOCK:
                problem = Block(request, false, answer);
                break;
            case CODE_SIAM_BLOCK:
                problem = Block(request, true, answer);
                break;
            case CODE_FINISH:
                problem = Finish(request);
                break;
            case CODE_SIAM_STEP: {
                problem = Step(request);
                if (problem == nullptr) {
                    const Notice notice = NextNotice();
                    // Sending takes the link's own locks and may reach the transport, so the
                    // receiver's mutex is let go first. That is why the notice was chosen above,
                    // while the counters were still guarded.
                    lock.unlock();
                    AcknowledgeStep(link, request, notice);
                    return false;
                }
                break;
            }
            default:
                problem = "not a firmware code";
                break;
        }
    }
    // Compares addresses, not text: a method has to return the REFUSED constant itself to get
    // here.
    if (problem == REFUSED) {
        answer.status = STATUS_REFUSED;
        answer.data.clear();
    } else if (problem != nullptr) {
        ++m_rejections;
        m_lastRejection = problem;
        answer.status = STATUS_REJECTED;
        answer.data.clear();
    }
    return true;
}

const char* SimFirmwareReceiver::Begin(const SimRequest& request, bool siam) {
    const std::span<const uint8_t> d = request.data;
    // Filled in aside and moved into m_session only after the checks, so a rejected begin leaves a
    // running transfer as it was.
    Session next;
    next.siam = siam;
    if (siam) {
        if (d.size() != 6) return "SIAM begin data length not 6";
        next.length = GetLe32(&d[0]);
        next.crc = GetLe16(&d[4]);
        if (next.length == 0 || next.length > SIAM_LIMIT) return "SIAM payload length out of range";
    } else {
        if (d.size() != 7) return "begin data length not 7";
        next.kindCode = d[0];
        next.length = GetLe32(&d[1]);
        next.crc = GetLe16(&d[5]);
        // Has to precede the lookup in KIND_LIMITS, which holds entries for kinds 0 to 4 only.
        if (next.kindCode >= KIND_LIMITS.size()) return "unknown kind code";
        if (next.length == 0 || next.length > KIND_LIMITS[next.kindCode]) {
            return "component length out of range for its kind";
        }
    }
    // A new begin always starts over: the host may have lost the previous answer.
    next.active = true;
    m_writingBegun = true;
    next.bytes.assign(next.length, 0);
    m_session = std::move(next);
    // Results of an earlier SIAM transfer go as soon as a new one begins, whereas a component in
    // m_written stays until a finish of the same kind replaces it.
    if (siam) {
        m_siam.clear();
        m_steps.clear();
    }
    return nullptr;
}

const char* SimFirmwareReceiver::Block(const SimRequest& request, bool siam, SimAnswer& answer) {
    Session& s = m_session;
    const std::span<const uint8_t> d = request.data;
    if (!s.active || s.siam != siam || s.finished) return "block outside a transfer";
    if (d.size() <= BLOCK_PREFIX || d.size() > BLOCK_PREFIX + BLOCK_BYTES) {
        return "block data length out of range";
    }
    const uint32_t offset = GetLe32(&d[0]);
    const uint32_t n = static_cast<uint32_t>(d.size() - BLOCK_PREFIX);
    const uint8_t* bytes = &d[BLOCK_PREFIX];
    // The next block, or the previous one again when its answer went astray.
    const bool next = offset == s.received;
    // The length must match as well as the offset. After blocks at 0 and 4096, received is 8192,
    // so a full block at 4096 is a repeat, while one at 0 is out of sequence.
    const bool again = s.received > 0 && offset == s.lastOffset && n == s.lastLength;
    if (!next && !again) return "block offset out of sequence";
    // The subtraction cannot wrap, since an offset that passed the check above is at most
    // s.length. After the last block the next offset equals s.length, leaves room for 0 bytes and
    // is turned down here.
    if (n > s.length - offset) return "block runs past the announced length";
    // A component of 10000 bytes has to come as 4096, 4096 and 1808.
    if (n != BLOCK_BYTES && offset + n != s.length) return "short block before the last";
    if (Crc(bytes, n) != GetLe16(&d[4])) return "block CRC mismatch";

    // Comes after the checks, so a malformed block does not use up a refusal, and before the copy,
    // so received stays put and the host can send the same block again.
    auto refusal = m_blockRefusals.find(offset / BLOCK_BYTES);
    if (refusal != m_blockRefusals.end() && TakeOne(refusal->second)) return REFUSED;

    std::memcpy(s.bytes.data() + offset, bytes, n);
    // A repeated block overwrites its bytes but must not move the offset on a second time.
    if (next) s.received += n;
    s.lastOffset = offset;
    s.lastLength = n;
    const bool last = offset + n == s.length;
    // A payload with a wrong CRC still has its last block answered as usual; the mismatch shows
    // when Step checks it.
    if (last && siam && Crc(s.bytes.data(), s.length) == s.crc) m_siam = s.bytes;
    answer.data.assign(1, last ? m_lastBlockByte : 0);
    return nullptr;
}

const char* SimFirmwareReceiver::Finish(const SimRequest& request) {
    Session& s = m_session;
    if (!request.data.empty()) return "finish with data";
    if (!s.active || s.siam) return "finish outside a transfer";
    // Finishing again is harmless: the host retries when the answer goes astray.
    if (s.finished) return nullptr;
    if (s.received != s.length) return "finish before every byte came";
    if (Crc(s.bytes.data(), s.length) != s.crc) return "component CRC mismatch";
    if (TakeOne(m_finishRefusals)) return REFUSED;
    s.finished = true;
    m_written[s.kindCode] = s.bytes;
    return nullptr;
}

// Checks the whole payload's CRC anew for each step and records the step byte only when the step
// is taken. A step sent twice is recorded twice.
const char* SimFirmwareReceiver::Step(const SimRequest& request) {
    const Session& s = m_session;
    if (!request.data.empty()) return "step with data";
    if (!s.active || !s.siam || s.received != s.length) return "step before the whole payload";
    if (Crc(s.bytes.data(), s.length) != s.crc) return "payload CRC mismatch";
    if (TakeOne(m_stepRefusals)) return REFUSED;
    m_steps.push_back(request.value);
    return nullptr;
}

SimFirmwareReceiver::Notice SimFirmwareReceiver::NextNotice() {
    // A withheld notice leaves the failure counter alone. With one withheld and one failing with
    // 5, the first step gets no notice, the second gets 5 and the third 0.
    if (TakeOne(m_withheldNotices)) return Notice{false, 0};
    if (TakeOne(m_failedNotices)) return Notice{true, m_failedNoticeResult};
    return Notice{true, 0};
}

void SimFirmwareReceiver::AcknowledgeStep(SimLink& link, const SimRequest& request, Notice notice) {
    // The acknowledgement must leave before the notice, so both go out from here.
    SimReport ack{};
    // The bytes left at zero are the rest of the header: value, both status bytes and a data
    // length of 0.
    ack[0] = MARK_RESPONSE_FIRST;
    ack[1] = TYPE_ACK;
    PutLe16(&ack[2], request.code);
    link.SendRawReport(ack.data());
    if (!notice.send) return;
    SimReport report{};
    report[0] = MARK_NOTICE;
    report[1] = TYPE_NOTICE;
    report[2] = notice.result;
    link.SendRawReport(report.data());
}

void SimFirmwareReceiver::SetUpdateMode(bool updateMode) {
    std::lock_guard lock(m_mutex);
    m_updateMode = updateMode;
    // Cleared whichever way the mode is set. The session, the written data and the fault counters
    // stay.
    m_writingBegun = false;
}

bool SimFirmwareReceiver::WritingBegun() const {
    std::lock_guard lock(m_mutex);
    return m_writingBegun;
}

std::vector<uint8_t> SimFirmwareReceiver::Written(uint8_t kindCode) const {
    std::lock_guard lock(m_mutex);
    auto it = m_written.find(kindCode);
    // Empty can only mean that nothing was written, because Begin turns down a length of 0.
    return it == m_written.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<uint8_t> SimFirmwareReceiver::WrittenSiam() const {
    std::lock_guard lock(m_mutex);
    return m_siam;
}

// Includes steps whose notice failed or was withheld, since Step records them before the notice is
// chosen.
std::vector<uint8_t> SimFirmwareReceiver::StepsRun() const {
    std::lock_guard lock(m_mutex);
    return m_steps;
}

uint32_t SimFirmwareReceiver::Rejections() const {
    std::lock_guard lock(m_mutex);
    return m_rejections;
}

std::string SimFirmwareReceiver::LastRejection() const {
    std::lock_guard lock(m_mutex);
    return m_lastRejection;
}

void SimFirmwareReceiver::RefuseBlock(uint32_t index, uint32_t times) {
    std::lock_guard lock(m_mutex);
    // Replaces what was left of an earlier count instead of adding to it. Index 3 is the block at
    // offset 12288.
    m_blockRefusals[index] = times;
}

void SimFirmwareReceiver::LastBlockByte(uint8_t value) {
    std::lock_guard lock(m_mutex);
    m_lastBlockByte = value;
}

void SimFirmwareReceiver::RefuseFinish(uint32_t times) {
    std::lock_guard lock(m_mutex);
    m_finishRefusals = times;
}

void SimFirmwareReceiver::RefuseSteps(uint32_t times) {
    std::lock_guard lock(m_mutex);
    m_stepRefusals = times;
}

void SimFirmwareReceiver::FailStepNotices(uint8_t result, uint32_t times) {
    std::lock_guard lock(m_mutex);
    m_failedNoticeResult = result;
    m_failedNotices = times;
}

void SimFirmwareReceiver::WithholdStepNotices(uint32_t times) {
    std::lock_guard lock(m_mutex);
    m_withheldNotices = times;
}

}  // namespace orvane
