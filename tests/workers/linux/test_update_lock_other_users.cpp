// Another user of this computer can neither keep an update from the speakerphone nor make
// it go on without its lock. Whatever they put where every user may make names, where
// earlier versions kept the speakerphones' locks (/run/lock: a file of mode 000, a symbolic
// link, a FIFO, a folder at the lock's name), and that place read-only, change nothing: the
// update takes its lock, every other program is refused until it is done, and it completes.
// /run/lock here is a tmpfs in a mount namespace of the test's own, never the machine's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/FirmFile.h"
#include "platform/DeviceLock.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tests/support/linux/OtherUser.h"
#include "tools/ImageGen.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdateSession.h"

using namespace orvane;
using orvane::test::AsOtherUser;

namespace {

constexpr const char* SHARED_PLACE = "/run/lock";
constexpr uint8_t KIND_CODE_UAMC = 3;

// What another program finds when it tries to take the speakerphone now.
DeviceLock::Status AnotherProgramTries(const std::string& path) {
    DeviceLock other;
    return other.TryAcquire(DeviceConnection::LockKey(path, ""));
}

class OtherUsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
        // Only this thread, and the threads it starts, see the mounts made from here on.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace of its own here (" << std::strerror(errno)
                         << "): the test would have to change the machine's " << SHARED_PLACE;
        }
        ASSERT_EQ(mount("tmpfs", SHARED_PLACE, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64k"),
                  0)
            << std::strerror(errno);
        // The locks go where the program puts them by itself: no directory named for them,
        // and a runtime directory of the test's own (the environment is read once, at the
        // first lock, which is yet to come).
        char dir[] = "/tmp/orvane12-other-users-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_lockDir = dir;
        unsetenv(DEVICE_LOCK_DIR_VARIABLE);
        setenv("XDG_RUNTIME_DIR", m_lockDir.c_str(), 1);

        SetAnswerTimeoutCapForTesting(1000);
        SimSpeakerphone::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        m_sim->Speakerphone().PowerOn(DEVICE_MODE_NORMAL);
        // Where an earlier version kept this speakerphone's lock.
        m_oldLock = std::string(SHARED_PLACE) + "/" +
                    DeviceLockFileName(DeviceConnection::LockKey(m_sim->Path(), ""));
    }

    void TearDown() override {
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
        std::error_code ignored;
        if (!m_lockDir.empty()) std::filesystem::remove_all(m_lockDir, ignored);
    }

    // A whole update in a session of its own, another program trying to take the
    // speakerphone at each phase and mode report; its result.
    int32_t UpdateWhileOthersTry() {
        struct Prober : UpdateListener {
            std::string path;
            std::vector<DeviceLock::Status> found;
            void OnPhase(const UpdateProgress&) override {
                found.push_back(AnotherProgramTries(path));
            }
            void OnDeviceMode(int32_t) override { found.push_back(AnotherProgramTries(path)); }
        } prober;
        prober.path = m_sim->Path();
        UpdateSession session;
        SessionTimings& timings = session.Timings();
        timings.watchIntervalMs = 5;
        timings.sequence.pollIntervalMs = 5;
        timings.sequence.settleStepMs = 1;
        timings.sequence.firstWaitPolls = 200;
        EXPECT_TRUE(session.LoadImage(imagegen::MakeImage({m_uamc})).Ok());
        EXPECT_TRUE(session.WaitForFirstReport());
        EXPECT_TRUE(session.IsConnected());
        EXPECT_EQ(session.LockError(), "");
        EXPECT_FALSE(session.DeviceBusy());
        session.SetListener(&prober);
        EXPECT_EQ(session.StartUpdate(), UpdateStart::Started);
        EXPECT_TRUE(std::filesystem::exists(
            m_lockDir + "/" + DeviceLockFileName(DeviceConnection::LockKey(m_sim->Path(), ""))))
            << "the lock's file is in the user's runtime directory";
        const int32_t result = session.AwaitResult();
        EXPECT_TRUE(session.WaitForReturn().verified);
        EXPECT_GE(prober.found.size(), 6u) << "phases and both restarts";
        EXPECT_EQ(prober.found,
                  std::vector<DeviceLock::Status>(prober.found.size(), DeviceLock::Status::Held));
        session.SetListener(nullptr);
        return result;
    }

    std::string m_lockDir;
    std::string m_oldLock;
    std::unique_ptr<SimBusDevice> m_sim;
    const std::vector<uint8_t> m_uamc = imagegen::MakeComponent(FIRM_KIND_UAMC, 9000, "1.04");
};

TEST_F(OtherUsersTest, NothingInTheSharedPlaceKeepsOrSpoilsTheUpdatesLock) {
    const std::string name = m_oldLock;
    struct Squat {
        const char* what;
        std::function<int()> make;  // as the other user; 0 when made
    };
    const std::vector<Squat> squats = {
        {"a file of mode 000",
         [&] {
             const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
             return fd >= 0 && close(fd) == 0 ? 0 : 1;
         }},
        {"a symbolic link", [&] { return symlink("/etc/passwd", name.c_str()) == 0 ? 0 : 1; }},
        {"a FIFO", [&] { return mkfifo(name.c_str(), 0666) == 0 ? 0 : 1; }},
        {"a folder", [&] { return mkdir(name.c_str(), 0700) == 0 ? 0 : 1; }},
    };
    for (const Squat& squat : squats) {
        SCOPED_TRACE(squat.what);
        std::error_code ignored;
        std::filesystem::remove_all(name, ignored);
        ASSERT_EQ(AsOtherUser(squat.make), 0);
        EXPECT_EQ(UpdateWhileOthersTry(), ERR_OK);
    }
    // And the place read-only, the folder still in it.
    SCOPED_TRACE("the place read-only");
    ASSERT_EQ(mount(nullptr, SHARED_PLACE, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const std::string another = name + "-x";
    EXPECT_EQ(AsOtherUser([&] { return mkdir(another.c_str(), 0700) == 0 ? 0 : errno; }), EROFS);
    EXPECT_EQ(UpdateWhileOthersTry(), ERR_OK);
    EXPECT_EQ(m_sim->Speakerphone().Firmware().Written(KIND_CODE_UAMC), m_uamc);
    EXPECT_EQ(AnotherProgramTries(m_sim->Path()), DeviceLock::Status::Acquired)
        << "let go when each session ended";
}

}  // namespace
