#pragma once
// The program under test, shared by the window and dialog tests: every process-wide value back
// at its start value, the application object and its main window, prompts recorded (and file
// questions answered from a script) instead of shown, and the controls found by their numbers.

#include <QTest>

#include <memory>

#include "app/processstate.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/metertext.h"
#include "controls/numedit.h"
#include "controls/statictrans.h"
#include "controls/xpbutton.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"
#include "tests/common/typeinto.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

// Finds a control by its number; a missing one ends the test at once.
template <class T = QWidget>
T* Find(const QObject* pParent, int id) {
    T* w = pParent->findChild<T*>(QString::number(id));
    if (!w)
        qFatal("no control %d", id);
    return w;
}

class CRecordingPrompts : public CUserPrompts {
public:
    void ShowMessage(QObject*, const QString& strText, const QString&) override { messages << strText; }
    QString GetOpenFileName(QObject*, const QString&, const QString&) override { return NextFileName(); }
    QString GetSaveFileName(QObject*, const QString&, const QString&, const QString&) override {
        return NextFileName();
    }
    bool AskOkCancel(QObject*, const QString& strText, const QString& strCaption) override {
        questions << strText;
        questionCaptions << strCaption;
        return okCancelAnswers.isEmpty() ? false : okCancelAnswers.takeFirst();
    }
    bool OpenDocument(QObject*, const QString& strPath) override {
        openedDocuments << strPath;
        return openDocumentWorks;
    }

    QStringList messages;
    // Answers to the file questions, in order; none left means "cancelled".
    QStringList fileNames;
    // OK/Cancel questions asked, and the answers to give, in order (true = OK). None left means
    // Cancel, so a test that forgets to answer never confirms something it did not mean to.
    QStringList questions;
    QStringList questionCaptions;
    QList<bool> okCancelAnswers;
    // Documents the program asked the desktop to open, and whether a viewer "opens" them.
    QStringList openedDocuments;
    bool openDocumentWorks = true;

private:
    QString NextFileName() { return fileNames.isEmpty() ? QString() : fileNames.takeFirst(); }
};

struct ProgramFixture {
    // The language is given, never taken from the machine's locale, so that no test depends
    // on where it runs.
    explicit ProgramFixture(int nLanguage = LANG_ENGLISH) {
        ResetProcessState();
        m_pPreviousPrompts = Ui::SetPrompts(&prompts);
        InstallSkinProvider();
        app = std::make_unique<CQM3App>(nLanguage);
        dlg = std::make_unique<CQM3Dlg>(*app);
    }
    ~ProgramFixture() {
        dlg.reset();
        app.reset();
        Ui::SetPrompts(m_pPreviousPrompts);
        ResetProcessState();
    }
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    template <class T>
    T* Ctl(int id) const { return Find<T>(dlg.get(), id); }
    CXPButton* Button(int id) const { return Ctl<CXPButton>(id); }
    CNumEdit* Edit(int id) const { return Ctl<CNumEdit>(id); }
    CStaticTrans* Label(int id) const { return Ctl<CStaticTrans>(id); }
    CMeterText* Ratio(int id) const { return Ctl<CMeterText>(id); }
    // Types a value into a level field and commits it as the user does, with Enter.
    void Type(int editId, const QString& text) const { TypeInto(Edit(editId), text); }
    void Send(int msg, uintptr_t wParam = 0) const { SendWindowMessage(dlg.get(), msg, wParam); }
    // The window as a completed connect leaves it, without a link: the level fields, BYPASS and
    // program buttons take input (they refuse it while nothing is connected).
    void Online() const {
        gConnected = 1;
        emit dlg->Controller().connectionStateChanged(true);
    }

    CRecordingPrompts prompts;
    QStringList& messages = prompts.messages;
    std::unique_ptr<CQM3App> app;
    std::unique_ptr<CQM3Dlg> dlg;

private:
    CUserPrompts* m_pPreviousPrompts = nullptr;
};
