/*
 * Walks a HID report descriptor from front to back and works out how long the longest report of
 * each kind is and which ID goes in front of output reports. Run cuts the bytes into items and
 * Item sorts them by type: global items change the current size, count and ID, and each input,
 * output or feature item turns that state into bits, summed per kind and ID. The first fault ends
 * the walk, yet Finish still turns the sums so far into byte lengths. All state belongs to one
 * descriptor, so each parse starts with a new Parser.
 */
#include "hid/hidraw/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orvane {

namespace {

constexpr uint8_t ITEM_LONG_PREFIX = 0xFE;

constexpr uint8_t ITEM_TYPE_MAIN = 0;
constexpr uint8_t ITEM_TYPE_GLOBAL = 1;

constexpr uint8_t MAIN_TAG_INPUT = 0x8;
constexpr uint8_t MAIN_TAG_OUTPUT = 0x9;
constexpr uint8_t MAIN_TAG_COLLECTION = 0xA;
constexpr uint8_t MAIN_TAG_FEATURE = 0xB;
constexpr uint8_t MAIN_TAG_END_COLLECTION = 0xC;

constexpr uint8_t GLOBAL_TAG_REPORT_SIZE = 0x7;
constexpr uint8_t GLOBAL_TAG_REPORT_ID = 0x8;
constexpr uint8_t GLOBAL_TAG_REPORT_COUNT = 0x9;
constexpr uint8_t GLOBAL_TAG_PUSH = 0xA;
constexpr uint8_t GLOBAL_TAG_POP = 0xB;

constexpr uint8_t MAIN_FLAG_CONSTANT = 0x01;
constexpr uint8_t MAIN_FLAG_VARIABLE = 0x02;

// The kernel keeps four; a little more costs nothing and refuses no device it accepts.
constexpr size_t GLOBAL_STACK_DEPTH = 16;
// One byte of the longest report is kept for the ID: (16384 - 1) * 8 = 131064 bits of fields.
constexpr uint64_t REPORT_MAX_BITS = (REPORT_MAX_BYTE_LENGTH - 1) * 8;

// The order must match the lengths array in Finish; KIND_COUNT sizes the tables.
enum ReportKind { KIND_INPUT, KIND_OUTPUT, KIND_FEATURE, KIND_COUNT };

// Only the global items that shape report lengths and IDs.
struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

class Parser {
public:
    ReportDescriptorInfo Run(std::span<const uint8_t> d) {
        size_t pos = 0;
        while (pos < d.size() && m_info.error == ReportDescriptorError::None) {
            const uint8_t prefix = d[pos];
            // This test must come before the short-item decoding, which would take 0xFE for an
            // item with two data bytes. A long item with data size 5 moves pos on by 3 + 5 = 8.
            if (prefix == ITEM_LONG_PREFIX) {
                // Prefix, data size, tag, data: no long item tags are defined, so skip it.
                if (d.size() - pos < 3 || d.size() - pos - 3 < d[pos + 1]) {
                    Fail(ReportDescriptorError::Truncated);
                    break;
                }
                pos += 3 + d[pos + 1];
                continue;
            }
            // Size code 3 means four data bytes, not three.
            static constexpr size_t DATA_BYTES[4] = {0, 1, 2, 4};
            const size_t dataBytes = DATA_BYTES[prefix & 0x3];
            // pos is below d.size() here, so the subtraction cannot wrap.
            if (d.size() - pos - 1 < dataBytes) {
                Fail(ReportDescriptorError::Truncated);
                break;
            }
            uint32_t value = 0;
            // Data is little-endian: the bytes 0x34 0x12 give 0x1234. An item without data has the
            // value 0.
            for (size_t i = 0; i < dataBytes; ++i) value |= uint32_t{d[pos + 1 + i]} << (8 * i);
            // The prefix 0x75 splits into size code 1, type 1 (global) and tag 7, so 0x75 0x08
            // sets the report size to 8.
            Item((prefix >> 2) & 0x3, prefix >> 4, value);
            pos += 1 + dataBytes;
        }
        if (m_info.error == ReportDescriptorError::None && m_collectionDepth != 0) {
            Fail(ReportDescriptorError::UnclosedCollection);
        }
        Finish();
        return m_info;
    }

private:
    // Keeps the first error; later ones do not replace it.
    void Fail(ReportDescriptorError error) {
        if (m_info.error == ReportDescriptorError::None) m_info.error = error;
    }

    void Item(uint8_t type, uint8_t tag, uint32_t value) {
        if (type == ITEM_TYPE_MAIN) {
            Main(tag, value);
        } else if (type == ITEM_TYPE_GLOBAL) {
            Global(tag, value);
        }
        // Local items (usages, designators, strings) do not change report layout.
    }

    void Main(uint8_t tag, uint32_t flags) {
        switch (tag) {
            case MAIN_TAG_INPUT:
                Field(KIND_INPUT, flags);
                break;
            case MAIN_TAG_OUTPUT:
                Field(KIND_OUTPUT, flags);
                break;
            case MAIN_TAG_FEATURE:
                Field(KIND_FEATURE, flags);
                break;
            case MAIN_TAG_COLLECTION:
                ++m_collectionDepth;
                break;
            case MAIN_TAG_END_COLLECTION:
                // The depth is unsigned, so it is tested before it is lowered.
                if (m_collectionDepth == 0) {
                    Fail(ReportDescriptorError::CollectionUnderflow);
                } else {
                    --m_collectionDepth;
                }
                break;
            default:
                break;
        }
    }

    void Global(uint8_t tag, uint32_t value) {
        switch (tag) {
            case GLOBAL_TAG_REPORT_SIZE:
                m_global.reportSize = value;
                break;
            case GLOBAL_TAG_REPORT_COUNT:
                m_global.reportCount = value;
                break;
            case GLOBAL_TAG_REPORT_ID:
                // The value indexes m_bits, which has 256 entries per kind, and entry 0 belongs to
                // fields without an ID.
                if (value == 0 || value > 255) {
                    Fail(ReportDescriptorError::BadReportId);
                    return;
                }
                m_global.reportId = value;
                m_info.usesReportIds = true;
                break;
            case GLOBAL_TAG_PUSH:
                if (m_stackDepth == GLOBAL_STACK_DEPTH) {
                    Fail(ReportDescriptorError::PushOverflow);
                    return;
                }
                // Push saves a copy and leaves the current state in force. usesReportIds is not
                // part of it, so a Pop back to ID 0 does not clear that flag.
                m_stack[m_stackDepth++] = m_global;
                break;
            case GLOBAL_TAG_POP:
                if (m_stackDepth == 0) {
                    Fail(ReportDescriptorError::PopUnderflow);
                    return;
                }
                m_global = m_stack[--m_stackDepth];
                break;
            default:
                break;
        }
    }

    void Field(ReportKind kind, uint32_t flags) {
        // Multiplied in 64 bits: a size and a count of 65536 each would give 0 in 32 bits and pass
        // the limit below.
        const uint64_t bits = uint64_t{m_global.reportSize} * m_global.reportCount;
        uint32_t& total = m_bits[kind][m_global.reportId];
        // total never exceeds REPORT_MAX_BITS, so the subtraction cannot wrap. A field of 100 bits
        // still fits at a total of 130964, but not at 130965.
        if (bits > REPORT_MAX_BITS - total) {
            Fail(ReportDescriptorError::ReportTooLong);
            return;
        }
        total += static_cast<uint32_t>(bits);

        // Constant fields are padding and carry no capability of their own. As the
        // platform's HID parser does, arrays and one-bit fields count as buttons,
        // wider variable fields as values.
        if (kind != KIND_OUTPUT || bits == 0 || (flags & MAIN_FLAG_CONSTANT) != 0) return;
        // An array of 8-bit elements is thus a button field, and a variable field of 8-bit
        // elements a value field.
        const bool button = (flags & MAIN_FLAG_VARIABLE) == 0 || m_global.reportSize == 1;
        std::optional<uint8_t>& first = button ? m_firstOutputButtonId : m_firstOutputValueId;
        // Only the first field of each sort sets its ID. The optional tells "none yet" apart from
        // ID 0.
        if (!first) first = static_cast<uint8_t>(m_global.reportId);
    }

    void Finish() {
        uint16_t* lengths[KIND_COUNT] = {&m_info.inputReportByteLength,
                                         &m_info.outputReportByteLength,
                                         &m_info.featureReportByteLength};
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            // Rounded up to whole bytes plus the ID byte: 12 bits give 2 + 1 = 3, 512 bits give
            // 65. The largest sum gives 16384, which fits 16 bits.
            const uint32_t longest = *std::max_element(m_bits[kind].begin(), m_bits[kind].end());
            *lengths[kind] = longest == 0 ? 0 : static_cast<uint16_t>((longest + 7) / 8 + 1);
        }
        // A button field wins even when a value field with another ID comes before it.
        if (m_info.usesReportIds) {
            m_info.outputReportId =
                m_firstOutputButtonId.value_or(m_firstOutputValueId.value_or(0));
        }
    }

    ReportDescriptorInfo m_info;
    GlobalState m_global;
    std::array<GlobalState, GLOBAL_STACK_DEPTH> m_stack{};
    size_t m_stackDepth = 0;
    size_t m_collectionDepth = 0;
    // Bits per report ID and kind; ID 0 holds the fields of a device without IDs.
    std::array<std::array<uint32_t, 256>, KIND_COUNT> m_bits{};
    std::optional<uint8_t> m_firstOutputButtonId;
    std::optional<uint8_t> m_firstOutputValueId;
};

}  // namespace

ReportDescriptorInfo ParseReportDescriptor(std::span<const uint8_t> descriptor) {
    return Parser().Run(descriptor);
}

}  // namespace orvane
