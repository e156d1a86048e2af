#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/CommandTable.h"

namespace orvane {

// Every command number with its handler, number N at index N. Built at compile time from
// protocol's rows, with the handlers of their own (protocol's and firmware's) laid over
// them. Assembled here, above both, so that protocol needs nothing from firmware.
extern const std::array<CommandEntry, COMMAND_COUNT> g_commandTable;

// The handler of a command number; null for a number outside 0..164.
inline CommandHandler FindCommandHandler(int32_t number) {
    if (number < 0 || number >= static_cast<int32_t>(COMMAND_COUNT)) return nullptr;
    return g_commandTable[static_cast<size_t>(number)].handler;
}

}  // namespace orvane
