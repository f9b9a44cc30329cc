#pragma once
// The way into a lock that has no password: lock items without one, or set one first.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockAuthorityDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockAuthorityDlg(CLockContext& ctx, QWidget* pParent);
};
