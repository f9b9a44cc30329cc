#include "window/messageboxprompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "window/mimeviewer.h"

namespace {
QWidget* AsWidget(QObject* pParent) { return qobject_cast<QWidget*>(pParent); }
}   // namespace

void CMessageBoxPrompts::ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) {
    const QString caption = strCaption.isEmpty() ? QApplication::applicationDisplayName() : strCaption;
    QMessageBox box(QMessageBox::NoIcon, caption, strText, QMessageBox::Ok, AsWidget(pParent));
    box.exec();
}

QString CMessageBoxPrompts::GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter) {
    QFileDialog dialog(AsWidget(pParent), strCaption, QString(), strFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile would refuse a name typed without its extension; Ui::GetOpenFileName finds
    // the file with it, and a name that matches nothing is reported by the reader.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString CMessageBoxPrompts::GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                                            const QString& strFilter) {
    return QFileDialog::getSaveFileName(AsWidget(pParent), strCaption, strSuggested, strFilter);
}

bool CMessageBoxPrompts::AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption) {
    const QString caption = strCaption.isEmpty() ? QApplication::applicationDisplayName() : strCaption;
    QMessageBox box(QMessageBox::Question, caption, strText, QMessageBox::Ok | QMessageBox::Cancel, AsWidget(pParent));
    return box.exec() == QMessageBox::Ok;
}

bool CMessageBoxPrompts::AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) {
    const QString caption = strCaption.isEmpty() ? QApplication::applicationDisplayName() : strCaption;
    QMessageBox box(QMessageBox::Question, caption, strText, QMessageBox::Yes | QMessageBox::No, AsWidget(pParent));
    // Enter alone must not cut a link or abandon an upgrade.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool CMessageBoxPrompts::OpenDocument(QObject*, const QString& strPath) {
    // xdg-open "succeeds" whether or not anything can show the file: ask the registry first.
    return HasRegisteredViewer(QStringLiteral("application/pdf")) &&
           QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

bool CMessageBoxPrompts::IsOnTop(QObject* pAsker) {
    const QWidget* pWidget = AsWidget(pAsker);
    if (!pWidget || !pWidget->isVisible())
        return false;
    // A modal dialog opened since (another dialog, a box not of this seam) would have the box
    // over it.
    const QWidget* pModal = QApplication::activeModalWidget();
    return !pModal || pModal == pWidget->window();
}
