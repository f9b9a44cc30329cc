#pragma once
// Sets the password of a lock: typed twice, six letters or digits, sent to the device at once.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockSetPasswordDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockSetPasswordDlg(CLockContext& ctx, QWidget* pParent, int nSetPasswordMode, int nReturnTo);

    void OnOk();

protected:
    void OnEscape() override;   // the same as Back

private:
    int m_nSetPasswordMode;
    int m_nReturnTo;
    QLineEdit* m_pFirst = nullptr;
    QLineEdit* m_pSecond = nullptr;
};
