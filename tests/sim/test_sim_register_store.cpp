/*
 * Checks how SimRegisterStore answers requests, calling its handler directly and without any
 * report framing. Ask builds a request, passes it to the store and returns the filled answer
 * together with the handler's result. What a set leaves behind lives in the store, so tests that
 * write and then read use one store for both calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/SimRegisterStore.h"

namespace orvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs one request through the store as the device's link layer would.
struct Exchange {
    bool sent = false;
    SimAnswer answer;
};

// The answer's type and code are filled in beforehand, 1 for a set and 3 for anything else,
// because the store is handed an answer already begun. The link is a fresh one with no transport
// attached.
Exchange Ask(SimRegisterStore& store, uint8_t type, uint16_t code, uint8_t value,
             const Bytes& data) {
    SimLink device;
    SimRequest request;
    request.type = type;
    request.code = code;
    request.value = value;
    request.data = data;
    Exchange exchange;
    exchange.answer.type = type == 0 ? 1 : 3;
    exchange.answer.code = code;
    exchange.sent = store.Handle(device, request, exchange.answer);
    return exchange;
}

constexpr uint8_t SET = 0;
constexpr uint8_t GET = 2;

TEST(SimRegisterStore, AGetAnswersWhatTheSetOfItsCodeKept) {
    SimRegisterStore store;
    ASSERT_EQ(Ask(store, SET, 0x0A03, 7, {0x31, 0x32, 0x33}).answer.status, 0);
    const Exchange get = Ask(store, GET, 0x0A03, 7, {0x00});
    EXPECT_EQ(get.answer.data, (Bytes{0x31, 0x32, 0x33}));

    // A set without data keeps its value byte instead, and the get returns it there with no data.
    ASSERT_EQ(Ask(store, SET, 0x0B06, 0x66, {}).answer.status, 0);
    const Exchange value = Ask(store, GET, 0x0B06, 0, {});
    EXPECT_EQ(value.answer.value, 0x66);
    EXPECT_TRUE(value.answer.data.empty());
}

TEST(SimRegisterStore, AGetWithNothingStoredAnswersTheSameBytesEveryTime) {
    SimRegisterStore first;
    SimRegisterStore second;
    const Exchange a = Ask(first, GET, 0x0204, 3, {});
    const Exchange b = Ask(second, GET, 0x0204, 3, {});
    ASSERT_EQ(a.answer.data.size(), 1024u);
    // Two separate stores agree, so the filler depends on the request and not on chance or on
    // earlier calls; another value gives other bytes.
    EXPECT_EQ(a.answer.data, b.answer.data);
    EXPECT_NE(a.answer.data, Ask(first, GET, 0x0204, 4, {}).answer.data);
    EXPECT_EQ(Ask(first, GET, 0x0402, 0, {}).answer.data.size(), 59u);
    EXPECT_EQ(Ask(first, SET, 0x0B04, 1, {}).answer.data.size(), 1u);
}

TEST(SimRegisterStore, RejectsRequestsOfTheWrongLengthAndUnknownSelectors) {
    SimRegisterStore store;
    EXPECT_EQ(Ask(store, SET, 0x000B, 1, {0x01}).answer.status, 1);  // wants 2 bytes
    EXPECT_EQ(Ask(store, GET, 0x0005, 0, {0x00}).answer.status, 1);  // wants none
    // A rejected set must leave nothing behind.
    EXPECT_FALSE(store.Stored(0x000B).has_value());

    EXPECT_EQ(Ask(store, GET, 0x0006, 0x21, {}).answer.status, 1);
    store.SetVersionText(0x21, "1.04");
    const Exchange version = Ask(store, GET, 0x0006, 0x21, {});
    EXPECT_EQ(version.answer.status, 0);
    // The text is filled up with zeros to 16 bytes.
    EXPECT_EQ(version.answer.data, (Bytes{'1', '.', '0', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SimRegisterStore, BlocksAreWrittenAndReadByAddressAndCount) {
    SimRegisterStore store;
    // Address 0x00001000, count 3, then the three bytes.
    ASSERT_EQ(
        Ask(store, SET, 0x0800, 0, {0x00, 0x10, 0x00, 0x00, 3, 0, 0xA1, 0xA2, 0xA3}).answer.status,
        0);
    // The count says 3 but only one byte follows, so the lengths disagree.
    EXPECT_EQ(Ask(store, SET, 0x0800, 0, {0x00, 0x10, 0x00, 0x00, 3, 0, 0xA1}).answer.status, 1);

    // Starts one byte later, at 0x1001, and asks for 2 bytes. The answer repeats address and count
    // before the data.
    const Exchange read = Ask(store, GET, 0x0800, 0, {0x01, 0x10, 0x00, 0x00, 2, 0});
    EXPECT_EQ(read.answer.data, (Bytes{0x01, 0x10, 0x00, 0x00, 2, 0, 0xA2, 0xA3}));
    // The other memory is separate.
    EXPECT_NE(store.ReadMemory(0x0802, 0x1000, 3), (Bytes{0xA1, 0xA2, 0xA3}));
}

TEST(SimRegisterStore, EchoesCodesItDoesNotKnow) {
    SimRegisterStore store;
    const Exchange echo = Ask(store, GET, 0x7777, 9, {1, 2, 3});
    EXPECT_TRUE(echo.sent);
    EXPECT_EQ(echo.answer.value, 9);
    EXPECT_EQ(echo.answer.data, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace orvane
