#include "app/uiseam.h"

#include <QApplication>
#include <QMessageBox>

namespace {
Ui::MessageHook& Hook() {
    static Ui::MessageHook hook;
    return hook;
}
}  // namespace

void Ui::ShowMessage(QWidget* pParent, const QString& strText, const QString& strCaption) {
    const QString caption = strCaption.isEmpty() ? QApplication::applicationDisplayName() : strCaption;
    if (Hook()) {
        Hook()(strText, caption);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, strText, QMessageBox::Ok, pParent);
    box.exec();
}

void Ui::SetMessageHook(MessageHook hook) { Hook() = std::move(hook); }
