#include "dialogs/lock/syslocksetpassworddlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "resources/controlids.h"

namespace {
// Entries: Input Lock, System Lock.
constexpr int TEXT_CAPTION[2] = {107, 115};
constexpr int TEXT_FIRST[2] = {108, 116};
constexpr int TEXT_SECOND[2] = {109, 117};
constexpr int TEXT_FIRST_HINT[2] = {110, 118};
constexpr int TEXT_SECOND_HINT[2] = {111, 119};
constexpr int TEXT_TIPS[2] = {112, 120};
constexpr int TEXT_TIP1[2] = {113, 121};
constexpr int TEXT_TIP2[2] = {114, 122};
constexpr int TEXT_OK = 123;
constexpr int TEXT_BACK = 124;
constexpr int TIPS_WIDTH = 540;
}   // namespace

CSysLockSetPasswordDlg::CSysLockSetPasswordDlg(CLockContext& ctx, QWidget* pParent, int nSetPasswordMode, int nReturnTo)
    : CSysLockDlgBase(ctx, IDD_LOCK_SET_PASSWORD, pParent), m_nSetPasswordMode(nSetPasswordMode),
      m_nReturnTo(nReturnTo) {
    SetCaption(TEXT_CAPTION[0], TEXT_CAPTION[1]);
    QGridLayout* body = Body();
    m_pFirst = AddPasswordField(IDC_SETPW_FIRST);
    m_pSecond = AddPasswordField(IDC_SETPW_SECOND);
    QLabel* first = AddText(IDC_SETPW_FIRST_LABEL, TEXT_FIRST[0], TEXT_FIRST[1], 0);
    QLabel* firstHint = AddText(IDC_SETPW_FIRST_HINT, TEXT_FIRST_HINT[0], TEXT_FIRST_HINT[1], 0);
    QLabel* second = AddText(IDC_SETPW_SECOND_LABEL, TEXT_SECOND[0], TEXT_SECOND[1], 0);
    QLabel* secondHint = AddText(IDC_SETPW_SECOND_HINT, TEXT_SECOND_HINT[0], TEXT_SECOND_HINT[1], 0);
    body->addWidget(first, 0, 0);
    body->addWidget(m_pFirst, 0, 1);
    body->addWidget(firstHint, 0, 2);
    body->addWidget(second, 1, 0);
    body->addWidget(m_pSecond, 1, 1);
    body->addWidget(secondHint, 1, 2);
    LinkLabel(first, m_pFirst, firstHint);
    LinkLabel(second, m_pSecond, secondHint);
    // The tips run under the three columns of the rows above.
    body->addWidget(AddText(IDC_SETPW_TIPS, TEXT_TIPS[0], TEXT_TIPS[1], TIPS_WIDTH), 2, 0, 1, 3);
    body->addWidget(AddText(IDC_SETPW_TIP1, TEXT_TIP1[0], TEXT_TIP1[1], TIPS_WIDTH), 3, 0, 1, 3);
    body->addWidget(AddText(IDC_SETPW_TIP2, TEXT_TIP2[0], TEXT_TIP2[1], TIPS_WIDTH), 4, 0, 1, 3);
    QPushButton* ok = AddButton(IDC_LOCK_OK, TEXT_OK, TEXT_OK, [this] { OnOk(); });
    AddFootButton(ok);
    AddFootButton(AddButton(IDC_LOCK_CANCEL, TEXT_BACK, TEXT_BACK, [this] { OnEscape(); }));
    SetDefaultButton(ok);
    m_pFirst->setFocus(Qt::OtherFocusReason);
}

void CSysLockSetPasswordDlg::OnOk() {
    const QString first = m_pFirst->text();
    const QString second = m_pSecond->text();
    // An entry that is missing or short keeps the dialog open with the focus on it.
    for (QLineEdit* edit : {m_pFirst, m_pSecond})
        if (edit->text().isEmpty()) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    for (QLineEdit* edit : {m_pFirst, m_pSecond})
        if (edit->text().size() < PASSWORD_SIZE) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    if (first != second) {
        CloseThenOpen(LockStep{IDD_LOCK_PW_ERROR, SETPW_FIRST_INPUT, RETURN_TO_NOTHING, ERROR_FROM_SETTING});
        return;
    }
    const int kind = LockKind();
    const std::string password = first.toLatin1().toStdString();
    m_pFirst->clear();
    m_pSecond->clear();
    if (!SendBlock(kind, [&](LockRecord& r) { r.SetPassword(kind, password, password); })) {
        CloseThenOpen(LockStep{});
        return;
    }
    if (kind == LOCK_SYSTEM)
        CloseThenOpen(IDD_LOCK_ITEMS_SYSTEM);
    else if (m_nSetPasswordMode == SETPW_FIRST_INPUT)
        CloseThenOpen(IDD_LOCK_ITEMS_INPUT);
    else if (m_nSetPasswordMode == SETPW_CHANGE_INPUT)
        CloseThenOpen(IDD_LOCK_MODIFIED);
    else
        CloseThenOpen(LockStep{});
}

void CSysLockSetPasswordDlg::OnEscape() {
    if (m_nReturnTo == RETURN_TO_AUTHORITY)
        CloseThenOpen(IDD_LOCK_AUTHORITY);
    else if (m_nReturnTo == RETURN_TO_MODIFICATION)
        CloseThenOpen(IDD_LOCK_PASSWORD_OK);
    else
        CloseThenOpen(LockStep{});
}
