#pragma once
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>

#include "platform/MessageTarget.h"

namespace orvane {

// A window message posted by a worker thread: number, wparam and lparam.
class AppMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    AppMessageEvent(uint32_t message, intptr_t wparam, intptr_t lparam)
        : QEvent(EventType()), m_message(message), m_wparam(wparam), m_lparam(lparam) {}

    uint32_t m_message;
    intptr_t m_wparam;
    intptr_t m_lparam;
};

// The MessageTarget of a window: posts AppMessageEvents to its receiver on the GUI
// thread. Workers may post at any time; once Detach has returned nothing more reaches
// the receiver, and Qt drops the events still queued for an object when it is deleted.
class WindowMessageTarget : public MessageTarget {
public:
    WindowMessageTarget() = default;
    explicit WindowMessageTarget(QObject* receiver) : m_receiver(receiver) {}
    WindowMessageTarget(const WindowMessageTarget&) = delete;
    WindowMessageTarget& operator=(const WindowMessageTarget&) = delete;

    void Attach(QObject* receiver);
    void Detach() { Attach(nullptr); }
    // Whether a window receives the messages now.
    bool IsAttached() const;

    bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) override;

private:
    mutable std::mutex m_lock;
    QObject* m_receiver = nullptr;
};

}  // namespace orvane
