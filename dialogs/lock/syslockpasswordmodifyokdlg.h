#pragma once
// The Input Lock's password has been changed: on to its items, or leave.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockPasswordModifyOKDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockPasswordModifyOKDlg(CLockContext& ctx, QWidget* pParent);
};
