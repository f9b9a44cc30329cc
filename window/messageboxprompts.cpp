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
    return QFileDialog::getOpenFileName(AsWidget(pParent), strCaption, QString(), strFilter);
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

bool CMessageBoxPrompts::OpenDocument(QObject*, const QString& strPath) {
    // xdg-open "succeeds" whether or not anything can show the file: ask the registry first.
    return HasRegisteredViewer(QStringLiteral("application/pdf")) &&
           QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}
