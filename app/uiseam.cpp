#include "app/uiseam.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
CUserPrompts* gPrompts = nullptr;

// The extension of the filter's first pattern: "Program Files (*.dia3qm)" gives ".dia3qm".
QString FilterExtension(const QString& strFilter) {
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[^\\s;()*]+)"));
    const QRegularExpressionMatch m = pattern.match(strFilter);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A name typed without its extension ("backup") means the file with it when only that exists.
QString WithTypedExtension(const QString& strChosen, const QString& strFilter) {
    if (strChosen.isEmpty() || QFileInfo::exists(strChosen))
        return strChosen;
    const QString ext = FilterExtension(strFilter);
    if (!ext.isEmpty() && QFileInfo::exists(strChosen + ext))
        return strChosen + ext;
    return strChosen;
}
}  // namespace

bool CUserPrompts::AskOkCancel(QObject*, const QString&, const QString&) { return false; }
bool CUserPrompts::AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) {
    return AskOkCancel(pParent, strText, strCaption);
}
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
    return gPrompts ? WithTypedExtension(gPrompts->GetOpenFileName(pParent, strCaption, strFilter), strFilter)
                    : QString();
}

QString Ui::GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                            const QString& strFilter) {
    return gPrompts ? gPrompts->GetSaveFileName(pParent, strCaption, strSuggested, strFilter) : QString();
}

bool Ui::AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption) {
    return gPrompts && gPrompts->AskOkCancel(pParent, strText, strCaption);
}

bool Ui::AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) {
    return gPrompts && gPrompts->AskYesNo(pParent, strText, strCaption);
}

bool Ui::OpenDocument(QObject* pParent, const QString& strPath) {
    return gPrompts && gPrompts->OpenDocument(pParent, strPath);
}
