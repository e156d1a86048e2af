#include "app/qt/MessageBox.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include "app/qt/UiText.h"

namespace orvane {
namespace {

// Room beside the caption for the window manager's icon and buttons.
constexpr int CAPTION_ROOM = 120;

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(const MessageBoxRequest& request) {
    if (Hook()) {
        return Hook()(request);
    }
    QMessageBox box(request.owner);
    box.setWindowTitle(request.caption);
    box.setTextFormat(Qt::PlainText);
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(text);
    box.setIcon(request.icon == MessageBoxIcon::Error ? QMessageBox::Critical
                                                      : QMessageBox::Information);
    // The buttons read the program's own texts in its language, not the toolkit's.
    QPushButton* ok = box.addButton(LoadText(IDS_OK), QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (request.buttons == MessageBoxButtons::OkCancel) {
        cancel = box.addButton(LoadText(IDS_CANCEL), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    } else {
        box.setEscapeButton(ok);
    }
    box.setDefaultButton(ok);
    // Wide enough for the whole caption, as the system's boxes are.
    if (auto* layout = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = box.fontMetrics().horizontalAdvance(request.caption) + CAPTION_ROOM;
        layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                        layout->rowCount(), 0, 1, layout->columnCount());
    }
    box.exec();
    if (cancel != nullptr && box.clickedButton() != ok) {
        return IDCANCEL;
    }
    return IDOK;
}

}  // namespace orvane
