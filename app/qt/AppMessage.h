#pragma once
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/MessageQueue.h"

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

class MessageRelay;

// The MessageTarget of a window: hands AppMessageEvents to its receiver on the GUI thread.
// Workers may post at any time; once Detach has returned nothing more reaches the
// receiver. The message itself crosses the threads in a queue of ours, guarded by our
// own lock; only a bare wake-up goes through Qt's event queue, and the event is made and
// sent on the GUI thread.
class WindowMessageTarget : public MessageTarget {
public:
    // Made on the GUI thread.
    WindowMessageTarget();
    explicit WindowMessageTarget(QObject* receiver);
    ~WindowMessageTarget() override;
    WindowMessageTarget(const WindowMessageTarget&) = delete;
    WindowMessageTarget& operator=(const WindowMessageTarget&) = delete;

    void Attach(QObject* receiver);
    void Detach() { Attach(nullptr); }
    // Whether a window receives the messages now.
    bool IsAttached() const;

    bool Post(uint32_t message, intptr_t wparam, intptr_t lparam) override;

private:
    friend class MessageRelay;
    // On the GUI thread: sends the oldest message waiting to the receiver.
    void DeliverOne();

    mutable std::mutex m_lock;
    QObject* m_receiver = nullptr;  // guarded by m_lock
    std::deque<Message> m_pending;  // guarded by m_lock
    std::unique_ptr<MessageRelay> m_relay;
};

// Lives on the GUI thread; its slot is the wake-up a worker queues.
class MessageRelay : public QObject {
    Q_OBJECT
public:
    explicit MessageRelay(WindowMessageTarget& target) : m_target(target) {}

public slots:
    void Deliver() { m_target.DeliverOne(); }

private:
    WindowMessageTarget& m_target;
};

}  // namespace orvane
