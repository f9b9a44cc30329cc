/*
 * Passes messages, questions and file choices to one installed CUserPrompts object, so callers
 * need no window code. With none installed, a message goes to the log, a question counts as
 * refused and a file choice as cancelled. ShowOutcome also weighs gPromptDepth and the notice sink
 * to choose between a box and a notice. The prompts pointer is borrowed: nothing here deletes it.
 */
#include "app/uiseam.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
CUserPrompts* gPrompts = nullptr;
Ui::NoticeSink gNoticeSink;
// Boxes and file dialogs open now: they run their own event loop, in which late outcomes arrive.
int gPromptDepth = 0;

// Counts for as long as it lives, so the count drops again on every way out; nested boxes add up.
// A copy would subtract twice, so copying is deleted.
struct PromptOpen {
    PromptOpen() { ++gPromptDepth; }
    ~PromptOpen() { --gPromptDepth; }
    PromptOpen(const PromptOpen&) = delete;
    PromptOpen& operator=(const PromptOpen&) = delete;
};

// The extension of the filter's first pattern: "Program Files (*.dia3qm)" gives ".dia3qm".
QString FilterExtension(const QString& strFilter) {
    // A bare * or *.* has no extension to capture and is passed over; *.tar.gz gives the whole
    // .tar.gz.
    static const QRegularExpression pattern(QStringLiteral("\\*(\\.[^\\s;()*]+)"));
    const QRegularExpressionMatch m = pattern.match(strFilter);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A name typed without its extension ("backup") means the file with it when only that exists.
QString WithTypedExtension(const QString& strChosen, const QString& strFilter) {
    // A cancelled dialog or an existing name is returned as it is, so a file really called
    // "backup" wins over "backup.dia3qm". When neither exists, the typed name goes back for the
    // caller to report.
    if (strChosen.isEmpty() || QFileInfo::exists(strChosen))
        return strChosen;
    const QString ext = FilterExtension(strFilter);
    if (!ext.isEmpty() && QFileInfo::exists(strChosen + ext))
        return strChosen + ext;
    return strChosen;
}
}  // namespace

bool CUserPrompts::AskOkCancel(QObject*, const QString&, const QString&) { return false; }
// Yes/no questions fall back on AskOkCancel, so an implementation that overrides only that one
// answers both.
bool CUserPrompts::AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) {
    return AskOkCancel(pParent, strText, strCaption);
}
bool CUserPrompts::OpenDocument(QObject*, const QString&) { return false; }
bool CUserPrompts::IsOnTop(QObject*) { return true; }

CUserPrompts* Ui::SetPrompts(CUserPrompts* pPrompts) {
    CUserPrompts* previous = gPrompts;
    gPrompts = pPrompts;
    return previous;
}

void Ui::ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) {
    if (!gPrompts) {
        qWarning().noquote() << strText;
        return;
    }
    PromptOpen open;
    gPrompts->ShowMessage(pParent, strText, strCaption);
}

QString Ui::GetOpenFileName(QObject* pParent, const QString& strCaption, const QString& strFilter) {
    if (!gPrompts)
        return QString();
    PromptOpen open;
    return WithTypedExtension(gPrompts->GetOpenFileName(pParent, strCaption, strFilter), strFilter);
}

QString Ui::GetSaveFileName(QObject* pParent, const QString& strCaption, const QString& strSuggested,
                            const QString& strFilter) {
    if (!gPrompts)
        return QString();
    PromptOpen open;
    return gPrompts->GetSaveFileName(pParent, strCaption, strSuggested, strFilter);
}

bool Ui::AskOkCancel(QObject* pParent, const QString& strText, const QString& strCaption) {
    if (!gPrompts)
        return false;
    PromptOpen open;
    return gPrompts->AskOkCancel(pParent, strText, strCaption);
}

bool Ui::AskYesNo(QObject* pParent, const QString& strText, const QString& strCaption) {
    return gPrompts && gPrompts->AskYesNo(pParent, strText, strCaption);
}

void Ui::ShowOutcome(QObject* pAsker, const QString& strText) {
    // A box needs an asker that is on top and no counted prompt open, or it would stack on another
    // one's event loop. Without a sink the box is used regardless, so the outcome is not lost.
    const bool bBox = pAsker && gPromptDepth == 0 && (!gPrompts || gPrompts->IsOnTop(pAsker));
    if (bBox || !gNoticeSink)
        Ui::ShowMessage(pAsker, strText);
    else
        gNoticeSink(strText);
}

Ui::NoticeSink Ui::SetNoticeSink(NoticeSink sink) {
    // The old sink is handed back so the caller can restore it; an empty one sends outcomes to
    // ShowMessage again.
    NoticeSink previous = std::move(gNoticeSink);
    gNoticeSink = std::move(sink);
    return previous;
}

bool Ui::IsPromptOpen() { return gPromptDepth > 0; }

bool Ui::OpenDocument(QObject* pParent, const QString& strPath) {
    return gPrompts && gPrompts->OpenDocument(pParent, strPath);
}
