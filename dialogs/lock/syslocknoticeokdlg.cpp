#include "dialogs/lock/syslocknoticeokdlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
constexpr int TEXT_CAPTION = 165;
constexpr int TEXT_REMOVED[2] = {166, 167};   // Input Lock, System Lock
constexpr int TEXT_OK = 168;
constexpr int TEXT_CANCEL = 169;
}   // namespace

CSysLockNoticeOKDlg::CSysLockNoticeOKDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_REMOVED, pParent) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    Body()->addWidget(AddText(IDC_REMOVED_TEXT, TEXT_REMOVED[0], TEXT_REMOVED[1]), 0, 0);
    QPushButton* ok = AddButton(IDC_LOCK_OK, TEXT_OK, TEXT_OK, [this] { CloseThenOpen(LockStep{}); });
    AddFootButton(ok);
    AddFootButton(AddButton(IDC_LOCK_CANCEL, TEXT_CANCEL, TEXT_CANCEL, [this] { CloseThenOpen(LockStep{}); }));
    SetDefaultButton(ok);
}
