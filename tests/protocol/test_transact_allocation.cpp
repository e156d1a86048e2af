// Counts every operator new in the process while transactions run: the engine,
// the transport and the simulated device together allocate nothing per transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "protocol/ResultCodes.h"
#include "tests/support/SimFixture.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void* Allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvane {
namespace {

class TransactAllocationTest : public SimFixture {};

TEST_F(TransactAllocationTest, TransactionsAllocateNothing) {
    m_sim->KeepLog(false);
    uint8_t* r = m_engine->m_requestBuffer.data();
    // A firmware block's size (4,110 bytes: one first, 64 middle and one last
    // report) and a one-report request.
    const uint8_t block[8] = {0x00, 0x01, 0x09, 0x00, 0x00, 0x00, 0x06, 0x10};
    const uint8_t get[8] = {0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto run = [&](int times) {
        for (int i = 0; i < times; ++i) {
            std::copy(block, block + 8, r);
            ASSERT_EQ(Transact(4110), ERR_OK);
            std::copy(get, get + 8, r);
            ASSERT_EQ(Transact(8), ERR_OK);
        }
    };
    run(5);  // first-use allocations (thread-locals, lazily built state) happen here

    g_allocations.store(0);
    g_counting.store(true);
    run(100);
    g_counting.store(false);
    EXPECT_EQ(g_allocations.load(), 0u);
}

}  // namespace
}  // namespace orvane
