#include "dialogs/lock/syslockdlgbase.h"

#include "dialogs/accessiblelabel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/connectioncontroller.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "dialogs/busynote.h"
#include "protocol/sequences.h"
#include "protocol/tables.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

int ItemDialogOf(int nLockKind) { return nLockKind == LOCK_SYSTEM ? IDD_LOCK_ITEMS_SYSTEM : IDD_LOCK_ITEMS_INPUT; }

CSysLockDlgBase::CSysLockDlgBase(CLockContext& ctx, int nResource, QWidget* pParent) : QDialog(pParent), m_Ctx(ctx) {
    setObjectName(QString::number(nResource));
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    m_pBody = new QGridLayout;
    m_pBody->setVerticalSpacing(8);
    root->addLayout(m_pBody);
    root->addSpacing(6);
    m_pFoot = new QHBoxLayout;
    m_pFoot->addStretch(1);
    root->addLayout(m_pFoot);
    // Said while the processor has not answered a lock block yet: here, or in the lock dialog
    // once the one that sent it has closed.
    m_pBusy = new QLabel(this);
    m_pBusy->setObjectName(QString::number(IDC_LOCK_BUSY));
    root->addWidget(m_pBusy);
    m_pBusyNote = CBusyNote::OnLine(this, m_pBusy);
}

void CSysLockDlgBase::reject() { OnEscape(); }

void CSysLockDlgBase::done(int nResult) {
    m_pBusyNote->HandOver();
    QDialog::done(nResult);
}

void CSysLockDlgBase::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange) {
        ApplyTexts();
        m_pBusyNote->Retranslate();
    }
    QDialog::changeEvent(pEvent);
}

void CSysLockDlgBase::SetCaption(int nInputEntry, int nSystemEntry) {
    m_nCaption[0] = nInputEntry;
    m_nCaption[1] = nSystemEntry;
    ApplyTexts();
}

QLabel* CSysLockDlgBase::AddText(int nId, int nInputEntry, int nSystemEntry, int nWrapWidth) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(nId));
    if (nWrapWidth > 0) {
        // A steady width, so that every dialog keeps its shape in either language.
        label->setWordWrap(true);
        label->setFixedWidth(nWrapWidth);
    }
    // The system's texts are plain: a "<" in them is a character, never markup.
    label->setTextFormat(Qt::PlainText);
    m_Texts.push_back({label, {nInputEntry, nSystemEntry}});
    ApplyTexts();
    return label;
}

QPushButton* CSysLockDlgBase::AddButton(int nId, int nInputEntry, int nSystemEntry,
                                        const std::function<void()>& onClick) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::number(nId));
    // Only the default button answers Enter, as in the program's other dialogs.
    button->setAutoDefault(false);
    Localise(button, nInputEntry, nSystemEntry);
    connect(button, &QPushButton::clicked, this, onClick);
    return button;
}

void CSysLockDlgBase::Localise(QAbstractButton* pButton, int nInputEntry, int nSystemEntry) {
    m_Texts.push_back({pButton, {nInputEntry, nSystemEntry}});
    ApplyTexts();
}

QLineEdit* CSysLockDlgBase::AddPasswordField(int nId) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(nId));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(PASSWORD_SIZE);
    // Six bytes travel to the device: ASCII letters and digits, as the hint beside says.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9]{0,6}"), edit));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QChar(0x25CF)) * 10 + 16);
    return edit;
}

void CSysLockDlgBase::LinkLabel(QLabel* pLabel, QWidget* pField, QLabel* pHint) {
    m_Labels.push_back({pLabel, pField, pHint});
    ApplyTexts();
}

void CSysLockDlgBase::SetDefaultButton(QPushButton* pButton) {
    pButton->setDefault(true);
    pButton->setFocus(Qt::OtherFocusReason);
}

void CSysLockDlgBase::AddFootButton(QPushButton* pButton) { m_pFoot->addWidget(pButton); }

void CSysLockDlgBase::CloseThenOpen(const LockStep& next) {
    m_Next = next;
    if (next.nDialog != 0)
        accept();
    else
        QDialog::reject();
}

bool CSysLockDlgBase::SendBlock(int nKind, const std::function<void(LockRecord&)>& change) {
    CCommand& command = *m_Ctx.m_App.m_pCommand;
    // A recall is replacing the working program's input lock: a block made now would write the
    // old one back over it.
    auto* pController = m_Ctx.m_pMainWnd ? m_Ctx.m_pMainWnd->findChild<CConnectionController*>() : nullptr;
    if (gConnected && pController && pController->IsRecallRunning()) {
        Ui::ShowMessage(this, gText[TEXT_RECALL_RUNNING]);
        return false;
    }
    uint64_t op = 0;
    {
        auto lock = command.Lock();
        if (gConnected) {
            change(gLockRecords[0]);
            op = QueueSingleRequest(command, m_Ctx.m_App.m_pAudioData->MakeSysLockBlock(OP_WRITE, 0, nKind));
        }
    }
    if (op) {
        const int nBusyText = nKind == LOCK_SYSTEM ? TEXT_BUSY_WRITING_SYSTEM_LOCK : TEXT_BUSY_WRITING_INPUT_LOCK;
        // A dialog of the chain closes once it has sent: the user is back in the lock dialog
        // below, which says the wait and hears the outcome.
        QWidget* pAsker = qobject_cast<CSysLockDlgBase*>(parentWidget()) ? parentWidget() : this;
        ReportIfUnanswered(m_Ctx.m_pMainWnd, op, TEXT_LOCK_NOT_WRITTEN, pAsker,
                           m_pBusyNote->Wait(m_Ctx.m_pMainWnd, op, [nBusyText] { return gText[nBusyText]; }));
        return true;
    }
    Ui::ShowMessage(this, gText[TEXT_NOT_CONNECTED]);
    return false;
}

void CSysLockDlgBase::ApplyTexts() {
    const int k = LockKind() == LOCK_SYSTEM ? 1 : 0;
    if (m_nCaption[k] >= 0)
        setWindowTitle(gText[m_nCaption[k]]);
    for (const TextRef& t : m_Texts) {
        if (t.nEntry[k] < 0)
            continue;
        const QString& text = gText[t.nEntry[k]];
        if (auto* label = qobject_cast<QLabel*>(t.pWidget)) {
            label->setText(text);
            // A fixed-size dialog lays out by size hints, which do not know the wrapped height.
            if (label->wordWrap())
                label->setMinimumHeight(label->heightForWidth(label->minimumWidth()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(t.pWidget))
            button->setText(text);
    }
    for (const LabelRef& l : m_Labels) {
        LabelFor(l.pLabel, l.pField);
        if (l.pHint)
            l.pField->setAccessibleDescription(l.pHint->text());
    }
}
