#include "dialogs/lock/syslockinputpassworddlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qm3app.h"
#include "protocol/tables.h"
#include "resources/controlids.h"

namespace {
constexpr int TEXT_CAPTION = 130;
constexpr int TEXT_PROMPT[2] = {125, 126};   // Input Lock, System Lock
constexpr int TEXT_HINT = 129;
constexpr int TEXT_OK = 127;
constexpr int TEXT_EXIT = 128;
}   // namespace

CSysLockInputPasswordDlg::CSysLockInputPasswordDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockDlgBase(ctx, IDD_LOCK_INPUT_PASSWORD, pParent) {
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    m_pPassword = AddPasswordField(IDC_INPW_EDIT);
    QLabel* prompt = AddText(IDC_INPW_LABEL, TEXT_PROMPT[0], TEXT_PROMPT[1], 0);
    QLabel* hint = AddText(IDC_INPW_HINT, TEXT_HINT, TEXT_HINT, 0);
    Body()->addWidget(prompt, 0, 0);
    Body()->addWidget(m_pPassword, 0, 1);
    Body()->addWidget(hint, 1, 1, 1, 2);
    LinkLabel(prompt, m_pPassword, hint);
    QPushButton* ok = AddButton(IDC_INPW_OK, TEXT_OK, TEXT_OK, [this] { OnOk(); });
    AddFootButton(ok);
    AddFootButton(AddButton(IDC_INPW_EXIT, TEXT_EXIT, TEXT_EXIT, [this] { CloseThenOpen(LockStep{}); }));
    SetDefaultButton(ok);
    m_pPassword->setFocus(Qt::OtherFocusReason);
}

void CSysLockInputPasswordDlg::OnOk() {
    const std::string typed = m_pPassword->text().toLatin1().toStdString();
    m_pPassword->clear();
    int correct = 0;
    {
        auto lock = m_Ctx.m_App.m_pCommand->Lock();
        correct = gLockRecords[0].CheckPassword(LockKind(), typed);
    }
    if (correct)
        CloseThenOpen(IDD_LOCK_PASSWORD_OK);
    else
        CloseThenOpen(LockStep{IDD_LOCK_PW_ERROR, SETPW_FIRST_INPUT, RETURN_TO_NOTHING, ERROR_FROM_ENTRY});
}
