#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimLink.h"

namespace orvane {

// The speakerphone's settings as its command handler: answers every command code of
// the device's command table.
//
// - A set keeps its value byte and data under its code and is acknowledged.
// - A get answers with that code's answer length: what a set of the same code kept
//   (value byte, and data cut or filled up to the length), else GeneratedByte values.
// - 0x0006 answers the version text of the selector in the value byte; a selector
//   without a text gets status 1.
// - 0x0800 and 0x0802 are two memories: a set writes the n bytes after a 4-byte address
//   and a 2-byte count, a get reads n bytes back after echoing address and count.
// - A request of a known code whose data length is not the device's gets status 1.
// - Any other code (the host's pass-through may send anything) is answered with the
//   request's data echoed back.
// Faults per code come from the link layer, e.g.
//   sim.AnswerWithStatus(2, SimScope::ForCode(0x0006).Times(1)).
class SimRegisterStore : public SimCommandHandler {
public:
    static constexpr uint8_t STATUS_REJECTED = 1;

    bool Handle(SimLink& link, const SimRequest& request, SimAnswer& answer) override;

    // Up to 16 characters; the answer fills the rest with zeros.
    void SetVersionText(uint8_t selector, std::string_view text);
    // The text of that selector, up to its first zero; empty for none.
    std::string VersionText(uint8_t selector) const;
    // As if a set of code had sent value and data.
    void Preset(uint16_t code, uint8_t value, std::vector<uint8_t> data);

    struct Register {
        uint8_t value = 0;
        std::vector<uint8_t> data;
    };
    // What the last set of code kept, if any.
    std::optional<Register> Stored(uint16_t code) const;
    // Bytes of the 0x0800 or 0x0802 memory; never-written bytes read as generated.
    std::vector<uint8_t> ReadMemory(uint16_t code, uint32_t address, uint32_t count) const;

private:
    // What a get answers where nothing was stored: byte index of the data (or
    // 0xFFFF for the value byte) of code, for a request whose value byte is value.
    static uint8_t GeneratedByte(uint16_t code, uint8_t value, uint32_t index);
    static constexpr uint32_t VALUE_BYTE_INDEX = 0xFFFF;

    void AnswerGet(const SimRequest& request, SimAnswer& answer, uint16_t length);
    bool HandleBlock(const SimRequest& request, SimAnswer& answer);
    uint8_t MemoryByte(uint16_t code, uint32_t address) const;

    mutable std::mutex m_mutex;
    std::map<uint16_t, Register> m_registers;
    std::map<uint8_t, std::array<uint8_t, 16>> m_versions;
    std::map<uint16_t, std::map<uint32_t, uint8_t>> m_memory;  // sparse: code, address
};

}  // namespace orvane
