#pragma once
// The program under test for the system dialogs: the main window wired as main() wires it (the
// system dialog behind button 1010), message boxes recorded, every process-wide table back at
// its start value; and a way to look at the frames the dialogs queued.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

#include "controls/numspin.h"
#include "dialogs/system/ipaddressedit.h"
#include "dialogs/system/syscencmddlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"
#include "tests/common/testframe.h"

using Frame = std::vector<uint8_t>;

inline void Click(const QObject* pParent, int id) { Find<QPushButton>(pParent, id)->click(); }

struct SystemProgram : ProgramFixture {
    explicit SystemProgram(int nLanguage = LANG_ENGLISH) : ProgramFixture(nLanguage) {
        dlg->SetDialogRunner(IDC_BTN_SYSTEM, RunSystemDialog);
        dlg->show();
    }

    // Every frame waiting in the send queue, oldest first.
    std::vector<Frame> Queued() const {
        CCommand& command = *app->m_pCommand;
        auto lock = command.Lock();
        std::vector<Frame> out;
        for (int i = 0; i < command.GetSendDataCount(); ++i) {
            const CSendData* p = command.GetSendDataAt(i);
            out.emplace_back(p->GetData(), p->GetData() + p->GetLength());
        }
        return out;
    }
};

// A system-settings write as the processor must receive it: four little-endian words.
inline Frame SystemWrite(uint8_t byCode, std::array<uint16_t, 4> words) {
    TestFrameFields f;
    f.byOp = OP_WRITE;
    f.byGroup = GROUP_SYSTEM;
    f.byCode = byCode;
    f.nLinkType = gLinkType;
    std::vector<uint8_t> payload;
    for (uint16_t w : words) {
        payload.push_back(static_cast<uint8_t>(w & 0xFF));
        payload.push_back(static_cast<uint8_t>(w >> 8));
    }
    return TestFrame(f, payload);
}

// Runs the dialog of a main-window button with script inside its modal loop. Whatever the
// script leaves open (this dialog, or one that follows it) is cancelled, so a failing script
// never leaves a test waiting for a human.
template <class T>
bool RunFromButton(ProgramFixture& p, int nButton, const std::function<void(T&)>& script) {
    bool bRan = false;
    auto bDone = std::make_shared<bool>(false);
    QTimer::singleShot(0, p.dlg.get(), [&, bDone] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            bRan = true;
            script(*d);
        }
        auto closeAll = [bDone] {
            for (int i = 0; i < 3 && !*bDone; ++i) {
                auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!open)
                    break;
                open->reject();
            }
        };
        closeAll();
        // A dialog that opens after this one, left open by the script.
        QTimer::singleShot(1000, closeAll);
    });
    p.Button(nButton)->click();
    *bDone = true;
    return bRan;
}

// Types text as a user does: each key goes to the widget that has the focus at that moment,
// so a field that hands the focus on gets the rest of the text typed into the next one.
inline void TypeKeys(const QString& text) {
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Types an address into the IP field (its window must be active): digits and dots from the
// first field on.
inline void TypeAddress(CIpAddressEdit* pIp, const QString& text) {
    pIp->Clear();
    pIp->Field(0)->setFocus();
    TypeKeys(text);
}
