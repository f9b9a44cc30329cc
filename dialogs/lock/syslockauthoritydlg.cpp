#include "dialogs/lock/syslockauthoritydlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
// Entries: Input Lock, System Lock.
constexpr int TEXT_CAPTION = 73;
constexpr int TEXT_LIMIT1[2] = {65, 74};
constexpr int TEXT_LIMIT2[2] = {66, 75};
constexpr int TEXT_NO_PASSWORD[2] = {67, 76};
constexpr int TEXT_SET_PASSWORD[2] = {68, 77};
constexpr int TEXT_TIPS[2] = {69, 78};
constexpr int TEXT_TIP1[2] = {70, 79};
constexpr int TEXT_TIP2[2] = {71, 80};
constexpr int TEXT_EXIT[2] = {72, 81};
}   // namespace

CSysLockAuthorityDlg::CSysLockAuthorityDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_AUTHORITY, pParent) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    QGridLayout* body = Body();
    body->addWidget(AddText(IDC_AUTH_LIMIT1, TEXT_LIMIT1[0], TEXT_LIMIT1[1], 0), 0, 0);
    body->addWidget(AddButton(IDC_AUTH_NO_PASSWORD, TEXT_NO_PASSWORD[0], TEXT_NO_PASSWORD[1],
                              [this] { CloseThenOpen(ItemDialogOf(LockKind())); }),
                    0, 1);
    body->addWidget(AddText(IDC_AUTH_LIMIT2, TEXT_LIMIT2[0], TEXT_LIMIT2[1], 0), 1, 0);
    body->addWidget(AddButton(IDC_AUTH_SET_PASSWORD, TEXT_SET_PASSWORD[0], TEXT_SET_PASSWORD[1],
                              [this] {
                                  const int mode = LockKind() == LOCK_INPUT ? SETPW_FIRST_INPUT : SETPW_FIRST_SYSTEM;
                                  CloseThenOpen(LockStep{IDD_LOCK_SET_PASSWORD, mode, RETURN_TO_AUTHORITY});
                              }),
                    1, 1);
    body->addWidget(AddText(IDC_AUTH_TIPS, TEXT_TIPS[0], TEXT_TIPS[1]), 2, 0, 1, 2);
    body->addWidget(AddText(IDC_AUTH_TIP1, TEXT_TIP1[0], TEXT_TIP1[1]), 3, 0, 1, 2);
    body->addWidget(AddText(IDC_AUTH_TIP2, TEXT_TIP2[0], TEXT_TIP2[1]), 4, 0, 1, 2);
    QPushButton* exit = AddButton(IDC_AUTH_EXIT, TEXT_EXIT[0], TEXT_EXIT[1], [this] { CloseThenOpen(LockStep{}); });
    AddFootButton(exit);
    SetDefaultButton(exit);
}
