#pragma once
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

// Handlers for the rows that do more than run as they stand (CommandRows.h). Protocol
// does not build the dispatch list: the layer that does pairs these with their numbers,
// beside its own handlers. The templates exist only for the numbers noted.
int32_t SetDataCallback(ProtocolEngine* engine, CommandParams* params);  // 37
template <int32_t N>
int32_t GetIntoBuffer(ProtocolEngine* engine, CommandParams* params);   // 104, 105
int32_t GetSplitAnswer(ProtocolEngine* engine, CommandParams* params);  // 115
template <int32_t N>
int32_t WriteBlock(ProtocolEngine* engine, CommandParams* params);  // 118, 122
template <int32_t N>
int32_t ReadBlock(ProtocolEngine* engine, CommandParams* params);    // 119, 123
int32_t NoRequest(ProtocolEngine* engine, CommandParams* params);    // 128
int32_t PassThrough(ProtocolEngine* engine, CommandParams* params);  // 164

// Runs the request that a handler built in m_requestBuffer. Every handler sends
// through here, so that a test can see which answer time-out each request asks for.
int32_t TransactRequest(ProtocolEngine& engine, uint32_t length, int32_t timeoutMs);

// Sees the length and answer time-out of every request sent through TransactRequest,
// on the sending thread, before it goes out. Null removes it.
using TransactObserver = void (*)(uint32_t length, int32_t timeoutMs);
void SetTransactObserverForTesting(TransactObserver observer);

}  // namespace orvane
