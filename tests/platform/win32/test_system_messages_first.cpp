// Windows' headers before ours: their WM_APP and WM_QUIT macros stand, with our values.
#include <windows.h>
// After windows.h, on purpose.
#include <gtest/gtest.h>

#include "platform/MessageQueue.h"
#include "workers/UpdateSession.h"

using namespace orvane;

namespace {

static_assert(WM_APP_DEVICE_MODE == 0x8004 && WM_APP_UPDATE_STEP == 0x8005);

TEST(SystemMessagesFirst, TheQuitMessageIsTheSystemsAndEndsAQueuesWait) {
    MessageQueue queue;
    EXPECT_TRUE(queue.Post(WM_QUIT, 3, 0));
    Message message;
    ASSERT_TRUE(queue.Wait(message, 0));
    EXPECT_EQ(message.message, 0x0012u);
    EXPECT_EQ(message.wparam, 3);
}

}  // namespace
