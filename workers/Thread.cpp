/*
 * Runs a named thread with start, run and exit hooks, a message queue and a stop with a time
 * limit. Start returns only after OnThreadStart has run on the new thread; Run follows if that
 * gave 0. Stopping is cooperative: m_running is cleared and Stop waits for the finished event,
 * setting aside a thread that is late. WaitUntilEnded joins the current thread and those set
 * aside.
 */
#include "workers/Thread.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "platform/ThreadLaunch.h"
#include "platform/Tick.h"

namespace orvane {

namespace {
constexpr size_t MAX_NAME_CHARACTERS = 63;
constexpr uint32_t STOP_POLL_MS = 100;

// Keeps at most max characters of a UTF-8 text, never cutting one in half.
std::string CutCharacters(const char* text, size_t max) {
    std::string out;
    size_t characters = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. With max 2, "aéb"
        // gives "aé", three bytes.
        const bool continuation = (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
        if (!continuation && characters++ == max) break;
        out.push_back(*p);
    }
    return out;
}

std::atomic<uint32_t> g_nextThreadId{1};
}  // namespace

// A std::thread destroyed while joinable ends the process, so all of them are joined first.
Thread::~Thread() { WaitUntilEnded(); }

bool Thread::Start(const char* name, int priority) {
    Event started;
    m_name = name ? CutCharacters(name, MAX_NAME_CHARACTERS) : std::string();
    m_running.store(1);
    if (priority != 0) return false;  // only the normal priority is offered here
    // Shared with the new thread, so the finished event is still there for it after Stop has
    // dropped its own reference.
    auto state = std::make_shared<RunState>();
    if (!LaunchThread(m_hThread, m_name,
                      [this, &started, state] { ThreadProc(this, &started, state); })) {
        return false;
    }
    m_runState = std::move(state);
    m_threadId = g_nextThreadId.fetch_add(1);
    // The thread holds a reference to started on this stack, so Start may not return before it is
    // set.
    started.Wait(-1);
    return true;
}

void Thread::ThreadProc(Thread* self, Event* started, const std::shared_ptr<RunState>& state) {
    if (!self->m_name.empty()) {
        // The kernel keeps 15 bytes of a thread's name.
        pthread_setname_np(pthread_self(), self->m_name.substr(0, 15).c_str());
    }
    int32_t code = self->OnThreadStart();
    started->Set();  // `started` lives on Start's stack: not touched after this
    // A nonzero code from OnThreadStart skips Run and becomes the exit code; OnThreadExit runs
    // either way.
    if (code == 0) code = self->Run();
    self->OnThreadExit();
    self->m_queueLive.store(false);
    self->m_exitCode.store(code);
    state->finished.Set();
}

bool Thread::Stop(uint32_t timeoutMs) {
    if (!m_hThread.joinable()) return true;
    RequestStop();
    const uint32_t start = GetTickCount32();
    bool ended = false;
    for (;;) {
        if (m_runState->finished.Wait(0)) {
            ended = true;
            break;
        }
        const uint32_t elapsed = TicksSince(start, GetTickCount32());
        if (elapsed > timeoutMs) break;
        // With a limit of 250 ms and 200 gone this waits at most 51, just enough for the elapsed
        // time to pass the limit.
        m_runState->finished.Wait(
            static_cast<int32_t>(std::min<uint32_t>(STOP_POLL_MS, timeoutMs - elapsed + 1)));
    }
    if (ended) {
        m_hThread.join();
    } else {
        // Still running, so it can be neither joined now nor destroyed; WaitUntilEnded joins it
        // later.
        m_untracked.push_back(std::move(m_hThread));
    }
    m_hThread = std::thread();
    m_runState.reset();
    m_threadId = 0;
    return true;
}

void Thread::RequestStop() { m_running.store(0); }

int32_t Thread::OnThreadStart() {
    // Emptied before it goes live, so messages left from an earlier run do not reach this one.
    m_queue.Clear();
    m_queueLive.store(true);
    return 0;
}

void Thread::OnThreadExit() {}

bool Thread::PostToThread(uint32_t message, intptr_t wparam, intptr_t lparam) {
    if (!m_queueLive.load()) return false;
    return m_queue.Post(message, wparam, lparam);
}

void Thread::WaitUntilEnded() {
    if (m_hThread.joinable()) m_hThread.join();
    for (std::thread& t : m_untracked) {
        if (t.joinable()) t.join();
    }
    m_untracked.clear();
    m_runState.reset();
}

}  // namespace orvane
