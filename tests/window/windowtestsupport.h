#pragma once
// A program under test: the application object and its main window, with message boxes
// recorded instead of shown and every process-wide table back at its start value.

#include <QtTest/QtTest>

#include <memory>

#include "app/connectioncontroller.h"
#include "app/indicatordlg.h"
#include "links/udpclient.h"
#include "app/qm3app.h"
#include "app/qm3dlg.h"
#include "app/texts.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/gradientprogressctrl.h"
#include "controls/numedit.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "controls/statictrans.h"
#include "controls/xpbutton.h"
#include "links/clientsocket.h"
#include "resources/artwork.h"
#include "tests/common/typeinto.h"

struct ProgramUnderTest {
    ProgramUnderTest() {
        ResetProcessTables();
        gRetryCount = 0;
        std::memset(gShownMeter, 0, sizeof gShownMeter);
        gMeterPrimed = 0;
        gLanguage = LANG_ENGLISH;
        Ui::SetMessageHook([this](const QString& text, const QString&) { messages << text; });
        InstallSkinProvider();
        app = std::make_unique<CQM3App>();
        dlg = std::make_unique<CQM3Dlg>(*app);
    }
    ~ProgramUnderTest() {
        dlg.reset();
        app.reset();
        Ui::SetMessageHook(nullptr);
        ResetProcessTables();
    }
    template <class T>
    T* Ctl(int id) const {
        T* w = dlg->findChild<T*>(QString::number(id));
        if (!w)
            qFatal("no control %d", id);
        return w;
    }
    CXPButton* Button(int id) const { return Ctl<CXPButton>(id); }
    CNumEdit* Edit(int id) const { return Ctl<CNumEdit>(id); }
    CStaticTrans* Label(int id) const { return Ctl<CStaticTrans>(id); }
    // Types a value into a level field and commits it as the user does, with Enter.
    void Type(int editId, const QString& text) const { TypeInto(Edit(editId), text); }
    void Send(int msg, uintptr_t wParam = 0) const { SendWindowMessage(dlg.get(), msg, wParam); }

    std::unique_ptr<CQM3App> app;
    std::unique_ptr<CQM3Dlg> dlg;
    QStringList messages;
};
