// One program at a time per speakerphone: what the lock does alike on every system.
#include "platform/DeviceLock.h"
#include "tests/platform/DeviceLockTest.h"

namespace orvane::test {
namespace {

// A lock held for one key is let go when the object is asked for another.
TEST_F(DeviceLockTest, AnotherKeyLetsTheFirstGo) {
    DeviceLock lock;
    ASSERT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
    ASSERT_EQ(lock.TryAcquire("usb-2"), DeviceLock::Status::Acquired);
    DeviceLock other;
    EXPECT_EQ(other.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
    EXPECT_EQ(other.TryAcquire("usb-2"), DeviceLock::Status::Held);
}

// The holder's file goes with it, whether it let go or the object went.
TEST_F(DeviceLockTest, HolderRemovesItsFileWhenItLetsGo) {
    {
        DeviceLock lock;
        ASSERT_EQ(lock.TryAcquire("usb-1"), DeviceLock::Status::Acquired);
        EXPECT_EQ(Files(), std::vector<std::string>{"orvane12-usb-1.lock"});
        DeviceLock refused;
        EXPECT_EQ(refused.TryAcquire("usb-1"), DeviceLock::Status::Held);
        EXPECT_EQ(Files().size(), 1u) << "the refused one removes nothing";
    }
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace orvane::test
