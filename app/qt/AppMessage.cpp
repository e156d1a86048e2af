#include "app/qt/AppMessage.h"

#include <QCoreApplication>

namespace orvane {

QEvent::Type AppMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

WindowMessageTarget::WindowMessageTarget() : m_relay(std::make_unique<MessageRelay>(*this)) {}

WindowMessageTarget::WindowMessageTarget(QObject* receiver) : WindowMessageTarget() {
    m_receiver = receiver;
}

WindowMessageTarget::~WindowMessageTarget() = default;

void WindowMessageTarget::Attach(QObject* receiver) {
    std::lock_guard lock(m_lock);
    m_receiver = receiver;
    // Messages for the window before belong to it alone.
    m_pending.clear();
}

bool WindowMessageTarget::IsAttached() const {
    std::lock_guard lock(m_lock);
    return m_receiver != nullptr;
}

bool WindowMessageTarget::Post(uint32_t message, intptr_t wparam, intptr_t lparam) {
    std::lock_guard lock(m_lock);
    if (m_receiver == nullptr) {
        return false;
    }
    m_pending.push_back({message, wparam, lparam});
    // Queues only; never blocks.
    QMetaObject::invokeMethod(m_relay.get(), "Deliver", Qt::QueuedConnection);
    return true;
}

void WindowMessageTarget::DeliverOne() {
    QObject* receiver = nullptr;
    Message message;
    {
        std::lock_guard lock(m_lock);
        if (m_receiver == nullptr || m_pending.empty()) {
            return;
        }
        receiver = m_receiver;
        message = m_pending.front();
        m_pending.pop_front();
    }
    // Detach runs on this thread too, so the receiver cannot go before the event is sent.
    AppMessageEvent event(message.message, message.wparam, message.lparam);
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace orvane
