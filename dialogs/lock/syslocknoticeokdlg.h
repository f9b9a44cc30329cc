#pragma once
// The password of a lock has been removed. Both buttons only close the notice.

#include "dialogs/lock/syslockdlgbase.h"

class CSysLockNoticeOKDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    CSysLockNoticeOKDlg(CLockContext& ctx, QWidget* pParent);
};
