// The files the tool reads and writes, on Linux: pipes, links, directories and other
// users' files.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/CliFilesTest.h"

namespace orvane::test {
namespace {

// A tool that waits on a pipe is ended by timeout (exit 124) instead of holding the test up.
constexpr const char* BOUNDED = "timeout 60 env";

// Only a regular file is an image: a pipe nobody writes to and a directory are refused at
// once, by image and update alike, and nothing is sent.
TEST_F(CliFilesTest, AnImageThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::string error;
    } cases[] = {
        {"pipe", fifo,
         fifo + " is not a regular file (a pipe, a socket or a device); a firmware image is read "
                "only from a file."},
        {"directory", m_dir.string(),
         m_dir.string() + " is a directory, not a firmware image file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectImageRefused(RunCli("--json image " + c.path, BOUNDED),
                           RunCli("--simulate --verbose --json update --image " + c.path, BOUNDED),
                           c.error);
    }
}

// A trace goes only into a file the tool may take: it never follows a symbolic link
// (under sudo that would truncate whatever the link names), never opens a pipe, a
// directory, another user's file or a file with other names; nothing is emptied, and the
// tool says so and ends with 2.
TEST_F(CliFilesTest, ATraceIsRefusedAnythingButAFileOfItsOwn) {
    const std::string precious = Path("precious.txt");
    const std::string keep = "the user's own words\n";
    Put(precious, keep);
    std::filesystem::create_symlink(precious, Path("link.pcapng"));
    std::filesystem::create_symlink(Path("nowhere.txt"), Path("dangling.pcapng"));
    ASSERT_EQ(mkfifo(Path("fifo.pcapng").c_str(), 0600), 0);
    std::filesystem::create_directory(Path("dir.pcapng"));
    std::filesystem::create_hard_link(precious, Path("second-name.pcapng"));
    struct Case {
        std::string name;
        std::string why;
    };
    std::vector<Case> cases = {
        {"link.pcapng", "a symbolic link, which is never followed"},
        {"dangling.pcapng", "a symbolic link, which is never followed"},
        {"fifo.pcapng", "not a regular file"},
        {"dir.pcapng", "a directory"},
        {"second-name.pcapng", "a file with other names (hard links), which is never overwritten"},
    };
    // Only root can give a file to another user.
    if (geteuid() == 0) {
        Put(Path("theirs.pcapng"), keep);
        ASSERT_EQ(chown(Path("theirs.pcapng").c_str(), 65534, 65534), 0);
        cases.push_back({"theirs.pcapng", "a file of another user, which is never overwritten"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTraceRefused(RunCli("--simulate --trace " + Path(c.name) + " versions", BOUNDED),
                           Path(c.name), c.why);
    }
    EXPECT_EQ(Content(precious), keep);
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere.txt")));
    if (geteuid() == 0) {
        EXPECT_EQ(Content(Path("theirs.pcapng")), keep);
    }
}

// A new trace is for this user alone.
TEST_F(CliFilesTest, ANewTraceIsForThisUserAlone) {
    const std::string fresh = Path("fresh.pcapng");
    const CliRun run = RunCli("--simulate --trace " + fresh + " versions");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace orvane::test
