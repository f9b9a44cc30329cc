#pragma once
// The Input Lock's items: AFC, ANR and AEQ of both input channels.

#include "dialogs/lock/syslockitemdlg.h"

class CSysLockItemInCHDlg : public CSysLockItemDlg {
    Q_OBJECT

public:
    CSysLockItemInCHDlg(CLockContext& ctx, QWidget* pParent);
};
