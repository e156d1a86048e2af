// Under Wine the test programs' output reaches the suite only once they end (wine-run), so
// a test that hangs until the suite's time limit kills its program would leave no word of
// where it hung. A test still running after WATCHDOG_LIMIT ends its program instead, with
// its name and what was written so far.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Below the suite's shortest time limit for a Windows test (300 s).
constexpr auto WATCHDOG_LIMIT = std::chrono::seconds(280);

class Watchdog : public testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const testing::UnitTest&) override {
        m_thread = std::thread([this] { Watch(); });
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    void OnTestStart(const testing::TestInfo& test) override {
        std::lock_guard lock(m_mutex);
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        m_started = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(m_mutex);
        m_test.clear();
        m_changed.notify_all();
    }

private:
    void Watch() {
        std::unique_lock lock(m_mutex);
        while (!m_ended) {
            if (m_test.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const auto deadline = m_started + WATCHDOG_LIMIT;
            if (std::chrono::steady_clock::now() < deadline) {
                m_changed.wait_until(lock, deadline);
                continue;
            }
            const std::string text = "\nwatchdog: " + m_test + " has run for " +
                                     std::to_string(WATCHDOG_LIMIT.count()) +
                                     " s; the test program ends here.\n";
            std::fflush(stdout);
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                      &written, nullptr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::string m_test;
    std::chrono::steady_clock::time_point m_started;
    std::thread m_thread;
};

const bool g_watchdogInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

}  // namespace
