#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/MessageQueue.h"

namespace orvane {

constexpr uint32_t THREAD_STOP_TIMEOUT_MS = 20000;

// Base of the worker threads: Start returns once the new thread can take
// messages; Stop asks it to end and waits a bounded time, never killing it.
//
// A thread that outlives a timed-out Stop is no longer tracked by Stop, but the
// object still owns it: WaitUntilEnded (called by every subclass destructor)
// waits for it without limit, so an object is never freed under its thread.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    virtual bool Start(const char* name, int priority);
    virtual bool Stop(uint32_t timeoutMs);
    virtual int32_t Run() = 0;
    virtual void RequestStop();

    bool IsStarted() const { return m_hThread.joinable(); }
    const std::string& Name() const { return m_name; }
    // Posts to the thread's queue; false when the thread has no live queue.
    bool PostToThread(uint32_t message, intptr_t wparam, intptr_t lparam);

protected:
    // The first and the last the new thread runs; a subclass may add to them.
    virtual int32_t OnThreadStart();
    virtual void OnThreadExit();
    // Waits without limit for every thread this object ever started to end.
    void WaitUntilEnded();
    MessageQueue& Queue() { return m_queue; }

    uint32_t m_threadId = 0;
    std::thread m_hThread;
    std::atomic<int32_t> m_running{0};
    std::string m_name;

private:
    struct RunState {
        Event finished;
    };
    static void ThreadProc(Thread* self, Event* started, const std::shared_ptr<RunState>& state);

    std::shared_ptr<RunState> m_runState;
    // Threads that a timed-out Stop let go; joined by WaitUntilEnded.
    std::vector<std::thread> m_untracked;
    MessageQueue m_queue;
    std::atomic<bool> m_queueLive{false};
    std::atomic<int32_t> m_exitCode{0};
};

}  // namespace orvane
