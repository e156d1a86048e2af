#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

namespace orvane {

// Keeps the user's input from a window and the controls in it, without disabling them:
// a disabled control is drawn grey, and a window that only waits for an update must
// keep its texts in their colours. Mouse, wheel, keys and shortcuts, touch, drags and
// drops and the context menu are swallowed while blocked. Windows of their own (the
// progress dialog, message boxes) are not touched, even when the window owns them.
class InputBlocker : public QObject {
    Q_OBJECT
public:
    explicit InputBlocker(QWidget* window);
    ~InputBlocker() override;

    void SetBlocked(bool blocked);
    bool IsBlocked() const { return m_blocked; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool InsideWindow(QObject* receiver) const;

    QPointer<QWidget> m_window;
    bool m_blocked = false;
};

}  // namespace orvane
