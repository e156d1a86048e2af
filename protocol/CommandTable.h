#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/CommandParams.h"

namespace orvane {

class ProtocolEngine;

// A device command: reads its arguments from the record, runs its request and writes
// its results back. Called only by CDeviceCommApp::Execute, under both locks.
using CommandHandler = int32_t (*)(ProtocolEngine* engine, CommandParams* params);

struct CommandEntry {
    int32_t number;
    CommandHandler handler;
};

constexpr size_t COMMAND_COUNT = 165;

// Every number from 0 to 164 exactly once, in the table's own order.
extern const std::array<CommandEntry, COMMAND_COUNT> g_commandTable;

// Command handlers with names of their own.
int32_t SetDataCallback(ProtocolEngine* engine, CommandParams* params);  // 37
int32_t PassThrough(ProtocolEngine* engine, CommandParams* params);      // 164

// The firmware transfer commands 136 and 159, defined in firmware/FirmwareTransfer.cpp.
int32_t WriteFirmwareComponent(ProtocolEngine* engine, CommandParams* params);
int32_t WriteSiamImage(ProtocolEngine* engine, CommandParams* params);

// Runs the request that a handler built in m_requestBuffer. Every handler sends
// through here, so that a test can see which answer time-out each request asks for.
int32_t TransactRequest(ProtocolEngine& engine, uint32_t length, int32_t timeoutMs);

// Sees the length and answer time-out of every request sent through TransactRequest,
// on the sending thread, before it goes out. Null removes it.
using TransactObserver = void (*)(uint32_t length, int32_t timeoutMs);
void SetTransactObserverForTesting(TransactObserver observer);

}  // namespace orvane
