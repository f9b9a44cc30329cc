/*
 * Puts the application's questions to the user in blocking dialogs; main registers one object
 * before building the window and withdraws it after the event loop.
 */
#pragma once
// The program's prompts: Qt's message box and file dialogs, modal over the asking window.

#include "app/uiseam.h"

class CMessageBoxPrompts : public CUserPrompts {
public:
    void ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) override;
    // Empty on cancel; the name returned may not exist.
    QString GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter) override;
    QString GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                            const QString& strFilter) override;
    bool AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption) override;
    bool AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) override;
    // False without trying when no PDF viewer is registered, whatever strPath is.
    bool OpenDocument(QObject* pParent, const QString& strPath) override;
    // False for a null, non-widget or hidden asker, or under another window's modal.
    bool IsOnTop(QObject* pAsker) override;
};
