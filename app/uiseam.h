#pragma once
// The one seam through which windows ask the user something: message boxes and file names.
// The program installs the widget implementation, tests a recording one, a program without
// windows its own; nothing in a test waits for a human.

#include <QString>
#include <functional>

class QObject;

class CUserPrompts {
public:
    virtual ~CUserPrompts() = default;
    // A plain message box with an OK button; an empty caption means the application's title.
    virtual void ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) = 0;
    // The file the user chose, or an empty string when they cancelled. A name that does not
    // exist may come back: Ui::GetOpenFileName adds the filter's extension when that finds it.
    virtual QString GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter) = 0;
    virtual QString GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                                    const QString& strFilter) = 0;
    // A question with OK and Cancel buttons; true for OK. An empty caption means the
    // application's title. An implementation that cannot ask answers Cancel.
    virtual bool AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption);
    // A question with Yes and No buttons, No the default (and what Escape answers); true for Yes.
    // An implementation without its own asks it as OK/Cancel.
    virtual bool AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption);
    // Opens a local document (a help PDF) with the desktop's registered viewer; false when none
    // could. An implementation that cannot open documents answers false.
    virtual bool OpenDocument(QObject* pParent, const QString& strPath);
    // True while a box over pAsker would be on top: pAsker is open and no other modal window
    // stands above it. An implementation without windows answers true.
    virtual bool IsOnTop(QObject* pAsker);
};

namespace Ui {
// Installs the implementation (not owned; nullptr removes it) and returns the previous one.
CUserPrompts* SetPrompts(CUserPrompts* pPrompts);

// Entry points the windows call. With nothing installed a message goes to the warning log and
// a file, OK/Cancel or Yes/No question is answered as cancelled (No).
void ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption = QString());
// A chosen name that does not exist but does with the extension of strFilter's first pattern
// ("*.dia3qm") comes back with it: "backup" finds backup.dia3qm.
QString GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter);
QString GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                        const QString& strFilter);
bool AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption = QString());
bool AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption = QString());
bool OpenDocument(QObject* pParent, const QString& strPath);

// An outcome that comes after the action that asked for it (the processor answered a store, a
// link closed while a setting waited): a box over pAsker while the user is still there (pAsker
// open and on top, no other box or file dialog of this seam open), otherwise a notice on the main
// window's status line, so that a box never stands on another and never pops up over a dialog
// opened since. A null pAsker (the asking dialog is gone) always gives the notice.
void ShowOutcome(QObject* pAsker, const QString& strText);
// Where ShowOutcome's notices go (the main window installs its status line); without one they
// are shown as boxes all the same. Returns the previous one.
using NoticeSink = std::function<void(const QString&)>;
NoticeSink SetNoticeSink(NoticeSink sink);
// True while a message box, question or file dialog of this seam is open.
bool IsPromptOpen();
}  // namespace Ui
