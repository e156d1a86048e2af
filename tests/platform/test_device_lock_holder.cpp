// Who holds a speakerphone's lock, in words: the same on every system.
#include <gtest/gtest.h>

#include "platform/DeviceLock.h"
#include "platform/PrintableText.h"

namespace orvane {
namespace {

// Any program may give itself any name: only its printable start is shown, on a terminal
// or in a window.
TEST(DeviceLockHolder, OnlyAPrintableNameIsShown) {
    const struct {
        const char* name;
        std::string given;
        std::string shown;
    } cases[] = {
        {"plain", "orvane12-cli", "orvane12-cli"},
        {"spaces and punctuation", "my tool (2).", "my tool (2)."},
        {"UTF-8", "\xE6\x9B\xB4\xE6\x96\xB0-tool", "\xE6\x9B\xB4\xE6\x96\xB0-tool"},
        {"title change", "x\x1B]0;owned\x07", "x"},
        {"screen clear", "\x1B[2J\x1B[H", ""},
        {"newline", "a\nb", "a"},
        {"delete", "a\x7F", "a"},
        {"C1 control in UTF-8 (CSI)",
         "a\xC2\x9B"
         "2J",
         "a"},
        {"raw C1 byte",
         "a\x9B"
         "2J",
         "a"},
        {"cut in the middle of a character", "tool\xE6\x9B", "tool"},
        {"overlong slash", "a\xC0\xAF", "a"},
        {"surrogate", "a\xED\xA0\x80", "a"},
        {"no-break space stays",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintableText(c.given), c.shown);
    }
}

TEST(DeviceLockHolder, DescribesWhatIsKnown) {
    EXPECT_EQ((DeviceLockHolder{1234, "orvane12-cli"}.Describe()), "orvane12-cli, PID 1234");
    EXPECT_EQ((DeviceLockHolder{1234, ""}.Describe()), "PID 1234");
    EXPECT_EQ((DeviceLockHolder{0, ""}.Describe()), "?");
}

}  // namespace
}  // namespace orvane
