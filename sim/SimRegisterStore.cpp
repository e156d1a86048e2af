/*
 * Answers requests from a fixed table of data lengths and from three maps of kept state. Handle
 * passes the two memory codes to HandleBlock, checks other requests against the table, keeps what
 * a set carries and answers a get from the version texts or through AnswerGet. What was never
 * stored is computed from code, value byte and index, so equal requests get equal answers without
 * any setup. Handle returns true on every path, so a refusal shows as a status and not as silence.
 * One mutex guards all three maps.
 */
#include "sim/SimRegisterStore.h"

#include <algorithm>
#include <cstring>

namespace orvane {

using namespace sim;

namespace {

// Negative, to stay apart from 0, which means that the command exists and carries no data.
constexpr int16_t NO = -1;

// The device's commands by code: request and answer data lengths of its set and of
// its get. NO: the device has no command of that type with that code.
struct CodeLayout {
    uint16_t code;
    int16_t setRequest;
    int16_t setAnswer;
    int16_t getRequest;
    int16_t getAnswer;
};

// The row for 0x000B reads: a set brings 2 bytes and is answered with none, a get brings 1 and is
// answered with 2. A code may have one row only, since the search stops at the first match. Handle
// tests just the answer length for NO, so both lengths of a type must be NO together.
constexpr CodeLayout LAYOUTS[] = {
    // code    set: request answer   get: request answer
    {0x0000, NO, NO, 3, 3},
    {0x0001, 0, 0, 0, 0},
    {0x0002, 0, 0, 0, 0},
    {0x0003, 0, 0, NO, NO},
    {0x0004, 0, 0, NO, NO},
    {0x0005, NO, NO, 0, 76},
    {0x0006, NO, NO, 0, 16},
    {0x0007, NO, NO, 0, 8},
    {0x0008, NO, NO, 0, 1},
    {0x0009, NO, NO, 0, 1},
    {0x000A, 0, 0, 0, 0},
    {0x000B, 2, 0, 1, 2},
    {0x000C, 1, 0, NO, NO},
    {0x000D, 0, 0, 0, 0},
    {0x000E, 1, 0, NO, NO},
    {0x000F, 1, 0, 0, 1},
    {0x0010, 0, 0, 0, 0},
    {0x0011, 0, 0, 0, 0},
    {0x0012, 0, 0, 0, 0},
    {0x0013, 1, 0, 0, 1},
    {0x0014, 0, 0, 0, 0},
    {0x0015, 0, 0, 0, 0},
    {0x0016, 0, 0, 0, 0},
    {0x0017, 2, 0, 0, 2},
    {0x0018, 4, 0, 0, 4},
    {0x0019, 0, 0, NO, NO},
    {0x001A, 0, 0, 0, 0},
    {0x001B, 181, 0, 0, 181},
    {0x001C, 20, 0, 0, 20},
    {0x0100, 0, 0, NO, NO},
    {0x0101, 0, 0, 0, 0},
    {0x0102, 2, 0, 0, 2},
    {0x0103, 2, 0, 0, 2},
    {0x0104, 1, 0, 0, 1},
    {0x0105, 2, 0, 0, 2},
    {0x0106, 18, 0, 1, 18},
    {0x0107, 1, 0, 0, 1},
    {0x0108, 1, 0, 0, 1},
    {0x0109, 1, 0, 0, 1},
    {0x010A, 0, 0, 0, 0},
    {0x010B, 0, 0, 0, 0},
    {0x010C, 2, 0, 0, 2},
    {0x010D, 0, 0, 0, 0},
    {0x010E, 0, 0, 0, 0},
    {0x010F, 0, 0, 0, 0},
    {0x0110, 0, 0, 0, 0},
    {0x0111, 0, 0, 0, 0},
    {0x0112, 0, 0, 0, 0},
    {0x0113, 18, 0, 1, 18},
    {0x0114, 0, 0, 0, 0},
    {0x0115, 0, 0, 0, 0},
    {0x0116, 0, 0, 0, 0},
    {0x0117, 0, 0, 0, 0},
    {0x0118, 1, 0, 0, 1},
    {0x0119, 181, 0, 0, 181},
    {0x011A, 1, 0, 0, 1},
    {0x0200, NO, NO, 0, 2},
    {0x0201, NO, NO, 0, 2},
    {0x0202, NO, NO, 0, 0},
    {0x0203, NO, NO, 0, 1},
    {0x0204, NO, NO, 0, 1024},
    {0x0205, NO, NO, 0, 1024},
    {0x0206, NO, NO, 0, 2},
    {0x0207, NO, NO, 0, 5},
    {0x0300, NO, NO, 0, 4},
    {0x0301, NO, NO, 4, 180},
    {0x0302, 0, 0, NO, NO},
    {0x0303, 1, 0, 0, 1},
    {0x0400, 0, 0, NO, NO},
    {0x0401, NO, NO, 0, 1},
    {0x0402, NO, NO, 0, 59},
    {0x0700, NO, NO, 0, 160},
    {0x0701, 0, 0, NO, NO},
    // 0x0800 and 0x0802: the memories, handled by HandleBlock.
    {0x0801, 2, 0, 1, 2},
    {0x0803, 2, 0, 1, 2},
    {0x0804, 4, 0, NO, NO},
    {0x0805, 4, 0, NO, NO},
    {0x0807, 16, 0, NO, NO},
    {0x0808, 2, 0, 0, 2},
    {0x0809, 2, 0, 0, 2},
    {0x080A, 1, 0, 0, 1},
    {0x0A00, 0, 0, NO, NO},
    {0x0A01, 16, 0, 0, 16},
    {0x0A02, 4, 0, 0, 4},
    {0x0A03, 3, 0, 1, 3},
    {0x0A04, 2, 0, 0, 2},
    {0x0A05, NO, NO, 0, 16},
    {0x0B00, 2, 0, NO, NO},
    {0x0B01, 3, 0, NO, NO},
    {0x0B02, 6, 0, NO, NO},
    {0x0B03, 3, 0, 1, 3},
    {0x0B04, 0, 1, NO, NO},
    {0x0B05, 0, 1, NO, NO},
    {0x0B06, 0, 0, 0, 0},
    {0x0B07, NO, NO, 0, 0},
    {0x0D00, 1, 0, 0, 1},
    {0x0E00, 1, 0, 0, 1},
    {0x0E01, 1, 0, 0, 1},
};

constexpr uint16_t CODE_VERSION = 0x0006;
constexpr uint16_t CODE_MEMORY_A = 0x0800;
constexpr uint16_t CODE_MEMORY_B = 0x0802;
constexpr size_t BLOCK_HEADER_BYTES = 6;  // address (4) and count (2)

// Null for a code without a row, which Handle turns into an echo.
const CodeLayout* FindLayout(uint16_t code) {
    for (const CodeLayout& layout : LAYOUTS) {
        if (layout.code == code) return &layout;
    }
    return nullptr;
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The bytes 00 10 00 20 give 0x20001000.
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Depends on its arguments alone, so it needs no lock and a repeated get sees the same bytes.
uint8_t SimRegisterStore::GeneratedByte(uint16_t code, uint8_t value, uint32_t index) {
    // A small mix, so that neighbouring bytes, codes and selectors all differ.
    uint32_t x = (static_cast<uint32_t>(code) << 16) ^ (static_cast<uint32_t>(value) << 8) ^
                 (index * 0x9E3779B1u);
    // Only the low byte is returned, while the code sits in the upper 16 bits: the right shifts
    // bring high bits down to where they count.
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint8_t>(x);
}

// Longer text is cut at 16 bytes, and a text of exactly 16 is kept without a closing zero.
void SimRegisterStore::SetVersionText(uint8_t selector, std::string_view text) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    std::lock_guard lock(m_mutex);
    m_versions[selector] = bytes;
}

std::string SimRegisterStore::VersionText(uint8_t selector) const {
    std::lock_guard lock(m_mutex);
    auto it = m_versions.find(selector);
    if (it == m_versions.end()) return {};
    // With no zero among the 16 bytes the search ends at end(), and the whole array is the text.
    const auto end = std::find(it->second.begin(), it->second.end(), 0);
    return std::string(it->second.begin(), end);
}

// The length is not checked here; AnswerGet cuts or fills it later. Gets of the version code and
// of the two memories do not read this map.
void SimRegisterStore::Preset(uint16_t code, uint8_t value, std::vector<uint8_t> data) {
    std::lock_guard lock(m_mutex);
    m_registers[code] = Register{value, std::move(data)};
}

// Returns a copy, which stays valid after the lock is released. For a memory code it holds the
// last block's address and count, not its contents.
std::optional<SimRegisterStore::Register> SimRegisterStore::Stored(uint16_t code) const {
    std::lock_guard lock(m_mutex);
    auto it = m_registers.find(code);
    if (it == m_registers.end()) return std::nullopt;
    return it->second;
}

// The caller must hold m_mutex; it is not recursive, so this must not lock it again. Lookups use
// find, so reading adds no entries.
uint8_t SimRegisterStore::MemoryByte(uint16_t code, uint32_t address) const {
    if (auto memory = m_memory.find(code); memory != m_memory.end()) {
        if (auto byte = memory->second.find(address); byte != memory->second.end()) {
            return byte->second;
        }
    }
    return GeneratedByte(code, static_cast<uint8_t>(address >> 24), address);
}

std::vector<uint8_t> SimRegisterStore::ReadMemory(uint16_t code, uint32_t address,
                                                  uint32_t count) const {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = MemoryByte(code, address + i);
    return bytes;
}

bool SimRegisterStore::Handle(SimLink&, const SimRequest& request, SimAnswer& answer) {
    // These codes have no row in the table and would be echoed below if they were not taken out
    // first.
    if (request.code == CODE_MEMORY_A || request.code == CODE_MEMORY_B) {
        return HandleBlock(request, answer);
    }
    const CodeLayout* layout = FindLayout(request.code);
    const bool isSet = request.type == TYPE_SET;
    const bool isGet = request.type == TYPE_GET;
    const int16_t wantRequest = !layout ? NO : isSet ? layout->setRequest : layout->getRequest;
    const int16_t wantAnswer = !layout ? NO : isSet ? layout->setAnswer : layout->getAnswer;

    // An unknown code has NO in both lengths and ends here, so layout is never used while null. A
    // known code without this type, such as a set of 0x0005, is echoed too, with the status left
    // as it came.
    if ((!isSet && !isGet) || wantAnswer == NO) {
        // Not one of the table's commands: echo what came.
        answer.value = request.value;
        answer.data.assign(request.data.begin(), request.data.end());
        return true;
    }
    if (static_cast<size_t>(wantRequest) != request.data.size()) {
        answer.status = STATUS_REJECTED;
        return true;
    }

    if (isSet) {
        {
            std::lock_guard lock(m_mutex);
            Register& reg = m_registers[request.code];
            reg.value = request.value;
            // Copied, because the request's data is valid only while the handler runs.
            reg.data.assign(request.data.begin(), request.data.end());
        }
        answer.value = request.value;
        // Runs only for 0x0B04 and 0x0B05, the rows whose set is answered with a byte.
        for (int16_t i = 0; i < wantAnswer; ++i) {
            answer.data.push_back(GeneratedByte(request.code, request.value, i));
        }
        return true;
    }

    if (request.code == CODE_VERSION) {
        std::lock_guard lock(m_mutex);
        auto it = m_versions.find(request.value);
        if (it == m_versions.end()) {
            answer.status = STATUS_REJECTED;
            return true;
        }
        answer.value = request.value;
        answer.data.assign(it->second.begin(), it->second.end());
        return true;
    }
    AnswerGet(request, answer, static_cast<uint16_t>(wantAnswer));
    return true;
}

// Registers are found by code alone: after a set with value 1, a get with value 2 still answers 1.
// The request's value only steers generated bytes. If one byte is stored and the length is 2, the
// first comes from the register and the second is generated for index 1.
void SimRegisterStore::AnswerGet(const SimRequest& request, SimAnswer& answer, uint16_t length) {
    std::lock_guard lock(m_mutex);
    auto it = m_registers.find(request.code);
    const Register* reg = it == m_registers.end() ? nullptr : &it->second;
    answer.value = reg ? reg->value : GeneratedByte(request.code, request.value, VALUE_BYTE_INDEX);
    for (uint16_t i = 0; i < length; ++i) {
        const bool kept = reg && i < reg->data.size();
        answer.data.push_back(kept ? reg->data[i] : GeneratedByte(request.code, request.value, i));
    }
}

bool SimRegisterStore::HandleBlock(const SimRequest& request, SimAnswer& answer) {
    const size_t size = request.data.size();
    // The size is tested before the header is read, since the request may be shorter than six
    // bytes.
    if ((request.type != TYPE_SET && request.type != TYPE_GET) || size < BLOCK_HEADER_BYTES) {
        answer.status = STATUS_REJECTED;
        return true;
    }
    const uint8_t* data = request.data.data();
    const uint32_t address = GetLe32(data);
    const uint16_t count = GetLe16(data + 4);
    answer.value = request.value;

    if (request.type == TYPE_SET) {
        // The count must match the bytes that follow exactly: a count of 4 needs 10 bytes in all.
        // A mismatch is refused before anything is written.
        if (size != BLOCK_HEADER_BYTES + count) {
            answer.status = STATUS_REJECTED;
            return true;
        }
        std::lock_guard lock(m_mutex);
        Register& reg = m_registers[request.code];
        reg.value = request.value;
        reg.data.assign(data, data + BLOCK_HEADER_BYTES);
        std::map<uint32_t, uint8_t>& memory = m_memory[request.code];
        // The address is 32 bits wide and wraps, so a block that runs past 0xFFFFFFFF goes on at
        // 0.
        for (uint32_t i = 0; i < count; ++i) memory[address + i] = data[BLOCK_HEADER_BYTES + i];
        return true;
    }

    // A get brings the header alone, and its answer repeats that header, so the six bytes count
    // towards the largest answer.
    if (size != BLOCK_HEADER_BYTES || BLOCK_HEADER_BYTES + count > MAX_DATA_BYTES) {
        answer.status = STATUS_REJECTED;
        return true;
    }
    answer.data.assign(data, data + BLOCK_HEADER_BYTES);
    std::lock_guard lock(m_mutex);
    for (uint32_t i = 0; i < count; ++i)
        answer.data.push_back(MemoryByte(request.code, address + i));
    return true;
}

}  // namespace orvane
