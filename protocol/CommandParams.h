#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvane {

// Bytes 0 to 183 are the command fields; byte 184 is targetByte.
constexpr uint32_t PARAM_FIELDS_SIZE = 184;
constexpr uint32_t PARAM_RECORD_SIZE = 188;

// Named fields of the commands that hold more than plain bytes. On this platform an
// address is 8 bytes, so every field that holds one is 8 bytes wide; a field that
// would sit under such an address moved behind it (as 164's size did).
constexpr uint32_t PARAM_VALUE = 0;  // the one-byte argument or result of most commands

// 11: a 32-bit selector (only its low byte reaches the device); the text comes back
// at 4-19 with a zero at 20.
constexpr uint32_t PARAM_VERSION_SELECTOR = 0;
constexpr uint32_t PARAM_VERSION_TEXT = 4;
constexpr uint32_t PARAM_VERSION_TEXT_SIZE = 16;
constexpr uint32_t PARAM_VERSION_TERMINATOR = 20;

// 37: DataCallback at 4-11, installed when byte 0 is not 0.
constexpr uint32_t PARAM_DATA_CALLBACK = 4;

// 104, 105, 115: address of the caller's buffer at 4-11.
constexpr uint32_t PARAM_BUFFER = 4;
constexpr uint32_t PARAM_BUFFER_SIZE_1024 = 1024;  // 104 and 105 fill 1,024 bytes
constexpr uint32_t PARAM_BUFFER_SIZE_0402 = 58;    // 115 fills 58 bytes

// 118, 119, 122, 123: device address (32-bit) at 4-7, count n (16-bit) at 8-9, address
// of the caller's n bytes at 12-19.
constexpr uint32_t PARAM_BLOCK_ADDRESS = 4;
constexpr uint32_t PARAM_BLOCK_COUNT = 8;
constexpr uint32_t PARAM_BLOCK_BUFFER = 12;
constexpr uint32_t PARAM_BLOCK_MAX_COUNT = 65529;  // n + 6 must fit the 16-bit data length

// 164: address of the caller's message at 0-7, its size (32-bit) at 8-11. The size
// moved from 4-7, which the 8-byte address now covers.
constexpr uint32_t PARAM_PASS_MESSAGE = 0;
constexpr uint32_t PARAM_PASS_SIZE = 8;
constexpr uint32_t PARAM_PASS_MAX_SIZE = 65543;  // 8-byte header and 65,535 data bytes

// 136: component address 0-7, length (32-bit) 8-11, progress callback 16-23 and its
// pointer-sized user value 24-31. Each field keeps its natural alignment, as the
// record of four fields would have on this platform; 12-15 are unused.
constexpr uint32_t PARAM_COMPONENT_DATA = 0;
constexpr uint32_t PARAM_COMPONENT_LENGTH = 8;
constexpr uint32_t PARAM_COMPONENT_PROGRESS = 16;
constexpr uint32_t PARAM_COMPONENT_USER = 24;

// 159: image address 0-7, length (32-bit) 8-11, eight step bytes 12-19, step count
// (signed 32-bit) 20-23, progress callback 24-31, user value 32-39.
constexpr uint32_t PARAM_SIAM_IMAGE = 0;
constexpr uint32_t PARAM_SIAM_LENGTH = 8;
constexpr uint32_t PARAM_SIAM_STEPS = 12;
constexpr uint32_t PARAM_SIAM_STEP_SLOTS = 8;
constexpr uint32_t PARAM_SIAM_STEP_COUNT = 20;
constexpr uint32_t PARAM_SIAM_PROGRESS = 24;
constexpr uint32_t PARAM_SIAM_USER = 32;

// The record in which every device command takes its arguments and leaves its
// results. The commands overlay it; nothing clears it between commands, so each
// caller sets what its command reads.
//
// Where each command reads and writes it is stated once, where it is used: the named
// fields above for the commands that hold addresses, callbacks or firmware, and for the
// rest their rows in CommandRows.h (the record bytes a request sends, the answer bytes
// and value byte a successful answer leaves where, the commands whose request carries a
// target of 0 instead of targetByte, the longer time-outs), whose ranges the compiler
// checks against the record; tests/protocol/test_command_table.cpp keeps its own copy of
// the command list and runs every row against the simulated speakerphone.
//
// Only the accessors below touch the bytes; they copy, so no field needs alignment.
// An access outside bytes 0 to 183 reads 0 and writes nothing.
class CommandParams {
public:
    uint8_t GetU8(uint32_t offset) const { return Get<uint8_t>(offset); }
    uint16_t GetU16(uint32_t offset) const { return Get<uint16_t>(offset); }
    uint32_t GetU32(uint32_t offset) const { return Get<uint32_t>(offset); }
    int32_t GetI32(uint32_t offset) const { return Get<int32_t>(offset); }
    intptr_t GetIntPtr(uint32_t offset) const { return Get<intptr_t>(offset); }
    void SetU8(uint32_t offset, uint8_t value) { Set(offset, value); }
    void SetU16(uint32_t offset, uint16_t value) { Set(offset, value); }
    void SetU32(uint32_t offset, uint32_t value) { Set(offset, value); }
    void SetI32(uint32_t offset, int32_t value) { Set(offset, value); }
    void SetIntPtr(uint32_t offset, intptr_t value) { Set(offset, value); }

    // Object and function addresses, such as uint8_t* or DataCallback.
    template <typename T>
    requires std::is_pointer_v<T> T GetPointer(uint32_t offset)
    const { return Get<T>(offset); }
    template <typename T>
    requires std::is_pointer_v<T>
    void SetPointer(uint32_t offset, T value) { Set(offset, value); }

    // Copies count record bytes from offset out to destination.
    void CopyOut(uint32_t offset, uint8_t* destination, uint32_t count) const {
        if (InRange(offset, count) && count != 0)
            std::memcpy(destination, m_fields + offset, count);
    }
    // Copies count bytes from source into the record at offset.
    void CopyIn(uint32_t offset, const uint8_t* source, uint32_t count) {
        if (InRange(offset, count) && count != 0) std::memcpy(m_fields + offset, source, count);
    }
    void Fill(uint32_t offset, uint8_t value, uint32_t count) {
        if (InRange(offset, count)) std::memset(m_fields + offset, value, count);
    }

private:
    static constexpr bool InRange(uint32_t offset, uint32_t count) {
        return offset <= PARAM_FIELDS_SIZE && count <= PARAM_FIELDS_SIZE - offset;
    }
    template <typename T>
    T Get(uint32_t offset) const {
        T value{};
        if (InRange(offset, sizeof(T))) std::memcpy(&value, m_fields + offset, sizeof(T));
        return value;
    }
    template <typename T>
    void Set(uint32_t offset, T value) {
        if (InRange(offset, sizeof(T))) std::memcpy(m_fields + offset, &value, sizeof(T));
    }

    uint8_t m_fields[PARAM_FIELDS_SIZE] = {};

public:
    // Byte 4 of nearly every request. Nothing in the program sets it.
    uint8_t targetByte = 0;

private:
    [[maybe_unused]] uint8_t m_reserved[PARAM_RECORD_SIZE - PARAM_FIELDS_SIZE - 1] = {};
};

static_assert(sizeof(CommandParams) == PARAM_RECORD_SIZE);
static_assert(std::is_trivially_copyable_v<CommandParams>);
static_assert(sizeof(void*) <= 8, "the address fields above are 8 bytes wide");
static_assert(PARAM_SIAM_USER + sizeof(void*) <= PARAM_FIELDS_SIZE);

}  // namespace orvane
