#include "dialogs/lock/syslocknoticepwinputerrordlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
constexpr int TEXT_CAPTION = 145;
constexpr int TEXT_WRONG[2] = {146, 147};   // Input Lock, System Lock
constexpr int TEXT_EXIT = 148;
constexpr int TEXT_REENTER = 149;
}   // namespace

CSysLockNoticePWInputErrorDlg::CSysLockNoticePWInputErrorDlg(CLockContext& ctx, QWidget* pParent, int nErrorSource)
    : CSysLockDlgBase(ctx, IDD_LOCK_PW_ERROR, pParent), m_nErrorSource(nErrorSource) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    Body()->addWidget(AddText(IDC_PWERR_TEXT, TEXT_WRONG[0], TEXT_WRONG[1]), 0, 0);
    QPushButton* reenter = AddButton(IDC_PWERR_REENTER, TEXT_REENTER, TEXT_REENTER, [this] { OnReenter(); });
    AddFootButton(AddButton(IDC_PWERR_EXIT, TEXT_EXIT, TEXT_EXIT, [this] { CloseThenOpen(LockStep{}); }));
    AddFootButton(reenter);
    SetDefaultButton(reenter);
}

void CSysLockNoticePWInputErrorDlg::OnReenter() {
    // A new setting goes on to the item dialog of the lock when it succeeds; its Back only closes.
    if (m_nErrorSource == ERROR_FROM_SETTING)
        CloseThenOpen(LockStep{IDD_LOCK_SET_PASSWORD, SETPW_FIRST_INPUT, RETURN_TO_NOTHING});
    else
        CloseThenOpen(IDD_LOCK_INPUT_PASSWORD);
}
