/*
 * Runs numbered device commands one at a time against the attached engine. AttachEngine hands the
 * engine over, Execute times Run when an observer is set, and Run looks up the handler and calls
 * it with the shared record. Close and the destructor both free the engine through FreeEngine,
 * under m_lock. Stop takes only m_stopLock, so it can reach the engine while a command is running.
 */
#include "workers/CDeviceCommApp.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "workers/CommandDispatch.h"

namespace orvane {

namespace {
std::atomic<CommandObserver> g_commandObserver{nullptr};
}  // namespace

void CDeviceCommApp::SetCommandObserver(CommandObserver observer) {
    g_commandObserver.store(observer);
}

CDeviceCommApp::CDeviceCommApp() = default;

CDeviceCommApp::~CDeviceCommApp() {
    {
        std::lock_guard lock(m_lock);
        FreeEngine();
        m_state = 0;
    }
    m_ready.store(0);
}

// The caller holds m_lock. m_stoppable is cleared first, under m_stopLock, so a concurrent Stop
// either finishes its call before the engine is destroyed or finds null.
void CDeviceCommApp::FreeEngine() {
    if (!m_engine) return;
    {
        std::lock_guard stopLock(m_stopLock);
        m_stoppable = nullptr;
    }
    m_engine->Shutdown();
    m_engine.reset();
}

void CDeviceCommApp::Stop() {
    // The flag first: a command that finds it clear holds m_lock already, so its engine
    // is the one stopped here; every later one finds it set.
    m_stopped.store(true);
    std::lock_guard stopLock(m_stopLock);
    if (m_stoppable != nullptr) m_stoppable->Stop();
}

uint64_t CDeviceCommApp::RequestsSent() {
    std::lock_guard lock(m_lock);
    return m_requestsSent;
}

int32_t CDeviceCommApp::Execute(int32_t number) {
    const CommandObserver observer = g_commandObserver.load();
    if (observer == nullptr) return Run(number);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = Run(number);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // Run has released its own hold on m_lock by now. The cap keeps a command longer than about 71
    // minutes from wrapping to a small number.
    observer(number, result, static_cast<uint32_t>(std::min<int64_t>(took.count(), UINT32_MAX)));
    return result;
}

int32_t CDeviceCommApp::Run(int32_t number) {
    std::lock_guard lock(m_lock);
    if (m_stopped.load()) return ERR_STOPPED;
    if (!m_engine) return ERR_NO_ENGINE;
    std::lock_guard engineLock(m_engine->m_engineLock);
    const CommandHandler handler = FindCommandHandler(number);
    if (handler == nullptr) return ERR_UNKNOWN_COMMAND;
    // Only the difference is added, so the total carries on across engines: a count going from 5
    // to 7 adds 2.
    const uint64_t sentBefore = m_engine->RequestsSent();
    const int32_t result = handler(m_engine.get(), &m_params);
    m_requestsSent += m_engine->RequestsSent() - sentBefore;
    return result;
}

int32_t CDeviceCommApp::Close() {
    std::lock_guard lock(m_lock);
    // Without an engine the state is 0, so a repeated Close returns 0 and does nothing.
    if (m_state != 1) return m_state;
    // Holding m_lock is enough: a running command holds it too, so we wait for it.
    FreeEngine();
    m_state = 0;
    return 0;
}

bool CDeviceCommApp::AttachEngine(std::unique_ptr<ProtocolEngine>& engine) {
    std::lock_guard lock(m_lock);
    if (m_engine || !engine) return false;
    m_engine = std::move(engine);
    m_state = 1;
    std::lock_guard stopLock(m_stopLock);
    m_stoppable = m_engine.get();
    return true;
}

bool CDeviceCommApp::HasEngine() {
    std::lock_guard lock(m_lock);
    return m_engine != nullptr;
}

int32_t CDeviceCommApp::State() {
    std::lock_guard lock(m_lock);
    return m_state;
}

}  // namespace orvane
