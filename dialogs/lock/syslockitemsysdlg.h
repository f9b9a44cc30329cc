#pragma once
// The System Lock's items: the eight functions of the device's system menu.

#include "dialogs/lock/syslockitemdlg.h"

class CSysLockItemSysDlg : public CSysLockItemDlg {
    Q_OBJECT

public:
    CSysLockItemSysDlg(CLockContext& ctx, QWidget* pParent);
};
