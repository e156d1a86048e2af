// The files the tool reads and writes: what it does alike on every system.
#include "tests/cli/CliFilesTest.h"

namespace orvane::test {
namespace {

// A file of this user is emptied and written, and a new one is made.
TEST_F(CliFilesTest, ATraceTakesAFileOfItsOwn) {
    const std::string old = Path("old.pcapng");
    Put(old, std::string(100000, 'x'));
    const std::string fresh = Path("fresh.pcapng");
    for (const std::string& trace : {old, fresh}) {
        SCOPED_TRACE(trace);
        const CliRun run = RunCli("--simulate --trace " + trace + " versions");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Load(trace).packets.size(), 10u);  // five version queries, five replies
    }
}

}  // namespace
}  // namespace orvane::test
