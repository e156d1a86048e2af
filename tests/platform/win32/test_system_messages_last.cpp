// Our headers before Windows' ones: the names keep working once its macros are defined.
#include <gtest/gtest.h>

#include "platform/MessageQueue.h"
#include "workers/UpdateSession.h"
// Windows' headers last, on purpose.
#include <windows.h>

using namespace orvane;

namespace {

static_assert(WM_APP == 0x8000 && WM_QUIT == 0x0012);
static_assert(WM_APP_PROGRESS == WM_APP + 2 && WM_APP_DEVICE_ACCESS == WM_APP + 6);

TEST(SystemMessagesLast, OurMessagesPassThroughAWindowsThreadQueueUnchanged) {
    // The system's own queue of this thread carries our numbers as it carries its own.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP_DEVICE_MODE, 2, 0));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP, WM_APP + 0x3FFF, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_APP_DEVICE_MODE));
    EXPECT_EQ(message.wParam, 2u);
}

}  // namespace
