#include "app/uiseam.h"

#include <QDebug>

namespace {
CUserPrompts* gPrompts = nullptr;
}  // namespace

bool CUserPrompts::AskOkCancel(QObject*, const QString&, const QString&) { return false; }
bool CUserPrompts::OpenDocument(QObject*, const QString&) { return false; }

CUserPrompts* Ui::SetPrompts(CUserPrompts* pPrompts) {
    CUserPrompts* previous = gPrompts;
    gPrompts = pPrompts;
    return previous;
}

void Ui::ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) {
    if (gPrompts)
        gPrompts->ShowMessage(pParent, strText, strCaption);
    else
        qWarning().noquote() << strText;
}

QString Ui::GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter) {
    return gPrompts ? gPrompts->GetOpenFileName(pParent, strCaption, strFilter) : QString();
}

QString Ui::GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                            const QString& strFilter) {
    return gPrompts ? gPrompts->GetSaveFileName(pParent, strCaption, strSuggested, strFilter) : QString();
}

bool Ui::AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption) {
    return gPrompts && gPrompts->AskOkCancel(pParent, strText, strCaption);
}

bool Ui::OpenDocument(QObject* pParent, const QString& strPath) {
    return gPrompts && gPrompts->OpenDocument(pParent, strPath);
}
