#pragma once
// The program under test for the dialog tests: the application object and its main window
// wired as main() wires them (the real connect dialog as the connect chooser, the device-id
// dialog behind button 1009), message boxes recorded instead of shown, and every process-wide
// table back at its start value.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <functional>

#include "app/connectioncontroller.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "links/clientsocket.h"
#include "sim/simprocessor.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"

// Whatever modal dialog runs is cancelled, so a script that cannot start never leaves a test
// waiting for a human.
inline void CloseModal() {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        d->reject();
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
constexpr int kLevelEdit[CHANNEL_COUNT][3] = {
    {kBlockControlIds[0][BLOCK_AFC].edit, kBlockControlIds[0][BLOCK_ANR].edit, kBlockControlIds[0][BLOCK_AEQ].edit},
    {kBlockControlIds[1][BLOCK_AFC].edit, kBlockControlIds[1][BLOCK_ANR].edit, kBlockControlIds[1][BLOCK_AEQ].edit},
};

struct DialogProgram : ProgramFixture {
    DialogProgram() {
        dlg->SetConnectChooser([this](QWidget* pMainWnd, LinkChoice& choice) { return Choose(pMainWnd, choice); });
        dlg->SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
        dlg->show();
    }

    // The chooser the program installs (RunConnectDialog), with the test's script run inside
    // the dialog's modal loop; whatever the script leaves open is cancelled so nothing hangs.
    bool Choose(QWidget* pMainWnd, LinkChoice& choice) {
        bool bScripted = false;
        QTimer::singleShot(0, pMainWnd, [this, &bScripted] {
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
        const bool bChosen = RunConnectDialog(pMainWnd, choice);
        if (!bScripted)
            qWarning("the connect dialog ran without its script");
        if (bChosen && afterChoice)
            afterChoice();
        return bChosen;
    }

    // Presses the connection button as the user does; the connect dialog runs inside.
    void PressConnect() const { Button(IDC_BTN_CONNECT)->click(); }

    // What the meters show now: both lamps and both ratio labels.
    QString MeterSnapshot() const {
        return QString("%1 %2 %3 %4")
            .arg(Ctl<CSignalLamp>(IDC_LAMP_CH1)->GetLevel())
            .arg(Ctl<CSignalLamp>(IDC_LAMP_CH2)->GetLevel())
            .arg(Ratio(IDC_RATIO_CH1)->Text(), Ratio(IDC_RATIO_CH2)->Text());
    }

    std::function<void(CConnectDlg&)> connectScript;
    std::function<void()> afterChoice;
};

// A program name as the panel shows it: the stored field without its padding.
inline QString NameText(const SimName& name) {
    const auto* p = reinterpret_cast<const char*>(name.data());
    QString text = QString::fromLocal8Bit(p, static_cast<qsizetype>(strnlen(p, name.size())));
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}
