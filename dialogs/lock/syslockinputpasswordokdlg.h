#pragma once
// The lock modification dialog, reached with the right password: change or remove the
// password, or change the locked items.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockInputPasswordOKDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockInputPasswordOKDlg(CLockContext& ctx, QWidget* pParent);
};
