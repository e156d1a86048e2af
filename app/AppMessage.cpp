#include "app/AppMessage.h"

#include <QCoreApplication>

namespace orvane {

QEvent::Type AppMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WindowMessageTarget::Attach(QObject* receiver) {
    std::lock_guard lock(m_lock);
    m_receiver = receiver;
}

bool WindowMessageTarget::IsAttached() const {
    std::lock_guard lock(m_lock);
    return m_receiver != nullptr;
}

bool WindowMessageTarget::Post(uint32_t message, intptr_t wparam, intptr_t lparam) {
    // Held while posting, so that Detach cannot return while an event is on its way to
    // a receiver that is about to be deleted. postEvent only queues; it never blocks.
    std::lock_guard lock(m_lock);
    if (m_receiver == nullptr) {
        return false;
    }
    QCoreApplication::postEvent(m_receiver, new AppMessageEvent(message, wparam, lparam));
    return true;
}

}  // namespace orvane
