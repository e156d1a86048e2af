#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

class SimBusDevice;
class SimSpeakerphone;

// Where a fault is applied: the speakerphone before it is powered on, and, on the virtual
// bus, the bus's own controls (on uhid the kernel gives access, so those faults are not
// there).
struct SimFaultTarget {
    SimSpeakerphone& speakerphone;
    SimBusDevice* bus = nullptr;
    size_t index = 0;     // the speakerphone's index on the bus
    int powerOnMode = 1;  // the mode it powers on in; 0 leaves it unplugged
};

// A fault the simulated speakerphone can be started with, to try the failure paths of the
// tool, the windows and the real-kernel rig: one table for them all. A fault that takes a
// value is written NAME=VALUE; without one it takes the default.
struct SimFault {
    std::string_view name;
    std::string_view help;
    std::string_view defaultValue;  // empty: takes no value
    bool busOnly;                   // needs the virtual bus
    // False when the value does not fit the fault.
    bool (*apply)(SimFaultTarget& target, std::string_view value);
};

std::span<const SimFault> SimFaults();

// Applies "NAME" or "NAME=VALUE" before the speakerphone powers on. Empty when it was
// applied; otherwise why not, in a sentence.
std::string ApplySimFault(std::string_view given, SimFaultTarget& target);

// Whether given names a fault of the table with a value that fits, on the virtual bus
// (bus) or on uhid; empty when it does, otherwise why not.
std::string CheckSimFault(std::string_view given, bool bus);

// "name: help" lines for the faults there are on the bus or on uhid, for a usage text.
std::string SimFaultHelp(bool bus);

}  // namespace orvane
