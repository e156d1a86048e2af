#include "workers/CDeviceCommApp.h"

#include "protocol/ProtocolEngine.h"
#include "protocol/ResultCodes.h"
#include "workers/CommandDispatch.h"

namespace orvane {

CDeviceCommApp::CDeviceCommApp() = default;

CDeviceCommApp::~CDeviceCommApp() {
    {
        std::lock_guard lock(m_lock);
        FreeEngine();
        m_state = 0;
    }
    m_ready.store(0);
}

void CDeviceCommApp::FreeEngine() {
    if (!m_engine) return;
    {
        std::lock_guard stopLock(m_stopLock);
        m_stoppable = nullptr;
    }
    m_engine->Shutdown();
    m_engine.reset();
}

void CDeviceCommApp::StopEngine() {
    std::lock_guard stopLock(m_stopLock);
    if (m_stoppable != nullptr) m_stoppable->m_stop.store(1);
}

int32_t CDeviceCommApp::Execute(int32_t number) {
    std::lock_guard lock(m_lock);
    if (!m_engine) return ERR_NO_ENGINE;
    std::lock_guard engineLock(m_engine->m_engineLock);
    const CommandHandler handler = FindCommandHandler(number);
    if (handler == nullptr) return ERR_UNKNOWN_COMMAND;
    return handler(m_engine.get(), &m_params);
}

int32_t CDeviceCommApp::Close() {
    std::lock_guard lock(m_lock);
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
