#include "dialogs/lock/syslockpasswordmodifyokdlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
constexpr int TEXT_CAPTION = 160;
constexpr int TEXT_MODIFIED[2] = {161, 162};   // Input Lock, System Lock
constexpr int TEXT_ITEMS = 163;
constexpr int TEXT_EXIT = 164;
}   // namespace

CSysLockPasswordModifyOKDlg::CSysLockPasswordModifyOKDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_MODIFIED, pParent) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    Body()->addWidget(AddText(IDC_MODIFIED_TEXT, TEXT_MODIFIED[0], TEXT_MODIFIED[1]), 0, 0);
    QPushButton* items =
        AddButton(IDC_MODIFIED_ITEMS, TEXT_ITEMS, TEXT_ITEMS, [this] { CloseThenOpen(ItemDialogOf(LockKind())); });
    AddFootButton(items);
    AddFootButton(AddButton(IDC_MODIFIED_EXIT, TEXT_EXIT, TEXT_EXIT, [this] { CloseThenOpen(LockStep{}); }));
    SetDefaultButton(items);
}
