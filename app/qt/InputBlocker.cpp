/*
 * Swallows user input for one window through an event filter on the whole application. SetBlocked
 * installs or removes the filter; while it is in place, eventFilter drops an event if IsInput
 * lists its type and InsideWindow finds its receiver in m_window. Other events, such as painting
 * and timers, pass through.
 */
#include "app/qt/InputBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace orvane {

namespace {

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::NativeGesture:
            return true;
        default:
            return false;
    }
}

}  // namespace

InputBlocker::InputBlocker(QWidget* window) : QObject(window), m_window(window) {}

InputBlocker::~InputBlocker() { SetBlocked(false); }

void InputBlocker::SetBlocked(bool blocked) {
    // With the state unchanged, or no application object to filter on, there is only the flag to
    // record.
    if (blocked == m_blocked || qApp == nullptr) {
        m_blocked = blocked;
        return;
    }
    m_blocked = blocked;
    // On the application, so that events reach the filter whichever control they are
    // for, before the control or the shortcut map sees them.
    if (blocked) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool InputBlocker::InsideWindow(QObject* receiver) const {
    // The QPointer turns null once the window is destroyed; nothing counts as inside then.
    if (m_window == nullptr) {
        return false;
    }
    // Input reaches the native QWindow before Qt passes it to a widget, so that object has to
    // match too.
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        return window == m_window->windowHandle();
    }
    // Shortcuts and actions are not widgets themselves; their nearest widget counts.
    for (QObject* object = receiver; object != nullptr; object = object->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(object)) {
            // window() stops at the nearest top-level widget, so a message box owned by m_window
            // yields itself and stays usable.
            return widget->window() == m_window;
        }
    }
    return false;
}

bool InputBlocker::eventFilter(QObject* receiver, QEvent* event) {
    return m_blocked && IsInput(event->type()) && InsideWindow(receiver);
}

}  // namespace orvane
