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
// would sit under such an address moved behind it (see the layouts below).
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
// Layout per command: "in" lists what the request takes from the record, "out" what
// a successful answer writes into it (dN is answer data byte N, "value" the answer's
// value byte, 0 a terminating zero byte). Byte 0 is the value byte wherever "b0" is
// named as the value. Every request carries targetByte as its byte 4 except 86, 88,
// 90, 92, 94 and 107 (target 0) and the firmware commands.
//
//   No.  value  in                    out
//   0    b0     b1-3                  d0-2 -> b4-6
//   1    b0     -                     -
//   2    0      -                     value -> b0
//   3    b0     -                     -
//   4    0      -                     value -> b0
//   5    0      b0-3                  -
//   6    0      -                     d0-3 -> b0-3
//   7    b0     -                     -
//   8    0      -                     -
//   9    b0     -                     -                           (60 s)
//   10   0      -                     d0-39 -> b0-39, d40-43 -> b41-44, d44-59 -> b46-61,
//                                     d60-75 -> b63-78, 0 -> b40 b45 b62 b79
//   11   b0     (b0-3 selector)       d0-15 -> b4-19, 0 -> b20
//   12   0      -                     d0-7 -> b0-7
//   13   0      -                     d0 -> b0
//   14   b0     -                     d0 -> b1
//   15   b0     -                     -
//   16   0      -                     value -> b0
//   17   b0     b1-2                  -
//   18   b0     b1                    d0-1 -> b1-2
//   19   b0     b1                    -
//   20   b0     -                     -
//   21   0      -                     value -> b0
//   22   b0     b1                    -
//   23   0      b0                    -
//   24   0      -                     d0 -> b0
//   25   b0     -                     -
//   26   0      -                     value -> b0
//   27   b0     -                     -
//   28   0      -                     value -> b0
//   29   b0     -                     -
//   30   0      -                     value -> b0
//   31   b0     b1                    -
//   32   b0     -                     d0 -> b1
//   33   b0     -                     -
//   34   0      -                     value -> b0
//   35   b0     -                     -
//   36   0      -                     value -> b0
//   37   b0     (b4-11 DataCallback)  -
//   38   0      -                     value -> b0
//   39   b0     b2-3                  -
//   40   b0     -                     d0-1 -> b2-3
//   41   b0     -                     -
//   42   0      -                     value -> b0
//   43   b0     b1-181                -
//   44   b0     -                     d0-180 -> b1-181
//   45   0      b0-19                 -
//   46   0      -                     d0-19 -> b0-19, 0 -> b20
//   47   0      -                     -
//   48   b0     -                     -
//   49   0      -                     value -> b0
//   50   b0     b2-3                  -
//   51   b0     -                     d0-1 -> b2-3
//   52   b0     b2-3                  -
//   53   b0     -                     d0-1 -> b2-3
//   54   b0     b1                    -
//   55   b0     -                     d0 -> b1
//   56   b0     b2-3                  -
//   57   b0     -                     d0-1 -> b2-3
//   58   b0     b1-2, b4-19           -
//   59   b0     b1                    d0-1 -> b1-2, d2-17 -> b4-19
//   60   b0     b1                    -
//   61   b0     -                     d0 -> b1
//   62   b0     b1                    -
//   63   b0     -                     d0 -> b1
//   64   b0     b1                    -
//   65   b0     -                     d0 -> b1
//   66   b0     -                     -
//   67   0      -                     value -> b0
//   68   b0     b1-2, b4-19           -
//   69   b0     b1                    d0-1 -> b1-2, d2-17 -> b4-19
//   70   b0     -                     -
//   71   0      -                     value -> b0
//   72   0      b0-1                  -
//   73   0      -                     d0-1 -> b0-1
//   74   b0     -                     -
//   75   0      -                     value -> b0
//   76   b0     -                     -
//   77   0      -                     value -> b0
//   78   b0     -                     -
//   79   0      -                     value -> b0
//   80   b0     -                     -
//   81   0      -                     value -> b0
//   82   b0     -                     -
//   83   0      -                     value -> b0
//   84   b0     -                     -
//   85   0      -                     value -> b0
//   86   b0     -                     -
//   87   0      -                     value -> b0
//   88   b0     -                     -
//   89   0      -                     value -> b0
//   90   b0     -                     -
//   91   0      -                     value -> b0
//   92   b0     -                     -
//   93   0      -                     value -> b0
//   94   b0     b1                    -
//   95   b0     -                     d0 -> b1
//   96   b0     b1-181                -
//   97   b0     -                     d0-180 -> b1-181
//   98   b0     b1                    -
//   99   b0     -                     d0 -> b1
//   100  b0     -                     d0-1 -> b2-3
//   101  b0     -                     d0-1 -> b2-3
//   102  0      -                     value -> b0
//   103  b0     -                     d0 -> b1
//   104  b0     (b4-11 buffer)        d0-1023 -> buffer
//   105  b0     (b4-11 buffer)        d0-1023 -> buffer
//   106  b0     -                     d0-1 -> b2-3
//   107  0      -                     d0-4 -> b0-4
//   108  0      -                     d0-3 -> b0-3
//   109  0      b0-3                  d4-179 -> b4-179, 0 -> b180
//   110  b0     b1                    -
//   111  b0     -                     d0 -> b1
//   112  0      -                     -                           (60 s)
//   113  b0     -                     -
//   114  0      -                     d0 -> b0
//   115  0      (b4-11 buffer)        value -> b0, d0 -> b1, d1-58 -> buffer
//   116  0      -                     d0-105 -> b0-105, d106-113 -> b108-115
//   117  b0     -                     -                           (60 s)
//   118  b0     b4-9, then the n bytes at the address in b12-19       (120 s)
//   119  b0     b4-9                  d6 onward (n bytes) -> buffer at b12-19 (30 s)
//   120  b0     b1-2                  -
//   121  b0     b1                    d1 -> b2
//   122  b0     b4-9, then the n bytes at the address in b12-19       (120 s)
//   123  b0     b4-9                  d6 onward (n bytes) -> buffer at b12-19 (30 s)
//   124  b0     b1-2                  -
//   125  b0     b1                    d1 -> b2
//   126  b0     b4-7                  -
//   127  b0     b1-2, b4-5            -
//   128  no request
//   129  0      b0-15                 -
//   130  b0     b2-3                  -
//   131  b0     -                     d0-1 -> b2-3
//   132  b0     b2-3                  -
//   133  b0     -                     d0-1 -> b2-3
//   134  0      b0                    -
//   135  0      -                     d0 -> b0
//   136  firmware component: PARAM_COMPONENT_* above; writes no results
//   137  0      -                     -
//   138  b0     b1-16                 -
//   139  b0     -                     d0-15 -> b1-16, 0 -> b17
//   140  0      b0-3                  -
//   141  0      -                     d0-3 -> b0-3
//   142  b0     b1-3                  -
//   143  b0     b1                    d1-2 -> b2-3
//   144  b0     b2-3                  -
//   145  b0     -                     d0-1 -> b2-3
//   146  0      -                     d0-9 -> b0-9, d10-15 -> b11-16
//   147  0      b0-1                  -
//   148  b0     b1-3                  -
//   149  b0     b1-2, b4-7            -
//   150  b0     b1-3                  -
//   151  b0     b1                    d1-2 -> b2-3
//   152  b0     -                     d0 -> b1                    (20 s)
//   153  b0     -                     d0 -> b1                    (20 s)
//   154  b0     -                     -
//   155  0      -                     value -> b1
//   156  0      -                     value -> b0
//   157  b0     b1                    -
//   158  b0     -                     d0 -> b1
//   159  SIAM image: PARAM_SIAM_* above; writes no results
//   160  b0     b1                    -
//   161  b0     -                     d0 -> b1
//   162  b0     b1                    -
//   163  b0     -                     d0 -> b1
//   164  message at b0-7, size at b8-11; the answer goes back into the message (60 s)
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
