#include "dialogs/lock/syslockinputpasswordokdlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
constexpr int TEXT_CAPTION = 131;
constexpr int TEXT_CORRECT[2] = {132, 133};   // Input Lock, System Lock
constexpr int TEXT_MODIFY = 134;
constexpr int TEXT_REMOVE = 135;
constexpr int TEXT_MODIFY_INFO = 136;
constexpr int TEXT_REMOVE_INFO = 137;
constexpr int TEXT_ITEMS = 138;
constexpr int TEXT_EXIT = 139;
}   // namespace

CSysLockInputPasswordOKDlg::CSysLockInputPasswordOKDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_PASSWORD_OK, pParent) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    QGridLayout* body = Body();
    body->addWidget(AddText(IDC_PWOK_TEXT, TEXT_CORRECT[0], TEXT_CORRECT[1], TEXT_WIDTH + 150), 0, 0, 1, 2);
    body->addWidget(AddButton(IDC_PWOK_MODIFY, TEXT_MODIFY, TEXT_MODIFY,
                              [this] {
                                  const int mode = LockKind() == LOCK_INPUT ? SETPW_CHANGE_INPUT : SETPW_CHANGE_SYSTEM;
                                  CloseThenOpen(LockStep{IDD_LOCK_SET_PASSWORD, mode, RETURN_TO_MODIFICATION});
                              }),
                    1, 0);
    QLabel* modifyInfo = AddText(IDC_PWOK_MODIFY_INFO, TEXT_MODIFY_INFO, TEXT_MODIFY_INFO);
    body->addWidget(modifyInfo, 1, 1);
    body->addWidget(AddButton(IDC_PWOK_REMOVE, TEXT_REMOVE, TEXT_REMOVE, [this] { CloseThenOpen(IDD_LOCK_UNLOCK); }), 2,
                    0);
    QLabel* removeInfo = AddText(IDC_PWOK_REMOVE_INFO, TEXT_REMOVE_INFO, TEXT_REMOVE_INFO);
    body->addWidget(removeInfo, 2, 1);
    QPushButton* items =
        AddButton(IDC_PWOK_ITEMS, TEXT_ITEMS, TEXT_ITEMS, [this] { CloseThenOpen(ItemDialogOf(LockKind())); });
    AddFootButton(items);
    AddFootButton(AddButton(IDC_PWOK_EXIT, TEXT_EXIT, TEXT_EXIT, [this] { CloseThenOpen(LockStep{}); }));
    SetDefaultButton(items);
}
