// Who holds a speakerphone's lock, in words: the same on every system.
#include <gtest/gtest.h>

#include "platform/DeviceLock.h"

namespace orvane {
namespace {

TEST(DeviceLockHolder, DescribesWhatIsKnown) {
    EXPECT_EQ((DeviceLockHolder{1234, "orvane12-cli"}.Describe()), "orvane12-cli, PID 1234");
    EXPECT_EQ((DeviceLockHolder{1234, ""}.Describe()), "PID 1234");
    EXPECT_EQ((DeviceLockHolder{0, ""}.Describe()), "?");
}

}  // namespace
}  // namespace orvane
