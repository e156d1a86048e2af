#pragma once
#include <cstdint>
#include <optional>

#include "protocol/CommandTable.h"

namespace orvane {

// Progress of one transfer, 21 to 100, with the caller's user value.
using ProgressCallback = void (*)(int32_t value, intptr_t user);

// The progress values of a component: the update sequence's settling counts 1 to 20 (the
// first component only), the transfer 21 when begun, up to 98 while it writes blocks,
// and 100 when finished.
constexpr int32_t PROGRESS_SETTLE_LAST = 20;
constexpr int32_t PROGRESS_WRITE_FIRST = 21;
constexpr int32_t PROGRESS_WRITE_LAST = 98;
constexpr int32_t PROGRESS_COMPONENT_DONE = 100;

// Data goes out in blocks of at most this many bytes, each with its own CRC.
constexpr uint32_t FIRM_BLOCK_SIZE = 4096;

// Command codes of a component write (command 136) and of a SIAM write (command 159).
constexpr uint16_t FW_CODE_BEGIN = 0x0900;
constexpr uint16_t FW_CODE_BLOCK = 0x0901;
constexpr uint16_t FW_CODE_FINISH = 0x0903;
constexpr uint16_t SIAM_CODE_BEGIN = 0x0D08;
constexpr uint16_t SIAM_CODE_BLOCK = 0x0D09;
constexpr uint16_t SIAM_CODE_STEP = 0x0D0B;

// Answer time-outs; the finish time-out depends on the kind (FirmKindTransferFor).
constexpr int32_t FIRM_REQUEST_TIMEOUT_MS = 5000;
constexpr int32_t SIAM_STEP_TIMEOUT_MS = 81080;

// Attempts per request before the transfer gives up.
constexpr int FIRM_BEGIN_ATTEMPTS = 3;
constexpr int FIRM_BLOCK_ATTEMPTS = 5;
constexpr int FIRM_FINISH_ATTEMPTS = 5;
constexpr int SIAM_STEP_ATTEMPTS = 2;

// The step bytes that command 159's record holds.
constexpr int32_t SIAM_MAX_STEPS = 8;

// How the device names a component kind, and how long it may take to finish one.
struct FirmKindTransfer {
    uint8_t deviceKindCode;
    int32_t finishTimeout;
};

// For FIRM_KIND_TIPA to FIRM_KIND_AGPF; nothing for any other kind.
std::optional<FirmKindTransfer> FirmKindTransferFor(int kind);

// Command 136 and command 159, the handlers that firmware adds to the dispatch list.
// Their results: 0, -9 (not recognised, or a SIAM image without payload), -10 (no
// record, or a step count above SIAM_MAX_STEPS), -11 (the engine stopped), -14 (the
// component failed its check), -15 (a begin or block request failed all its attempts,
// or the last block was not taken), -16 (the finish or a step failed), -7 (a step's
// completion notice did not come).
int32_t WriteFirmwareComponent(ProtocolEngine* engine, CommandParams* params);
int32_t WriteSiamImage(ProtocolEngine* engine, CommandParams* params);

}  // namespace orvane
