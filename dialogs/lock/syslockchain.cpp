#include "dialogs/lock/syslockchain.h"

#include "dialogs/lock/syslockauthoritydlg.h"
#include "dialogs/lock/syslockinputpassworddlg.h"
#include "dialogs/lock/syslockinputpasswordokdlg.h"
#include "dialogs/lock/syslockiteminchdlg.h"
#include "dialogs/lock/syslockitemsysdlg.h"
#include "dialogs/lock/syslocknoticeokdlg.h"
#include "dialogs/lock/syslocknoticepwinputerrordlg.h"
#include "dialogs/lock/syslockpasswordmodifyokdlg.h"
#include "dialogs/lock/syslocksetpassworddlg.h"
#include "dialogs/lock/syslockunlockpassworddlg.h"
#include "resources/controlids.h"

std::unique_ptr<CSysLockDlgBase> CreateLockDialog(CLockContext& ctx, const LockStep& step, QWidget* pParent) {
    switch (step.nDialog) {
    case IDD_LOCK_AUTHORITY: return std::make_unique<CSysLockAuthorityDlg>(ctx, pParent);
    case IDD_LOCK_SET_PASSWORD:
        return std::make_unique<CSysLockSetPasswordDlg>(ctx, pParent, step.nSetPasswordMode, step.nReturnTo);
    case IDD_LOCK_INPUT_PASSWORD: return std::make_unique<CSysLockInputPasswordDlg>(ctx, pParent);
    case IDD_LOCK_PASSWORD_OK: return std::make_unique<CSysLockInputPasswordOKDlg>(ctx, pParent);
    case IDD_LOCK_UNLOCK: return std::make_unique<CSysLockUnlockPasswordDlg>(ctx, pParent);
    case IDD_LOCK_PW_ERROR: return std::make_unique<CSysLockNoticePWInputErrorDlg>(ctx, pParent, step.nErrorSource);
    case IDD_LOCK_MODIFIED: return std::make_unique<CSysLockPasswordModifyOKDlg>(ctx, pParent);
    case IDD_LOCK_REMOVED: return std::make_unique<CSysLockNoticeOKDlg>(ctx, pParent);
    case IDD_LOCK_ITEMS_INPUT: return std::make_unique<CSysLockItemInCHDlg>(ctx, pParent);
    case IDD_LOCK_ITEMS_SYSTEM: return std::make_unique<CSysLockItemSysDlg>(ctx, pParent);
    default: return nullptr;
    }
}

void RunLockChain(CLockContext& ctx, QWidget* pParent, LockStep first) {
    LockStep step = first;
    while (std::unique_ptr<CSysLockDlgBase> dlg = CreateLockDialog(ctx, step, pParent)) {
        dlg->exec();
        step = dlg->Next();
    }
}
