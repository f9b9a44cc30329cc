#pragma once
// The lock dialog: the way into the Input Lock and the System Lock. It stays open while a chain
// of the lock dialogs runs above it; the user is back here when the chain ends.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockMainDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockMainDlg(CLockContext& ctx, QWidget* pParent);

    // Input Lock (LOCK_INPUT) or System Lock (LOCK_SYSTEM): its password first when one is set,
    // else the choice between no password and setting one.
    void OnLock(int nLockKind);
};

// The main window's Lock button: runs the lock dialog modally over it.
void RunLockDialog(QWidget* pMainWnd);
