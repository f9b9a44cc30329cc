#pragma once
// A wrong password: enter it again, or leave.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockNoticePWInputErrorDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockNoticePWInputErrorDlg(CLockContext& ctx, QWidget* pParent, int nErrorSource);

    void OnReenter();

private:
    int m_nErrorSource;
};
