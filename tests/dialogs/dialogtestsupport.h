#pragma once
// The program under test for the dialog tests: the application object and its main window
// wired as main() wires them (the real connect dialog as the connect chooser, the device-id
// dialog behind button 1009), message boxes recorded instead of shown, and every process-wide
// table back at its start value.

#include <QtTest/QtTest>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <cstring>
#include <functional>
#include <memory>

#include "app/connectioncontroller.h"
#include "app/qm3app.h"
#include "app/qm3dlg.h"
#include "app/texts.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/numedit.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "controls/statictrans.h"
#include "controls/xpbutton.h"
#include "dialogs/connectdlg.h"
#include "dialogs/sysdeviceiddlg.h"
#include "links/clientsocket.h"
#include "resources/artwork.h"
#include "tests/common/typeinto.h"
#include "sim/simprocessor.h"

#include "tests/common/eventloopwait.h"

// Whatever modal dialog runs is cancelled, so a script that cannot start never leaves a test
// waiting for a human.
inline void CloseModal() {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        d->reject();
}

template <class T = QWidget>
T* Find(const QObject* pParent, int id) {
    T* w = pParent->findChild<T*>(QString::number(id));
    if (!w)
        qFatal("no control %d", id);
    return w;
}

inline void Click(const QObject* pParent, int id) { Find<QPushButton>(pParent, id)->click(); }

inline QStringList Items(const QComboBox* pCombo) {
    QStringList out;
    for (int i = 0; i < pCombo->count(); ++i)
        out << pCombo->itemText(i);
    return out;
}

// Every connect dialog of a test searches on loopback, even one that presses Search by
// mistake; tests that search point it at their simulator.
inline void KeepSearchOnLoopback() { qputenv("QM3_SEARCH_ADDRESS", "127.0.0.1:9"); }

// Level fields of the panel: [channel][AFC, ANR, AEQ].
constexpr int kLevelEdit[CHANNEL_COUNT][3] = {{1168, 1030, 1036}, {1170, 1032, 1038}};

struct DialogProgram {
    DialogProgram() {
        ResetProcessTables();
        gRetryCount = 0;
        std::memset(gShownMeter, 0, sizeof gShownMeter);
        gMeterPrimed = 0;
        gLanguage = LANG_ENGLISH;
        gNetAddress.clear();
        gWifiAddress.clear();
        gNetTcpPort = NET_TCP_PORT;
        gWifiTcpPort = WIFI_TCP_PORT;
        gSearchResults.clear();
        Ui::SetMessageHook([this](const QString& text, const QString&) { messages << text; });
        InstallSkinProvider();
        app = std::make_unique<CQM3App>();
        dlg = std::make_unique<CQM3Dlg>(*app);
        dlg->SetConnectChooser([this](CQM3Dlg& d, CQM3Dlg::LinkChoice& choice) { return Choose(d, choice); });
        dlg->SetDialogRunner(1009, RunDeviceIdDialog);
        dlg->show();
    }
    ~DialogProgram() {
        dlg.reset();
        app.reset();
        Ui::SetMessageHook(nullptr);
        ResetProcessTables();
    }

    // The chooser the program installs (RunConnectDialog), with the test's script run inside
    // the dialog's modal loop; whatever the script leaves open is cancelled so nothing hangs.
    bool Choose(CQM3Dlg& d, CQM3Dlg::LinkChoice& choice) {
        bool bScripted = false;
        QTimer::singleShot(0, &d, [this, &bScripted] {
            CConnectDlg* pDlg = gConnectDlg;
            if (!pDlg) {
                CloseModal();
                return;
            }
            bScripted = true;
            if (connectScript)
                connectScript(*pDlg);
            if (gConnectDlg == pDlg && pDlg->isVisible())
                pDlg->reject();
        });
        const bool bChosen = RunConnectDialog(d, choice);
        if (!bScripted)
            qWarning("the connect dialog ran without its script");
        if (bChosen && afterChoice)
            afterChoice();
        return bChosen;
    }

    // Presses the connection button as the user does; the connect dialog runs inside.
    void PressConnect() const { Button(1005)->click(); }

    template <class T>
    T* Ctl(int id) const { return Find<T>(dlg.get(), id); }
    CXPButton* Button(int id) const { return Ctl<CXPButton>(id); }
    CNumEdit* Edit(int id) const { return Ctl<CNumEdit>(id); }
    CStaticTrans* Label(int id) const { return Ctl<CStaticTrans>(id); }

    // Types a value into a level field and commits it as the user does, with Enter.
    void Type(int editId, const QString& text) const { TypeInto(Edit(editId), text); }

    // What the meters show now: both lamps and both ratio labels.
    QString MeterSnapshot() const {
        return QString("%1 %2 %3 %4")
            .arg(Ctl<CSignalLamp>(1034)->GetLevel())
            .arg(Ctl<CSignalLamp>(1035)->GetLevel())
            .arg(Label(1040)->text(), Label(1041)->text());
    }

    std::function<void(CConnectDlg&)> connectScript;
    std::function<void()> afterChoice;
    std::unique_ptr<CQM3App> app;
    std::unique_ptr<CQM3Dlg> dlg;
    QStringList messages;
};

// A program name as the panel shows it: the stored field without its padding.
inline QString NameText(const SimName& name) {
    const auto* p = reinterpret_cast<const char*>(name.data());
    QString text = QString::fromLocal8Bit(p, static_cast<qsizetype>(strnlen(p, name.size())));
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}
