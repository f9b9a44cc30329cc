#pragma once
// The password of a lock that has one, asked before anything of the lock can be changed.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockInputPasswordDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockInputPasswordDlg(CLockContext& ctx, QWidget* pParent);

    void OnOk();

private:
    QLineEdit* m_pPassword = nullptr;
};
