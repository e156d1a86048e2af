#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace orvane {

// Answers of a message box, with the numbers the dialogs compare against.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

enum class MessageBoxIcon { Information, Error };
enum class MessageBoxButtons { Ok, OkCancel };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;  // as the text table has it, "\r\n" included
    QString caption;
    MessageBoxIcon icon = MessageBoxIcon::Information;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
};

// Shows a modal message box and returns IDOK or IDCANCEL (closing it counts as the
// last button's answer, as the system's boxes do).
int ShowMessageBox(const MessageBoxRequest& request);

// Replaces every message box by a call to the hook, which returns the answer. Lets the
// tests read and answer the boxes without a screen. Empty restores the real boxes.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace orvane
