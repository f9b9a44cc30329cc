#pragma once
// The one seam through which windows show modal message boxes, so tests can script them and
// nothing in a test waits for a human.

#include <QString>
#include <functional>

class QWidget;

namespace Ui {
// Shows a plain message box with an OK button (caption: the application's title when empty).
void ShowMessage(QWidget* pParent, const QString& strText, const QString& strCaption = QString());

// Tests install a hook; every message then goes to it instead of a box.
using MessageHook = std::function<void(const QString& strText, const QString& strCaption)>;
void SetMessageHook(MessageHook hook);
}  // namespace Ui
