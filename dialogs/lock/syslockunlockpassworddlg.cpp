#include "dialogs/lock/syslockunlockpassworddlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
// Entries: Input Lock, System Lock.
constexpr int TEXT_CAPTION[2] = {150, 151};
constexpr int TEXT_NOTE[2] = {152, 153};
constexpr int TEXT_YES_MEANS[2] = {154, 155};
constexpr int TEXT_NO_MEANS[2] = {156, 157};
constexpr int TEXT_YES = 158;
constexpr int TEXT_NO = 159;
}   // namespace

CSysLockUnlockPasswordDlg::CSysLockUnlockPasswordDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_UNLOCK, pParent) {
    SetCaption(TEXT_CAPTION[0], TEXT_CAPTION[1]);
    QGridLayout* body = Body();
    body->addWidget(AddText(IDC_UNLOCK_NOTE, TEXT_NOTE[0], TEXT_NOTE[1], TEXT_WIDTH + 90), 0, 0, 1, 2);
    QPushButton* yes = AddButton(IDC_UNLOCK_YES, TEXT_YES, TEXT_YES, [this] { OnYes(); });
    body->addWidget(yes, 1, 0);
    body->addWidget(AddText(IDC_UNLOCK_YES_TEXT, TEXT_YES_MEANS[0], TEXT_YES_MEANS[1]), 1, 1);
    // No goes back to the lock modification dialog; Escape only closes.
    body->addWidget(AddButton(IDC_UNLOCK_NO, TEXT_NO, TEXT_NO, [this] { CloseThenOpen(IDD_LOCK_PASSWORD_OK); }), 2, 0);
    body->addWidget(AddText(IDC_UNLOCK_NO_TEXT, TEXT_NO_MEANS[0], TEXT_NO_MEANS[1]), 2, 1);
    SetDefaultButton(yes);
}

void CSysLockUnlockPasswordDlg::OnYes() {
    const int kind = LockKind();
    // The password bytes stay in the block; only its flag says there is none.
    if (SendBlock(kind, [kind](LockRecord& r) { r.RemovePassword(kind); }))
        CloseThenOpen(IDD_LOCK_REMOVED);
    else
        CloseThenOpen(LockStep{});
}
