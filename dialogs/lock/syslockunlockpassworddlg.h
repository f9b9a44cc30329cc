#pragma once
// Asks before the password of a lock is removed.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockUnlockPasswordDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockUnlockPasswordDlg(CLockContext& ctx, QWidget* pParent);

    void OnYes();
};
