// Every row of the command table against the simulated speakerphone. The expected
// requests and results come from the literal table below, in the words of the
// device's command list, never from the program's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ResultCodes.h"
#include "tests/support/CommAppFixture.h"

namespace orvane {
namespace {

// Value: source of the value byte ("b0" or "0"), "target 0" where byte 4 is 0.
// Request data: record bytes sent, in order. Answer data: its data length. Results:
// what lands where (dN is answer data byte N, "value byte" the answer's byte 3).
// Time-out: empty for 5,000 ms. n is the 16-bit count in b8-9.
struct CommandRow {
    // Equals the row's index, as ListsEveryNumberOnceInOrder checks. EarlierSetOfTheSameCode needs
    // that ascending order to end its scan.
    int number;
    // Chooses the path through the test: "set" and "get" rows are compared byte by byte, "none"
    // and "firmware" must fail without sending, and "any" has a branch of its own.
    const char* type;
    const char* code;
    const char* value;
    const char* request;
    // Decimal text read by atoi, or "n + 6" for a block read, where six bytes come before the
    // block: 70 + 6 = 76.
    const char* answer;
    const char* results;
    const char* timeout;
};

// clang-format off
const CommandRow COMMAND_ROWS[] = {
    {0, "get", "0x0000", "b0", "b1-3", "3", "d0-2 into b4-6", ""},
    {1, "set", "0x0001", "b0", "none", "0", "none", ""},
    {2, "get", "0x0001", "0", "none", "0", "value byte into b0", ""},
    {3, "set", "0x0002", "b0", "none", "0", "none", ""},
    {4, "get", "0x0002", "0", "none", "0", "value byte into b0", ""},
    {5, "set", "0x0018", "0", "b0-3", "0", "none", ""},
    {6, "get", "0x0018", "0", "none", "4", "d0-3 into b0-3", ""},
    {7, "set", "0x0003", "b0", "none", "0", "none", ""},
    {8, "set", "0x0019", "0", "none", "0", "none", ""},
    {9, "set", "0x0004", "b0", "none", "0", "none", "60000"},
    {10, "get", "0x0005", "0", "none", "76", "d0-39 into b0-39, d40-43 into b41-44, d44-59 into b46-61, d60-75 into b63-78; 0 into b40, b45, b62 and b79", ""},
    {11, "get", "0x0006", "b0", "none", "16", "d0-15 into b4-19; 0 into b20", ""},
    {12, "get", "0x0007", "0", "none", "8", "d0-7 into b0-7", ""},
    {13, "get", "0x0008", "0", "none", "1", "d0 into b0", ""},
    {14, "get", "0x0009", "b0", "none", "1", "d0 into b1", ""},
    {15, "set", "0x000A", "b0", "none", "0", "none", ""},
    {16, "get", "0x000A", "0", "none", "0", "value byte into b0", ""},
    {17, "set", "0x000B", "b0", "b1-2", "0", "none", ""},
    {18, "get", "0x000B", "b0", "b1", "2", "d0-1 into b1-2", ""},
    {19, "set", "0x000C", "b0", "b1", "0", "none", ""},
    {20, "set", "0x000D", "b0", "none", "0", "none", ""},
    {21, "get", "0x000D", "0", "none", "0", "value byte into b0", ""},
    {22, "set", "0x000E", "b0", "b1", "0", "none", ""},
    {23, "set", "0x000F", "0", "b0", "0", "none", ""},
    {24, "get", "0x000F", "0", "none", "1", "d0 into b0", ""},
    {25, "set", "0x0010", "b0", "none", "0", "none", ""},
    {26, "get", "0x0010", "0", "none", "0", "value byte into b0", ""},
    {27, "set", "0x0011", "b0", "none", "0", "none", ""},
    {28, "get", "0x0011", "0", "none", "0", "value byte into b0", ""},
    {29, "set", "0x0012", "b0", "none", "0", "none", ""},
    {30, "get", "0x0012", "0", "none", "0", "value byte into b0", ""},
    {31, "set", "0x0013", "b0", "b1", "0", "none", ""},
    {32, "get", "0x0013", "b0", "none", "1", "d0 into b1", ""},
    {33, "set", "0x0014", "b0", "none", "0", "none", ""},
    {34, "get", "0x0014", "0", "none", "0", "value byte into b0", ""},
    {35, "set", "0x0015", "b0", "none", "0", "none", ""},
    {36, "get", "0x0015", "0", "none", "0", "value byte into b0", ""},
    {37, "set", "0x0016", "b0", "none", "0", "none", ""},
    {38, "get", "0x0016", "0", "none", "0", "value byte into b0", ""},
    {39, "set", "0x0017", "b0", "b2-3", "0", "none", ""},
    {40, "get", "0x0017", "b0", "none", "2", "d0-1 into b2-3", ""},
    {41, "set", "0x001A", "b0", "none", "0", "none", ""},
    {42, "get", "0x001A", "0", "none", "0", "value byte into b0", ""},
    {43, "set", "0x001B", "b0", "b1-181", "0", "none", ""},
    {44, "get", "0x001B", "b0", "none", "181", "d0-180 into b1-181", ""},
    {45, "set", "0x001C", "0", "b0-19", "0", "none", ""},
    {46, "get", "0x001C", "0", "none", "20", "d0-19 into b0-19; 0 into b20", ""},
    {47, "set", "0x0100", "0", "none", "0", "none", ""},
    {48, "set", "0x0101", "b0", "none", "0", "none", ""},
    {49, "get", "0x0101", "0", "none", "0", "value byte into b0", ""},
    {50, "set", "0x0102", "b0", "b2-3", "0", "none", ""},
    {51, "get", "0x0102", "b0", "none", "2", "d0-1 into b2-3", ""},
    {52, "set", "0x0103", "b0", "b2-3", "0", "none", ""},
    {53, "get", "0x0103", "b0", "none", "2", "d0-1 into b2-3", ""},
    {54, "set", "0x0104", "b0", "b1", "0", "none", ""},
    {55, "get", "0x0104", "b0", "none", "1", "d0 into b1", ""},
    {56, "set", "0x0105", "b0", "b2-3", "0", "none", ""},
    {57, "get", "0x0105", "b0", "none", "2", "d0-1 into b2-3", ""},
    {58, "set", "0x0106", "b0", "b1-2, b4-19", "0", "none", ""},
    {59, "get", "0x0106", "b0", "b1", "18", "d0-1 into b1-2; d2-17 into b4-19", ""},
    {60, "set", "0x0107", "b0", "b1", "0", "none", ""},
    {61, "get", "0x0107", "b0", "none", "1", "d0 into b1", ""},
    {62, "set", "0x0108", "b0", "b1", "0", "none", ""},
    {63, "get", "0x0108", "b0", "none", "1", "d0 into b1", ""},
    {64, "set", "0x0109", "b0", "b1", "0", "none", ""},
    {65, "get", "0x0109", "b0", "none", "1", "d0 into b1", ""},
    {66, "set", "0x010A", "b0", "none", "0", "none", ""},
    {67, "get", "0x010A", "0", "none", "0", "value byte into b0", ""},
    {68, "set", "0x0113", "b0", "b1-2, b4-19", "0", "none", ""},
    {69, "get", "0x0113", "b0", "b1", "18", "d0-1 into b1-2; d2-17 into b4-19", ""},
    {70, "set", "0x010B", "b0", "none", "0", "none", ""},
    {71, "get", "0x010B", "0", "none", "0", "value byte into b0", ""},
    {72, "set", "0x010C", "0", "b0-1", "0", "none", ""},
    {73, "get", "0x010C", "0", "none", "2", "d0-1 into b0-1", ""},
    {74, "set", "0x010D", "b0", "none", "0", "none", ""},
    {75, "get", "0x010D", "0", "none", "0", "value byte into b0", ""},
    {76, "set", "0x010E", "b0", "none", "0", "none", ""},
    {77, "get", "0x010E", "0", "none", "0", "value byte into b0", ""},
    {78, "set", "0x010F", "b0", "none", "0", "none", ""},
    {79, "get", "0x010F", "0", "none", "0", "value byte into b0", ""},
    {80, "set", "0x0110", "b0", "none", "0", "none", ""},
    {81, "get", "0x0110", "0", "none", "0", "value byte into b0", ""},
    {82, "set", "0x0111", "b0", "none", "0", "none", ""},
    {83, "get", "0x0111", "0", "none", "0", "value byte into b0", ""},
    {84, "set", "0x0112", "b0", "none", "0", "none", ""},
    {85, "get", "0x0112", "0", "none", "0", "value byte into b0", ""},
    {86, "set", "0x0114", "b0, target 0", "none", "0", "none", ""},
    {87, "get", "0x0114", "0", "none", "0", "value byte into b0", ""},
    {88, "set", "0x0115", "b0, target 0", "none", "0", "none", ""},
    {89, "get", "0x0115", "0", "none", "0", "value byte into b0", ""},
    {90, "set", "0x0116", "b0, target 0", "none", "0", "none", ""},
    {91, "get", "0x0116", "0", "none", "0", "value byte into b0", ""},
    {92, "set", "0x0117", "b0, target 0", "none", "0", "none", ""},
    {93, "get", "0x0117", "0", "none", "0", "value byte into b0", ""},
    {94, "set", "0x0118", "b0, target 0", "b1", "0", "none", ""},
    {95, "get", "0x0118", "b0", "none", "1", "d0 into b1", ""},
    {96, "set", "0x0119", "b0", "b1-181", "0", "none", ""},
    {97, "get", "0x0119", "b0", "none", "181", "d0-180 into b1-181", ""},
    {98, "set", "0x011A", "b0", "b1", "0", "none", ""},
    {99, "get", "0x011A", "b0", "none", "1", "d0 into b1", ""},
    {100, "get", "0x0200", "b0", "none", "2", "d0-1 into b2-3", ""},
    {101, "get", "0x0201", "b0", "none", "2", "d0-1 into b2-3", ""},
    {102, "get", "0x0202", "0", "none", "0", "value byte into b0", ""},
    {103, "get", "0x0203", "b0", "none", "1", "d0 into b1", ""},
    {104, "get", "0x0204", "b0", "none", "1024", "d0-1023 into the caller buffer at b4-7", ""},
    {105, "get", "0x0205", "b0", "none", "1024", "d0-1023 into the caller buffer at b4-7", ""},
    {106, "get", "0x0206", "b0", "none", "2", "d0-1 into b2-3", ""},
    {107, "get", "0x0207", "0, target 0", "none", "5", "d0-4 into b0-4", ""},
    {108, "get", "0x0300", "0", "none", "4", "d0-3 into b0-3", ""},
    {109, "get", "0x0301", "0", "b0-3", "180", "d4-179 into b4-179; 0 into b180", ""},
    {110, "set", "0x0303", "b0", "b1", "0", "none", ""},
    {111, "get", "0x0303", "b0", "none", "1", "d0 into b1", ""},
    {112, "set", "0x0302", "0", "none", "0", "none", "60000"},
    {113, "set", "0x0400", "b0", "none", "0", "none", ""},
    {114, "get", "0x0401", "0", "none", "1", "d0 into b0", ""},
    {115, "get", "0x0402", "0", "none", "59", "value byte into b0; d0 into b1; d1-58 into the caller buffer at b4-7", ""},
    {116, "get", "0x0700", "0", "none", "160", "d0-105 into b0-105; d106-113 into b108-115", ""},
    {117, "set", "0x0701", "b0", "none", "0", "none", "60000"},
    {118, "set", "0x0800", "b0", "b4-9, then n bytes from the caller buffer at b12-15", "0", "none", "120000"},
    {119, "get", "0x0800", "b0", "b4-9", "n + 6", "d6 onward (n bytes) into the caller buffer at b12-15", "30000"},
    {120, "set", "0x0801", "b0", "b1-2", "0", "none", ""},
    {121, "get", "0x0801", "b0", "b1", "2", "d1 into b2", ""},
    {122, "set", "0x0802", "b0", "b4-9, then n bytes from the caller buffer at b12-15", "0", "none", "120000"},
    {123, "get", "0x0802", "b0", "b4-9", "n + 6", "d6 onward (n bytes) into the caller buffer at b12-15", "30000"},
    {124, "set", "0x0803", "b0", "b1-2", "0", "none", ""},
    {125, "get", "0x0803", "b0", "b1", "2", "d1 into b2", ""},
    {126, "set", "0x0804", "b0", "b4-7", "0", "none", ""},
    {127, "set", "0x0805", "b0", "b1-2, b4-5", "0", "none", ""},
    {128, "none", "", "", "", "", "returns -5, sends nothing", ""},
    {129, "set", "0x0807", "0", "b0-15", "0", "none", ""},
    {130, "set", "0x0808", "b0", "b2-3", "0", "none", ""},
    {131, "get", "0x0808", "b0", "none", "2", "d0-1 into b2-3", ""},
    {132, "set", "0x0809", "b0", "b2-3", "0", "none", ""},
    {133, "get", "0x0809", "b0", "none", "2", "d0-1 into b2-3", ""},
    {134, "set", "0x080A", "0", "b0", "0", "none", ""},
    {135, "get", "0x080A", "0", "none", "1", "d0 into b0", ""},
    {136, "firmware", "0x0900, 0x0901, 0x0903", "", "", "", "component write", ""},
    {137, "set", "0x0A00", "0", "none", "0", "none", ""},
    {138, "set", "0x0A01", "b0", "b1-16", "0", "none", ""},
    {139, "get", "0x0A01", "b0", "none", "16", "d0-15 into b1-16; 0 into b17", ""},
    {140, "set", "0x0A02", "0", "b0-3", "0", "none", ""},
    {141, "get", "0x0A02", "0", "none", "4", "d0-3 into b0-3", ""},
    {142, "set", "0x0A03", "b0", "b1-3", "0", "none", ""},
    {143, "get", "0x0A03", "b0", "b1", "3", "d1-2 into b2-3", ""},
    {144, "set", "0x0A04", "b0", "b2-3", "0", "none", ""},
    {145, "get", "0x0A04", "b0", "none", "2", "d0-1 into b2-3", ""},
    {146, "get", "0x0A05", "0", "none", "16", "d0-9 into b0-9; d10-15 into b11-16", ""},
    {147, "set", "0x0B00", "0", "b0-1", "0", "none", ""},
    {148, "set", "0x0B01", "b0", "b1-3", "0", "none", ""},
    {149, "set", "0x0B02", "b0", "b1-2, b4-7", "0", "none", ""},
    {150, "set", "0x0B03", "b0", "b1-3", "0", "none", ""},
    {151, "get", "0x0B03", "b0", "b1", "3", "d1-2 into b2-3", ""},
    {152, "set", "0x0B04", "b0", "none", "1", "d0 into b1", "20000"},
    {153, "set", "0x0B05", "b0", "none", "1", "d0 into b1", "20000"},
    {154, "set", "0x0B06", "b0", "none", "0", "none", ""},
    {155, "get", "0x0B06", "0", "none", "0", "value byte into b1", ""},
    {156, "get", "0x0B07", "0", "none", "0", "value byte into b0", ""},
    {157, "set", "0x0D00", "b0", "b1", "0", "none", ""},
    {158, "get", "0x0D00", "b0", "none", "1", "d0 into b1", ""},
    {159, "firmware", "0x0D08, 0x0D09, 0x0D0B", "", "", "", "SIAM image write", ""},
    {160, "set", "0x0E00", "b0", "b1", "0", "none", ""},
    {161, "get", "0x0E00", "b0", "none", "1", "d0 into b1", ""},
    {162, "set", "0x0E01", "b0", "b1", "0", "none", ""},
    {163, "get", "0x0E01", "b0", "none", "1", "d0 into b1", ""},
    {164, "any", "from the caller", "", "caller message", "", "caller message", "60000"},
};
// clang-format on

// ---- reading the table's words -------------------------------------------------

struct Range {
    // Covers first to first + count - 1, so "b4-19" is held as first 4, count 16.
    uint32_t first = 0;
    uint32_t count = 0;
};

// Keeps empty pieces, and gives back the whole text as one part when the separator does not occur.
// On the last round at is npos, so at - start is larger than what is left and substr clamps it to
// the rest. The separator must not be empty: start would then stay where it is and the loop would
// not end.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at - start));
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return parts;
}

// substr clamps its length, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "b4-19", "d0" and the like; letter is 'b' or 'd'.
std::optional<Range> ParseRange(std::string_view text, char letter) {
    // The letter keeps record bytes and answer bytes apart: "d0" where a record byte is wanted
    // gives nullopt.
    if (text.empty() || text[0] != letter) return std::nullopt;
    // strtoul reads up to a terminator, which a view cut from a longer text does not have at its
    // end, hence the copy.
    const std::string body(text.substr(1));
    char* end = nullptr;
    const unsigned long first = std::strtoul(body.c_str(), &end, 10);
    // With no digits strtoul leaves end at the start, so a bare "b" is refused instead of being
    // read as byte 0.
    if (end == body.c_str()) return std::nullopt;
    unsigned long last = first;
    if (*end == '-') {
        const char* from = end + 1;
        last = std::strtoul(from, &end, 10);
        if (end == from) return std::nullopt;
    }
    // Trailing words mean that this is no plain range, and a backward one such as "b9-4" would
    // wrap the unsigned count below.
    if (*end != '\0' || last < first) return std::nullopt;
    return Range{static_cast<uint32_t>(first), static_cast<uint32_t>(last - first + 1)};
}

// Addresses of caller buffers are 8 bytes wide here; the table names their first byte.
struct Request {
    std::vector<Range> ranges;
    std::optional<uint32_t> tailPointer;  // n bytes from the caller buffer at this field
};

constexpr std::string_view THEN_CALLER = "then n bytes from the caller buffer at ";

// An empty Request stands for "none", a command without data; nullopt means that the words could
// not be read, which the caller turns into a failure of the row. Ranges keep the table's order
// because the bytes are sent in that order. "b4-9, then n bytes from the caller buffer at b12-15"
// gives one range, first 4 and count 6, and tailPointer 12.
std::optional<Request> ParseRequest(std::string_view text) {
    Request request;
    if (text == "none") return request;
    for (const std::string& part : Split(text, ", ")) {
        if (StartsWith(part, THEN_CALLER)) {
            auto pointer = ParseRange(std::string_view(part).substr(THEN_CALLER.size()), 'b');
            if (!pointer) return std::nullopt;
            request.tailPointer = pointer->first;
            continue;
        }
        auto range = ParseRange(part, 'b');
        if (!range) return std::nullopt;
        request.ranges.push_back(*range);
    }
    return request;
}

struct Result {
    // DATA copies count answer bytes into the record, VALUE_BYTE stores the answer's value byte
    // there, ZERO clears one record byte, and BUFFER copies answer bytes to the start of the
    // caller's buffer.
    enum Kind { DATA, VALUE_BYTE, ZERO, BUFFER } kind = DATA;
    uint32_t from = 0;  // answer data byte
    uint32_t count = 0;
    uint32_t to = 0;  // record byte, or the record field holding the buffer's address
    // Set when the length is the block count instead of a number in the table; count then stays 0
    // and the test uses BLOCK_COUNT.
    bool countIsN = false;
};

constexpr std::string_view INTO_CALLER = " into the caller buffer at ";

// Reads one "source into place" item, such as "d40-43 into b41-44", which becomes DATA with from
// 40, count 4 and to 41. Words that fit no known form give nullopt.
std::optional<Result> ParseResultItem(std::string_view item) {
    const size_t into = item.find(" into ");
    if (into == std::string_view::npos) return std::nullopt;
    const std::string_view source = item.substr(0, into);
    Result result;
    // Tested before the plain form, because these words contain " into " as well: the plain branch
    // would try to read "the caller buffer at b4-7" as a range and refuse the item.
    if (item.find(INTO_CALLER) != std::string_view::npos) {
        auto pointer = ParseRange(item.substr(item.find(INTO_CALLER) + INTO_CALLER.size()), 'b');
        if (!pointer) return std::nullopt;
        result.kind = Result::BUFFER;
        result.to = pointer->first;
        // The one source without an end of its own. It starts at 6, so with a count of 70 the test
        // copies answer bytes 6 to 75.
        if (source == "d6 onward (n bytes)") {
            result.from = 6;
            result.countIsN = true;
            return result;
        }
        auto data = ParseRange(source, 'd');
        if (!data) return std::nullopt;
        result.from = data->first;
        result.count = data->count;
        return result;
    }
    // Skips the six characters of " into ", both spaces included.
    auto target = ParseRange(item.substr(into + 6), 'b');
    if (!target) return std::nullopt;
    result.to = target->first;
    if (source == "value byte") {
        result.kind = Result::VALUE_BYTE;
        result.count = 1;
        // One byte cannot fill a longer place, so a range as the target is treated as a mistake in
        // the table.
        return target->count == 1 ? std::optional(result) : std::nullopt;
    }
    auto data = ParseRange(source, 'd');
    // Both sides must have the same length, as in "d2-17 into b4-19" with 16 bytes each; this
    // catches a slip in either range.
    if (!data || data->count != target->count) return std::nullopt;
    result.from = data->first;
    result.count = data->count;
    return result;
}

// Splits into clauses at "; " first and into items at ", " afterwards. Clauses that start with "0
// into " need a reading of their own, since a comma there separates places and not whole items. As
// in ParseRequest, an empty list means "none" and nullopt means unreadable words.
std::optional<std::vector<Result>> ParseResults(std::string_view text) {
    std::vector<Result> results;
    if (text == "none") return results;
    for (const std::string& clause : Split(text, "; ")) {
        if (StartsWith(clause, "0 into ")) {
            // Drops the seven characters of "0 into ", leaving the list of places.
            std::string list = clause.substr(7);
            // Turns " and " into a comma so that one Split reads the whole list: "b40, b45, b62
            // and b79" ends as four places. The replacement holds no " and " itself, so the loop
            // comes to an end.
            for (size_t at; (at = list.find(" and ")) != std::string::npos;) {
                list.replace(at, 5, ", ");
            }
            for (const std::string& place : Split(list, ", ")) {
                auto target = ParseRange(place, 'b');
                // A ZERO result clears a single byte, so a range here would lose all but its first
                // byte; it is refused instead.
                if (!target || target->count != 1) return std::nullopt;
                results.push_back({Result::ZERO, 0, 1, target->first, false});
            }
            continue;
        }
        for (const std::string& item : Split(clause, ", ")) {
            auto result = ParseResultItem(item);
            if (!result) return std::nullopt;
            results.push_back(*result);
        }
    }
    return results;
}

// ---- the tests ------------------------------------------------------------------

TEST(CommandRowsTable, ListsEveryNumberOnceInOrder) {
    // Numbers 0 to 164 make 165 rows. The size shows a lost or added row, and the loop then shows
    // a repeated or swapped number. The size check is fatal, as the rows would be shifted anyway.
    ASSERT_EQ(std::size(COMMAND_ROWS), 165u);
    for (size_t i = 0; i < std::size(COMMAND_ROWS); ++i) {
        EXPECT_EQ(COMMAND_ROWS[i].number, static_cast<int>(i));
    }
}

// GoogleTest finds this by argument-dependent lookup and uses it to print a row in its messages,
// in place of a dump of the struct's bytes.
void PrintTo(const CommandRow& row, std::ostream* os) {
    *os << "command " << row.number << " (" << row.type;
    if (*row.code != '\0') *os << " " << row.code;
    *os << ")";
}

// Cmd011_Get_0x0006, Cmd128_None, Cmd136_Firmware_0x0900, Cmd164_Any.
std::string RowName(const ::testing::TestParamInfo<CommandRow>& info) {
    // GoogleTest wants parameter names that are unique and hold no spaces or punctuation. The
    // number makes the name unique, and the words of the code column are used only where they
    // begin with a hexadecimal code.
    const CommandRow& row = info.param;
    char number[8];
    std::snprintf(number, sizeof number, "%03d", row.number);
    std::string type = row.type;
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    std::string name = std::string("Cmd") + number + "_" + type;
    const std::string_view code = row.code;
    // Six characters are one code, so a firmware row is named after the first of its three. Row
    // 128 has no code and row 164 has words there, so neither gets a suffix.
    if (StartsWith(code, "0x")) name += "_" + std::string(code.substr(0, 6));
    return name;
}

// The last set of the same code before row in the table: its get gives back what it sent.
const CommandRow* EarlierSetOfTheSameCode(const CommandRow& row) {
    // Gives null when no set of that code comes earlier: row 4 finds row 3, while row 10 finds
    // nothing. Codes are compared as text, so a set and its get must spell the code alike.
    const CommandRow* found = nullptr;
    for (const CommandRow& other : COMMAND_ROWS) {
        if (other.number >= row.number) break;
        if (std::string_view(other.type) == "set" && std::string_view(other.code) == row.code) {
            found = &other;
        }
    }
    return found;
}

// Not zero, so that byte 4 of a "target 0" request differs from that of a request which carries
// the record's target byte.
constexpr uint8_t TARGET = 0xA5;
constexpr uint32_t BLOCK_ADDRESS = 0x00012345;
constexpr uint16_t BLOCK_COUNT = 70;  // a block request then takes two reports
// Fills the caller's buffer beforehand; a byte that no command should touch must still hold this
// value afterwards.
constexpr uint8_t GUARD = 0xCC;

void IgnoreData(int32_t, const uint8_t*, int32_t) {}

// Depends on both the row and the offset, so bytes from a wrong place or from another row's record
// show up. Pattern(11, 0) is 0 + 143 + 1 = 144, and the next index gives 151. As 7 is odd, values
// repeat only after 256 indexes.
uint8_t Pattern(int number, uint32_t index) {
    return static_cast<uint8_t>(index * 7 + static_cast<uint32_t>(number) * 13 + 1);
}

// A block write is known by its request and a block read by its answer, since the read sends just
// the six bytes b4-9. Rows 104, 105 and 115 also use a caller buffer but have fixed lengths, so
// they do not count as blocks.
bool IsBlock(const CommandRow& row) {
    return std::string_view(row.request).find(THEN_CALLER) != std::string_view::npos ||
           std::string_view(row.answer) == "n + 6";
}

// A set or get row read from the table, with the record ready for it and the request it
// must send.
struct PreparedRow {
    bool isSet = false;
    uint16_t code = 0;
    std::vector<Result> results;
    // Record as it stands just before the run, pointers included. The request is built from it,
    // and the wanted record starts as a copy of it.
    std::array<uint8_t, PARAM_RECORD_SIZE> before{};
    // The caller's buffer at the same moment, from which the wanted buffer is built.
    std::vector<uint8_t> bufferBefore;
    std::vector<uint8_t> data;  // the request's data bytes
    uint8_t valueByte = 0;
    std::vector<uint8_t> expected;  // the whole request message
};

// Prepares a row in two steps: FillRecord gives the record and the caller's buffer known contents,
// then PrepareSetOrGet adds the buffer's address and works out the request. Both write to the one
// record behind Params(), so preparing a second row overwrites the first; a row must be run before
// the next is prepared.
class CommandRowTest : public CommAppFixture, public ::testing::WithParamInterface<CommandRow> {
protected:
    void SetUp() override {
        CommAppFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code would go on to use m_store after a failed start.
        if (HasFatalFailure()) return;
        // The version query answers only selectors that have a text.
        m_store->SetVersionText(Pattern(11, 0), "1.04");
    }

    // A fresh record: a pattern of this row, the block arguments where the row has them.
    void FillRecord(const CommandRow& row, std::vector<uint8_t>& callerBuffer) {
        // Twice the longest transfer in the table, 1024 bytes, so guard bytes remain behind it to
        // show an overrun.
        callerBuffer.assign(2048, GUARD);
        for (uint32_t b = 0; b < PARAM_FIELDS_SIZE; ++b) Params().SetU8(b, Pattern(row.number, b));
        Params().targetByte = TARGET;
        // Replaces the pattern in b4-9 with a real address and count, little-endian: 45 23 01 00,
        // then 46 00 for 70. The buffer uses the pattern of row + 1, so a read starts from other
        // bytes than its set wrote: set 118 fills with Pattern(119, k), get 119 with Pattern(120,
        // k). A read that leaves the buffer untouched therefore cannot pass the round trip.
        if (IsBlock(row)) {
            Params().SetU32(4, BLOCK_ADDRESS);
            Params().SetU16(8, BLOCK_COUNT);
            for (uint32_t k = 0; k < BLOCK_COUNT; ++k) callerBuffer[k] = Pattern(row.number + 1, k);
        }
        // Puts a real function's address in the record, where the pattern would otherwise leave
        // bytes that point to no function.
        if (row.number == 37) Params().SetPointer<DataCallback>(4, &IgnoreData);
    }

    // FillRecord, the caller's buffer named where the row uses one, and the request the
    // row must send, from the table's words and the record.
    void PrepareSetOrGet(const CommandRow& row, std::vector<uint8_t>& callerBuffer,
                         PreparedRow& prepared) {
        FillRecord(row, callerBuffer);
        const std::string_view type = row.type;
        // ASSERT macros return from this function alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(type == "set" || type == "get");
        prepared.isSet = type == "set";
        prepared.code = static_cast<uint16_t>(std::strtoul(row.code, nullptr, 16));
        const std::string_view value = row.value;
        const auto request = ParseRequest(row.request);
        const auto results = ParseResults(row.results);
        ASSERT_TRUE(request.has_value()) << row.request;
        ASSERT_TRUE(results.has_value()) << row.results;
        prepared.results = *results;
        // The addresses go in before the snapshot, since the record is later compared whole and
        // they are part of it. From here on callerBuffer must not be resized: the record holds the
        // address of its storage.
        for (const Result& result : *results) {
            if (result.kind == Result::BUFFER) {
                Params().SetPointer<uint8_t*>(result.to, callerBuffer.data());
            }
        }
        if (request->tailPointer) {
            Params().SetPointer<const uint8_t*>(*request->tailPointer, callerBuffer.data());
        }
        // Taken once the record is complete and before the run, so the expectations below do not
        // depend on anything the command changes.
        prepared.before = Snapshot();
        prepared.bufferBefore = callerBuffer;

        const auto& before = prepared.before;
        // Collects the bytes in the table's order. "b1-2, b4-19" gives b1, b2 and then b4 to b19,
        // 18 bytes in which b3 is skipped.
        for (const Range& range : request->ranges) {
            for (uint32_t b = range.first; b < range.first + range.count; ++b)
                prepared.data.push_back(before[b]);
        }
        if (request->tailPointer)
            prepared.data.insert(prepared.data.end(), callerBuffer.begin(),
                                 callerBuffer.begin() + BLOCK_COUNT);
        // Matches "b0" as well as "b0, target 0"; a value column of "0" or "0, target 0" gives 0.
        prepared.valueByte = StartsWith(value, "b0") ? before[0] : 0;
        const uint8_t targetByte = value.find("target 0") != std::string_view::npos ? 0 : TARGET;
        const std::vector<uint8_t>& data = prepared.data;
        // Header of eight bytes: 0 for a set or 2 for a get, the code with its low byte first, the
        // value byte, the target byte, a zero, and the data length with its low byte first. Row
        // 118 has code 0x0800 and 6 + 70 data bytes, so its code bytes are 00 08 and its length
        // bytes 4C 00.
        prepared.expected = {static_cast<uint8_t>(prepared.isSet ? 0 : 2),
                             static_cast<uint8_t>(prepared.code & 0xFF),
                             static_cast<uint8_t>(prepared.code >> 8),
                             prepared.valueByte,
                             targetByte,
                             0,
                             static_cast<uint8_t>(data.size() & 0xFF),
                             static_cast<uint8_t>(data.size() >> 8)};
        prepared.expected.insert(prepared.expected.end(), data.begin(), data.end());
    }
};

// One test per row, so that a bad row fails on its own and hides none of the others.
TEST_P(CommandRowTest, AgainstTheSimulatedDevice) {
    // Runs the earlier set if there is one, prepares this row, clears the log and runs the row.
    // The request, the answer's effect on record and buffer, and the round trip are then checked
    // in that order; rows that are neither set nor get return early.
    const CommandRow& row = GetParam();
    const std::string_view type = row.type;

    // A get gives back what the last set of its code sent, so that set runs first.
    const CommandRow* earlierSet = type == "get" ? EarlierSetOfTheSameCode(row) : nullptr;
    // Without a block written first, the round trip at the end would have nothing to compare the
    // bytes read with.
    if (type == "get" && IsBlock(row)) {
        ASSERT_NE(earlierSet, nullptr) << "a block read needs a block written before it";
    }
    // Declared outside the branch because its data and value byte are compared with the get's
    // answer at the end.
    PreparedRow set;
    if (earlierSet != nullptr) {
        // The record points into this buffer while the set runs, so it has to live until Run has
        // returned. The row's own preparation then fills the record anew.
        std::vector<uint8_t> setBuffer;
        ASSERT_NO_FATAL_FAILURE(PrepareSetOrGet(*earlierSet, setBuffer, set));
        ASSERT_EQ(Run(earlierSet->number), 0) << "the set before it, " << earlierSet->number;
    }

    std::vector<uint8_t> callerBuffer;
    PreparedRow prepared;
    // The other types have words in their columns that the parsers would refuse, so they get a
    // filled record and nothing more.
    if (type == "set" || type == "get") {
        ASSERT_NO_FATAL_FAILURE(PrepareSetOrGet(row, callerBuffer, prepared));
    } else {
        FillRecord(row, callerBuffer);
    }
    // Removes the earlier set's reports, so the write and report counts below belong to this row.
    // Transacts are counted from the size saved next instead.
    m_sim->ClearLog();
    const size_t observedBefore = ObservedTransacts().size();

    if (type == "none" || type == "firmware") {
        // 128 has no request; the firmware commands find no component to send.
        Params().Fill(0, 0, 40);
        // Taken after the Fill, so the comparison below requires that the failed command left the
        // record as it was.
        const auto before = Snapshot();
        const int32_t result = Run(row.number);
        // Any negative result will do for the firmware rows; row 128 is held to its exact code
        // below.
        EXPECT_LT(result, 0);
        if (type == "none") {
            EXPECT_EQ(result, ERR_UNKNOWN_COMMAND);
        }
        EXPECT_EQ(m_sim->WritesAttempted(), 0u);
        EXPECT_EQ(Snapshot(), before);
        return;
    }

    if (type == "any") {
        // A get of code 0x0007 through the pass-through: its 8-byte reply comes back
        // into the caller's message, header included.
        const uint8_t message[] = {0x02, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // Laid over the guard bytes, which stay in place from index 8 on until the reply arrives.
        std::copy(std::begin(message), std::end(message), callerBuffer.begin());
        Params().SetPointer<uint8_t*>(0, callerBuffer.data());
        Params().SetU32(8, 64);
        const auto before = Snapshot();
        ASSERT_EQ(Run(row.number), 0);
        const std::vector<uint8_t> sent = SentMessageBytes();
        // The 8-byte message still travels in one full report, whose 63 bytes after the marker
        // come back here, so the comparison below covers just the first eight.
        ASSERT_EQ(sent.size(), 63u);
        EXPECT_TRUE(std::equal(std::begin(message), std::end(message), sent.begin()));
        const SimAnswer answer = m_recorder->LastAnswer();
        ASSERT_EQ(answer.data.size(), 8u);
        // The reply's header takes the place of the request's: type 3 where 2 was sent, the same
        // low code byte, and a data length of 8 in byte 6.
        EXPECT_EQ(callerBuffer[0], 3);
        EXPECT_EQ(callerBuffer[1], 0x07);
        EXPECT_EQ(callerBuffer[6], 8);
        EXPECT_TRUE(std::equal(answer.data.begin(), answer.data.end(), callerBuffer.begin() + 8));
        // Eight header bytes and eight data bytes end at index 15, so the next byte must still be
        // the guard.
        EXPECT_EQ(callerBuffer[16], GUARD);
        EXPECT_EQ(Snapshot(), before);
        const auto observed = ObservedTransacts();
        ASSERT_EQ(observed.size(), observedBefore + 1);
        EXPECT_EQ(observed.back().length, 8u);
        EXPECT_EQ(observed.back().timeoutMs, std::atoi(row.timeout));
        return;
    }

    ASSERT_TRUE(type == "set" || type == "get");
    const std::vector<uint8_t>& expected = prepared.expected;
    const std::vector<uint8_t>& data = prepared.data;
    const uint16_t code = prepared.code;

    ASSERT_EQ(Run(row.number), 0);

    // Request: its reports, markers and bytes.
    const auto reports = m_sim->ReceivedReports();
    // Rounds up to reports of 63 message bytes. A block write has 8 + 6 + 70 = 84 bytes and gives
    // (84 + 62) / 63 = 2; row 43 has 8 + 181 = 189 bytes, which fill 3 reports exactly.
    const size_t reportCount = (expected.size() + 62) / 63;
    ASSERT_EQ(reports.size(), reportCount);
    for (size_t r = 0; r < reports.size(); ++r) {
        // The first report is marked 0x80 even when it is the last one too. Three reports carry
        // 0x80, 0x81 and 0x82, two carry 0x80 and 0x82.
        const uint8_t marker = r == 0 ? 0x80 : (r + 1 == reports.size() ? 0x82 : 0x81);
        EXPECT_EQ(reports[r][0], marker) << "report " << r;
    }
    // Still includes the padding of the last report: 84 bytes in two reports leave 126 - 84 = 42,
    // which must be zero. The padding is cut off afterwards so that the message can be compared
    // whole.
    std::vector<uint8_t> sent = SentMessageBytes();
    EXPECT_TRUE(std::all_of(sent.begin() + static_cast<std::ptrdiff_t>(expected.size()), sent.end(),
                            [](uint8_t b) { return b == 0; }));
    sent.resize(expected.size());
    EXPECT_EQ(sent, expected);
    const auto observed = ObservedTransacts();
    ASSERT_EQ(observed.size(), observedBefore + 1);
    // The length handed over is that of the message itself, without padding or report markers.
    EXPECT_EQ(observed.back().length, expected.size());
    EXPECT_EQ(observed.back().timeoutMs, *row.timeout ? std::atoi(row.timeout) : 5000);

    // Answer and results.
    const SimAnswer answer = m_recorder->LastAnswer();
    const size_t answerLength = std::string_view(row.answer) == "n + 6"
                                    ? BLOCK_COUNT + 6u
                                    : static_cast<size_t>(std::atoi(row.answer));
    // Fatal, because the copies below take offsets from the table and would read past the end of a
    // shorter answer.
    ASSERT_EQ(answer.data.size(), answerLength);
    // Starts from the record before the run, so a byte that the results column does not name must
    // come out unchanged.
    auto wanted = prepared.before;
    std::vector<uint8_t> wantedBuffer = prepared.bufferBefore;
    for (const Result& result : prepared.results) {
        switch (result.kind) {
            case Result::DATA:
                std::copy_n(answer.data.begin() + result.from, result.count,
                            wanted.begin() + result.to);
                break;
            case Result::VALUE_BYTE:
                // Comes from the answer's header and not from its data, so it is there even when
                // the data length is 0.
                wanted[result.to] = answer.value;
                break;
            case Result::ZERO:
                wanted[result.to] = 0;
                break;
            case Result::BUFFER: {
                const uint32_t count = result.countIsN ? BLOCK_COUNT : result.count;
                // Copies to the start of the buffer: to names the record field that holds the
                // address, not a place in the buffer.
                std::copy_n(answer.data.begin() + result.from, count, wantedBuffer.begin());
                break;
            }
        }
    }
    // Compares the whole record, and the next line the whole buffer, so writes outside the listed
    // places fail too.
    EXPECT_EQ(Snapshot(), wanted);
    EXPECT_EQ(callerBuffer, wantedBuffer);

    // Round trip through the device: a set's arguments come back from its get.
    if (prepared.isSet && IsBlock(row)) {
        // The first six data bytes are the address and count from b4-9; the 70 after them are the
        // block, which the device's memory must now hold.
        const std::vector<uint8_t> written(data.begin() + 6, data.end());
        EXPECT_EQ(m_store->ReadMemory(code, BLOCK_ADDRESS, BLOCK_COUNT), written);
    } else if (IsBlock(row)) {
        // Compares with what the earlier set sent, which differs from this row's own starting
        // pattern, so the bytes must have come through the device.
        const std::vector<uint8_t> written(set.data.begin() + 6, set.data.end());
        const std::vector<uint8_t> readBack(callerBuffer.begin(),
                                            callerBuffer.begin() + BLOCK_COUNT);
        EXPECT_EQ(readBack, written);
    } else if (!prepared.isSet && earlierSet != nullptr) {
        // An answer without data carries its setting in the value byte, so that is compared with
        // the value byte the set sent.
        if (answerLength == 0) {
            EXPECT_EQ(answer.value, set.valueByte);
        }
        // Lengths must agree before the bytes can be matched one to one. When both are empty this
        // holds trivially, and the value check above does the work.
        if (answerLength == set.data.size()) {
            EXPECT_EQ(answer.data, set.data);
        }
    }
}

// Makes 165 tests, one for each row. Row 11 can be run alone as
// CommandList/CommandRowTest.AgainstTheSimulatedDevice/Cmd011_Get_0x0006.
INSTANTIATE_TEST_SUITE_P(CommandList, CommandRowTest, ::testing::ValuesIn(COMMAND_ROWS), RowName);

}  // namespace
}  // namespace orvane
