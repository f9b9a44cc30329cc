#include "dialogs/lock/syslockmaindlg.h"

#include <QGridLayout>
#include <QPushButton>

#include "app/qm3app.h"
#include "app/uiseam.h"
#include "dialogs/lock/syslockchain.h"
#include "protocol/tables.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_LOCK_CAPTION = 61;
constexpr int TEXT_INPUT_LOCK = 62;
constexpr int TEXT_SYSTEM_LOCK = 63;
constexpr int TEXT_EXIT = 64;
}   // namespace

CSysLockMainDlg::CSysLockMainDlg(CLockContext& ctx, QWidget* pParent) : CSysLockDlgBase(ctx, IDD_LOCK_MAIN, pParent) {
    SetCaption(TEXT_LOCK_CAPTION, TEXT_LOCK_CAPTION);
    QPushButton* input = AddButton(IDC_LOCK_INPUT, TEXT_INPUT_LOCK, TEXT_INPUT_LOCK, [this] { OnLock(LOCK_INPUT); });
    QPushButton* system =
        AddButton(IDC_LOCK_SYSTEM, TEXT_SYSTEM_LOCK, TEXT_SYSTEM_LOCK, [this] { OnLock(LOCK_SYSTEM); });
    QPushButton* exit = AddButton(IDC_LOCK_EXIT, TEXT_EXIT, TEXT_EXIT, [this] { CloseThenOpen(LockStep{}); });
    for (QPushButton* b : {input, system, exit})
        b->setMinimumSize(200, 36);
    Body()->addWidget(input, 0, 0);
    Body()->addWidget(system, 1, 0);
    Body()->addWidget(exit, 2, 0);
    input->setFocus(Qt::OtherFocusReason);
}

void CSysLockMainDlg::OnLock(int nLockKind) {
    // Every way through the chain ends in a write to the device: without one, the user would
    // end a chain believing a lock was changed.
    if (!gConnected) {
        Ui::ShowMessage(this, gText[TEXT_NOT_CONNECTED]);
        return;
    }
    m_Ctx.m_nLockKind = nLockKind;
    uint8_t flag = 0;
    {
        auto lock = m_Ctx.m_App.m_pCommand->Lock();
        flag = gLockRecords[0].GetPasswordFlag(nLockKind);
    }
    switch (flag) {
    case 1: RunLockChain(m_Ctx, this, LockStep{IDD_LOCK_INPUT_PASSWORD}); break;
    case 0: RunLockChain(m_Ctx, this, LockStep{IDD_LOCK_AUTHORITY}); break;
    default:
        // A state this program does not know: the lock stays as the device keeps it.
        Ui::ShowMessage(this, gText[TEXT_LOCK_STATE_UNKNOWN]);
        break;
    }
}

void RunLockDialog(QWidget* pMainWnd) {
    CLockContext ctx{*CQM3App::Instance(), pMainWnd};
    CSysLockMainDlg lockDlg(ctx, pMainWnd);
    lockDlg.exec();
}
