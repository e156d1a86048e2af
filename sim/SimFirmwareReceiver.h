#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimLink.h"

namespace orvane {

// The device's firmware receiver, a handler for the six firmware codes (Takes):
//   0x0900 begin (kind code, length, CRC), 0x0901 block (offset, CRC, bytes), 0x0903 finish;
//   0x0D08 SIAM begin (length, CRC), 0x0D09 SIAM block, 0x0D0B step (step byte as value).
// It takes firmware only in update mode. It checks every request (header, data length,
// kind code and length limit, blocks in sequence and full but for the last, each
// block's CRC, the whole CRC at the finish and at each step) and answers one that does
// not fit with STATUS_REJECTED, so the host tries again. A block is answered with one
// data byte, 0; a block that comes again with the previous offset (its answer went
// astray) is taken again. A step is acknowledged and then completed with a notice.
//
// Faults a test can read aloud. The link's answer faults apply as well, except to a
// step, whose acknowledgement and notice the receiver sends itself, in that order. E.g.
//   receiver.RefuseBlock(3, 2);                                 // block 3 refused twice
//   link.DropAnswers(SimScope::ForCode(0x0901).After(2).Times(1));
//   link.AnswerWithDataLength(0, SimScope::ForCode(0x0901));
//   link.VanishAfterReports(200);
class SimFirmwareReceiver : public SimCommandHandler {
public:
    static constexpr uint8_t STATUS_REJECTED = 1;
    static constexpr uint8_t STATUS_NOT_UPDATE_MODE = 2;

    // True for the codes this receiver serves.
    static bool Takes(uint16_t code);

    bool Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) override;

    // Off (the default): every firmware request gets STATUS_NOT_UPDATE_MODE.
    void SetUpdateMode(bool updateMode);
    // A begin was taken since the device entered update mode: what it holds may be half
    // new, so after losing power it comes back in update mode.
    bool WritingBegun() const;

    // The component of the last transfer with this device kind code that finished with
    // its CRC right; empty when none did.
    std::vector<uint8_t> Written(uint8_t kindCode) const;
    // The SIAM payload, once it came whole with its CRC right, and the steps run since.
    std::vector<uint8_t> WrittenSiam() const;
    std::vector<uint8_t> StepsRun() const;
    // Requests rejected as not fitting (faults asked for are not counted), and why the
    // last one was.
    uint32_t Rejections() const;
    std::string LastRejection() const;

    // The block at index (offset / 4096) is refused `times` times, then taken.
    void RefuseBlock(uint32_t index, uint32_t times = 1);
    // The data byte that answers a transfer's last block (0 takes the data).
    void LastBlockByte(uint8_t value);
    // The next `times` finish requests are refused; the component is not kept.
    void RefuseFinish(uint32_t times);
    // The next `times` step requests are refused.
    void RefuseSteps(uint32_t times);
    // The notices of the next `times` steps carry `result` in byte 1 instead of 0.
    void FailStepNotices(uint8_t result, uint32_t times = 1);
    // The next `times` steps are acknowledged but never completed.
    void WithholdStepNotices(uint32_t times = 1);

private:
    static constexpr uint8_t STATUS_REFUSED = 3;  // a fault asked for

    struct Session {
        bool active = false;
        bool siam = false;
        bool finished = false;
        uint8_t kindCode = 0;
        uint32_t length = 0;
        uint16_t crc = 0;
        std::vector<uint8_t> bytes;
        uint32_t received = 0;  // the next offset
        uint32_t lastOffset = 0;
        uint32_t lastLength = 0;
    };
    struct Notice {
        bool send;
        uint8_t result;
    };

    // Each returns null when the request is taken, else why not.
    const char* Begin(const SimRequest& request, bool siam);
    const char* Block(const SimRequest& request, bool siam, SimAnswer& answer);
    const char* Finish(const SimRequest& request);
    const char* Step(const SimRequest& request);
    Notice NextNotice();
    static void AcknowledgeStep(SimLink& link, const SimRequest& request, Notice notice);

    mutable std::mutex m_mutex;
    bool m_updateMode = false;
    bool m_writingBegun = false;
    Session m_session;
    std::map<uint8_t, std::vector<uint8_t>> m_written;
    std::vector<uint8_t> m_siam;
    std::vector<uint8_t> m_steps;
    uint32_t m_rejections = 0;
    std::string m_lastRejection;

    std::map<uint32_t, uint32_t> m_blockRefusals;
    uint8_t m_lastBlockByte = 0;
    uint32_t m_finishRefusals = 0;
    uint32_t m_stepRefusals = 0;
    uint32_t m_failedNotices = 0;
    uint8_t m_failedNoticeResult = 1;
    uint32_t m_withheldNotices = 0;
};

}  // namespace orvane
