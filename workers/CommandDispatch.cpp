#include "workers/CommandDispatch.h"

#include <utility>

#include "firmware/FirmwareTransfer.h"
#include "protocol/CommandRows.h"

namespace orvane {

namespace {

// The numbers whose row does not simply run as it stands. Every other number runs its
// row through Simple<N>; a row that builds no request and is missing here fails the build.
constexpr CommandEntry OVERRIDES[] = {
    {37, SetDataCallback},          // sets the engine's data callback first
    {104, GetIntoBuffer<104>},      // the answer into the caller's buffer
    {105, GetIntoBuffer<105>},      // the answer into the caller's buffer
    {115, GetSplitAnswer},          // most of the answer into the caller's buffer
    {118, WriteBlock<118>},         // the caller's bytes after the row's
    {119, ReadBlock<119>},          // n answer bytes into the caller's buffer
    {122, WriteBlock<122>},         // the caller's bytes after the row's
    {123, ReadBlock<123>},          // n answer bytes into the caller's buffer
    {128, NoRequest},               // no request at all
    {136, WriteFirmwareComponent},  // firmware: a component, block by block
    {159, WriteSiamImage},          // firmware: a SIAM image, blocks and steps
    {164, PassThrough},             // the caller's own message
};

// Simple<N> where the row runs as it stands; null where only an override can serve.
template <size_t N>
constexpr CommandHandler RowHandler() {
    if constexpr (rows::ROWS[N].simple) {
        return &Simple<static_cast<int32_t>(N)>;
    } else {
        return nullptr;
    }
}

template <size_t... N>
constexpr std::array<CommandEntry, COMMAND_COUNT> BuildDispatchList(std::index_sequence<N...>) {
    std::array<CommandEntry, COMMAND_COUNT> list = {
        {{static_cast<int32_t>(N), RowHandler<N>()}...}};
    std::array<bool, COMMAND_COUNT> overridden{};
    for (const CommandEntry& entry : OVERRIDES) {
        if (entry.number < 0 || entry.number >= static_cast<int32_t>(COMMAND_COUNT) ||
            overridden[static_cast<size_t>(entry.number)]) {
            throw "an override outside the table, or named twice";
        }
        overridden[static_cast<size_t>(entry.number)] = true;
        list[static_cast<size_t>(entry.number)].handler = entry.handler;
    }
    // A row that takes something from its caller, or builds no request of its own, runs
    // only through a handler of its own; every other row runs as it stands.
    for (const rows::SimpleCommand& row : rows::ROWS) {
        const bool ownHandler = !row.simple || row.input != rows::CallerInput::None;
        if (ownHandler != overridden[static_cast<size_t>(row.number)]) {
            throw "a row's handler does not match what it takes from its caller";
        }
    }
    return list;
}

}  // namespace

constexpr std::array<CommandEntry, COMMAND_COUNT> g_commandTable =
    BuildDispatchList(std::make_index_sequence<COMMAND_COUNT>{});

namespace {

constexpr bool EveryNumberOnce() {
    std::array<int, COMMAND_COUNT> seen{};
    for (const CommandEntry& entry : g_commandTable) {
        if (entry.number < 0 || entry.number >= static_cast<int32_t>(COMMAND_COUNT) ||
            entry.handler == nullptr) {
            return false;
        }
        ++seen[static_cast<size_t>(entry.number)];
    }
    for (int count : seen) {
        if (count != 1) return false;
    }
    return true;
}
static_assert(EveryNumberOnce(), "every command number from 0 to 164 exactly once");

// Execute looks a number up by index.
constexpr bool EveryEntryAtItsNumber() {
    for (size_t i = 0; i < g_commandTable.size(); ++i) {
        if (g_commandTable[i].number != static_cast<int32_t>(i)) return false;
    }
    return true;
}
static_assert(EveryEntryAtItsNumber(), "entry N holds number N");

}  // namespace

}  // namespace orvane
