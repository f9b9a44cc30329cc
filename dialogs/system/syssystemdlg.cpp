#include "dialogs/system/syssystemdlg.h"

#include "dialogs/accessiblelabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/connectioncontroller.h"
#include "app/processstate.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/controlaccessibility.h"
#include "dialogs/busynote.h"
#include "dialogs/firmware/sysdeviceversionupdatedlg.h"
#include "dialogs/numbered.h"
#include "dialogs/system/ipaddressedit.h"
#include "dialogs/system/syscencmddlg.h"
#include "protocol/sequences.h"
#include "protocol/tables.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_SYSTEM_CAPTION = 35;
constexpr int TEXT_STARTUP = 36;
constexpr int TEXT_AEQ_CHECK = 37;
constexpr int TEXT_BAUD = 38;
constexpr int TEXT_IP = 39;
constexpr int TEXT_CURRENT_PROGRAM = 40;
constexpr int TEXT_DEVICE_PROGRAM = 41;
constexpr int TEXT_CENTRAL = 42;
constexpr int TEXT_UPGRADE = 43;
constexpr int TEXT_OK = 44;
constexpr int TEXT_LOCK = 45;
constexpr int TEXT_IP_EMPTY = 46;
constexpr int TEXT_IP_INCOMPLETE = 47;
constexpr int TEXT_TIPS = 48;
// System Lock items 5, 6 and 7.
constexpr int SYSTEM_LOCK_IP = 4;
constexpr int SYSTEM_LOCK_BAUD = 5;
constexpr int SYSTEM_LOCK_AEQ = 6;

// Enter presses no button here: it would send a setting nobody meant to send. Space presses the
// focused one; Enter in the address field confirms the address.
QPushButton* MakeButton(QWidget* pParent, int id) {
    auto* b = Numbered(new QPushButton(pParent), id);
    b->setAutoDefault(false);
    return b;
}

// Button 5208 has closed this dialog; the upgrade runs over the main window.
void RunFirmwareUpgradeDialog(QWidget* pMainWnd) { RunDeviceVersionUpdateDialog(pMainWnd); }
}   // namespace

CSysSystemDlg::CSysSystemDlg(CQM3App& app, QWidget* pMainWnd) : QDialog(pMainWnd), m_App(app), m_pMainWnd(pMainWnd) {
    setObjectName(QString::number(IDD_SYSTEM));
    auto* grid = new QGridLayout(this);
    m_pStartupLabel = Numbered(new QLabel(this), IDC_SYS_STARTUP_LABEL);
    m_pStartup = Numbered(new QComboBox(this), IDC_SYS_STARTUP);
    m_pAeqLabel = Numbered(new QLabel(this), IDC_SYS_AEQ_LABEL);
    m_pAeqCheck = MakeButton(this, IDC_SYS_AEQ_CHECK);
    m_pBaudLabel = Numbered(new QLabel(this), IDC_SYS_BAUD_LABEL);
    m_pBaud = Numbered(new QComboBox(this), IDC_SYS_BAUD);
    m_pIpLabel = Numbered(new QLabel(this), IDC_SYS_IP_LABEL);
    m_pIp = Numbered(new CIpAddressEdit(this), IDC_SYS_IP);
    m_pIpOk = MakeButton(this, IDC_SYS_IP_OK);
    m_pCentral = MakeButton(this, IDC_SYS_CENTRAL);
    m_pUpgrade = MakeButton(this, IDC_SYS_UPGRADE);
    m_pNote = Numbered(new QLabel(this), IDC_SYS_NOTE);
    m_pNote->setWordWrap(true);
    // Said while the processor has not answered a setting yet.
    m_pBusy = Numbered(new QLabel(this), IDC_SYS_BUSY);
    m_pBusyNote = CBusyNote::OnLine(this, m_pBusy);
    m_pStartupLabel->setBuddy(m_pStartup);
    m_pBaudLabel->setBuddy(m_pBaud);
    m_pIpLabel->setBuddy(m_pIp);

    grid->addWidget(m_pStartupLabel, 0, 0);
    grid->addWidget(m_pStartup, 0, 1, 1, 2);
    grid->addWidget(m_pAeqLabel, 1, 0);
    grid->addWidget(m_pAeqCheck, 1, 1, 1, 2);
    grid->addWidget(m_pBaudLabel, 2, 0);
    grid->addWidget(m_pBaud, 2, 1, 1, 2);
    grid->addWidget(m_pIpLabel, 3, 0);
    grid->addWidget(m_pIp, 3, 1);
    grid->addWidget(m_pIpOk, 3, 2);
    auto* doors = new QHBoxLayout;
    doors->addWidget(m_pCentral);
    doors->addWidget(m_pUpgrade);
    grid->addLayout(doors, 4, 0, 1, 3);
    grid->addWidget(m_pNote, 5, 0, 1, 3);
    grid->addWidget(m_pBusy, 6, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(10);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    ApplyTexts();
    LoadSettings();

    connect(m_pAeqCheck, &QPushButton::clicked, this, &CSysSystemDlg::OnAeqCheck);
    connect(m_pBaud, &QComboBox::currentIndexChanged, this, &CSysSystemDlg::OnBaudRateChanged);
    connect(m_pStartup, &QComboBox::currentIndexChanged, this, &CSysSystemDlg::OnStartupChanged);
    connect(m_pIpOk, &QPushButton::clicked, this, &CSysSystemDlg::OnIpOk);
    connect(m_pIp, &CIpAddressEdit::returnPressed, this, &CSysSystemDlg::OnIpOk);
    // A new address typed over the whole or pasted whole leaves the last refusal behind.
    connect(m_pIp, &CIpAddressEdit::addressReplaced, this, [this] {
        m_nIpRefusalText = -1;
        ShowNote();
    });
    connect(m_pIp, &CIpAddressEdit::refused, this, [this](CIpAddressEdit::ERefusal eWhy, const QString& strWhat) {
        switch (eWhy) {
        case CIpAddressEdit::ERefusal::AboveMax: OnIpRefused(TEXT_IP_ABOVE_MAX, strWhat); break;
        case CIpAddressEdit::ERefusal::FifthPart: OnIpRefused(TEXT_IP_FIFTH_PART, strWhat); break;
        case CIpAddressEdit::ERefusal::NotADigit: OnIpRefused(TEXT_IP_NOT_A_DIGIT, strWhat); break;
        case CIpAddressEdit::ERefusal::NotAnAddress: OnIpRefused(TEXT_IP_NOT_AN_ADDRESS, strWhat); break;
        }
    });
    connect(m_pCentral, &QPushButton::clicked, this, [this] {
        m_eNext = ENext::CentralCommand;
        accept();
    });
    connect(m_pUpgrade, &QPushButton::clicked, this, [this] {
        m_eNext = ENext::FirmwareUpgrade;
        accept();
    });
    // A connect that completes (or a link that is lost) while the dialog is open changes what
    // may be sent and what the device's settings are.
    if (auto* pController = pMainWnd ? pMainWnd->findChild<CConnectionController*>() : nullptr)
        connect(pController, &CConnectionController::connectionStateChanged, this, [this] { LoadSettings(); });
}

void CSysSystemDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange) {
        ApplyTexts();
        LoadSettings();
        m_pBusyNote->Retranslate();
    }
    QDialog::changeEvent(pEvent);
}

void CSysSystemDlg::done(int nResult) {
    m_pBusyNote->HandOver();
    QDialog::done(nResult);
}

void CSysSystemDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_SYSTEM_CAPTION]);
    m_pStartupLabel->setText(gText[TEXT_STARTUP]);
    m_pAeqLabel->setText(gText[TEXT_AEQ_CHECK]);
    m_pBaudLabel->setText(gText[TEXT_BAUD]);
    m_pIpLabel->setText(gText[TEXT_IP]);
    m_pIpOk->setText(gText[TEXT_OK]);
    m_pCentral->setText(gText[TEXT_CENTRAL]);
    m_pUpgrade->setText(gText[TEXT_UPGRADE]);
    FillStartupList();
    LabelFor(m_pStartupLabel, m_pStartup);
    LabelFor(m_pBaudLabel, m_pBaud);
    m_pAeqCheck->setAccessibleDescription(AccessibleLabelText(gText[TEXT_AEQ_CHECK]));
    m_pIp->NameFields(gText[TEXT_A11Y_IP_OCTET]);
}

void CSysSystemDlg::FillStartupList() {
    const QSignalBlocker quiet(m_pStartup);
    const int selected = m_pStartup->currentIndex();
    m_pStartup->clear();
    m_pStartup->addItem(gText[TEXT_CURRENT_PROGRAM]);
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        m_pStartup->addItem(gText[TEXT_DEVICE_PROGRAM] + QString::number(n));
    m_pStartup->setCurrentIndex(selected);
}

void CSysSystemDlg::LoadSettings() {
    uint16_t wStartup = 0;
    uint16_t wBaud = 0;
    bool bIpRead = false;
    std::array<int, CIpAddressEdit::FIELD_COUNT> ip{};
    {
        auto lock = m_App.m_pCommand->Lock();
        LockRecord& r = gLockRecords[0];
        r.UnpackSystem();
        m_bIpLocked = r.m_bSystemLocked[SYSTEM_LOCK_IP] != 0;
        m_bBaudLocked = r.m_bSystemLocked[SYSTEM_LOCK_BAUD] != 0;
        m_bAeqLocked = r.m_bSystemLocked[SYSTEM_LOCK_AEQ] != 0;
        wStartup = gSysStartup[0];
        wBaud = gSysBaudRate[0];
        for (size_t i = 0; i < ip.size(); ++i)
            ip[i] = gSysIpAddress[i];
        bIpRead = gSysIpAddressRead != 0;
    }
    const QSignalBlocker quietStartup(m_pStartup);
    const QSignalBlocker quietBaud(m_pBaud);
    // A value the lists do not hold selects nothing rather than a wrong entry.
    m_pStartup->setCurrentIndex(wStartup <= PROGRAM_COUNT ? wStartup : -1);

    m_pBaud->clear();
    if (m_bBaudLocked) {
        m_pBaud->addItem(gText[TEXT_LOCK]);
        m_pBaud->setCurrentIndex(0);
    } else {
        for (int rate : gBaudRates)
            m_pBaud->addItem(QString::number(rate));
        m_pBaud->setCurrentIndex(wBaud < BAUD_RATE_COUNT ? wBaud : -1);
    }
    m_bIpRead = bIpRead;
    m_ProcessorIp = ip;
    if (m_bIpLocked)
        m_pIp->SetText("0.0.0.0");
    else if (!bIpRead)
        m_pIp->SetText(QString::fromLatin1(DEVICE_IP_BEFORE_READ));   // as the header shows it
    else
        m_pIp->SetAddress(ip);
    m_pAeqCheck->setText(gText[m_bAeqLocked ? TEXT_LOCK : TEXT_AEQ_CHECK]);
    ApplyEnabled();
}

void CSysSystemDlg::ApplyEnabled() {
    const bool bConnected = gConnected != 0;
    m_pStartup->setEnabled(bConnected);
    m_pAeqCheck->setEnabled(bConnected && !m_bAeqLocked);
    m_pBaud->setEnabled(bConnected && !m_bBaudLocked);
    m_pIp->setEnabled(bConnected && !m_bIpLocked);
    m_pIpOk->setEnabled(bConnected);
    ShowNote();
}

void CSysSystemDlg::ShowNote() {
    // Not connected, a default address that is no processor's, and what the IP field refused:
    // all are said.
    QStringList note;
    if (!gConnected)
        note << gText[TEXT_SYSTEM_NOT_CONNECTED];
    if (!m_bIpRead && !m_bIpLocked)
        note << gText[TEXT_SYS_IP_NOT_READ];
    m_strIpRefusal = m_nIpRefusalText >= 0 ? gText[m_nIpRefusalText].arg(m_strIpRefusalWhat) : QString();
    if (!m_strIpRefusal.isEmpty())
        note << m_strIpRefusal;
    m_pNote->setText(note.join('\n'));
    m_pNote->setVisible(!note.isEmpty());
    // A screen reader in the field hears it there too.
    for (int i = 0; i < CIpAddressEdit::FIELD_COUNT; ++i)
        m_pIp->Field(i)->setAccessibleDescription(m_strIpRefusal);
}

// Said under the field until the next refusal or a whole new address, so that a digit that did
// not go in never passes unseen; the focus stays in the field.
void CSysSystemDlg::OnIpRefused(int nText, const QString& strWhat) {
    m_nIpRefusalText = nText;
    m_strIpRefusalWhat = strWhat;
    ShowNote();
    if (QWidget* pFocus = focusWidget())
        ControlAccessibility::DescriptionChanged(pFocus);
}

bool CSysSystemDlg::CheckConnected() {
    if (gConnected)
        return true;
    Ui::ShowMessage(this, gText[TEXT_NOT_CONNECTED], gText[TEXT_TIPS]);
    return false;
}

void CSysSystemDlg::Queue(std::unique_ptr<CSendData> pFrame, int nBusyText, int nDoneText) {
    const uint64_t op = QueueSingleRequest(*m_App.m_pCommand, std::move(pFrame));
    ReportOutcome(m_pMainWnd, op, nDoneText, TEXT_SETTING_NOT_WRITTEN, this,
                  m_pBusyNote->Wait(m_pMainWnd, op, [nBusyText] { return gText[nBusyText]; }));
}

void CSysSystemDlg::OnAeqCheck() {
    if (m_bAeqLocked || !CheckConnected())
        return;
    // The check runs on the device with nothing to see here: say that it started.
    auto lock = m_App.m_pCommand->Lock();
    Queue(m_App.m_pAudioData->MakeSysAeqCheck(), TEXT_BUSY_STARTING_AEQ, TEXT_AEQ_CHECK_STARTED);
}

void CSysSystemDlg::OnBaudRateChanged(int nIndex) {
    if (m_bBaudLocked || nIndex < 0 || nIndex >= BAUD_RATE_COUNT || !CheckConnected())
        return;
    auto lock = m_App.m_pCommand->Lock();
    gSysBaudRate[0] = static_cast<uint16_t>(nIndex);
    gSysBaudRate[1] = gSysBaudRate[2] = gSysBaudRate[3] = 0;
    // The next RS485 connection opens the port at the new rate; an open port keeps its rate.
    gComBaudIndex = nIndex;
    Queue(m_App.m_pAudioData->MakeSysBaudRate(OP_WRITE), TEXT_BUSY_WRITING_BAUD);
}

void CSysSystemDlg::OnStartupChanged(int nIndex) {
    if (nIndex < 0 || nIndex > PROGRAM_COUNT || !CheckConnected())
        return;
    auto lock = m_App.m_pCommand->Lock();
    gSysStartup[0] = static_cast<uint16_t>(nIndex);
    Queue(m_App.m_pAudioData->MakeSysStartup(OP_WRITE), TEXT_BUSY_WRITING_STARTUP);
}

void CSysSystemDlg::OnIpOk() {
    if (m_bIpLocked) {
        accept();
        return;
    }
    if (!CheckConnected())
        return;
    if (m_pIp->IsBlank()) {
        Ui::ShowMessage(this, gText[TEXT_IP_EMPTY], gText[TEXT_TIPS]);
        m_pIp->Field(0)->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::array<int, CIpAddressEdit::FIELD_COUNT> octets = m_pIp->GetAddress();
    // A field that holds no number 0..255 is as good as blank: its value must never be sent.
    for (int i = 0; i < CIpAddressEdit::FIELD_COUNT; ++i) {
        if (octets[static_cast<size_t>(i)] < 0) {
            Ui::ShowMessage(this, gText[TEXT_IP_INCOMPLETE], gText[TEXT_TIPS]);
            m_pIp->Field(i)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // A new address may cut the network link to the processor: the user confirms it, named.
    if (octets != m_ProcessorIp) {
        const QString from = QString("%1.%2.%3.%4")
                                 .arg(m_ProcessorIp[0])
                                 .arg(m_ProcessorIp[1])
                                 .arg(m_ProcessorIp[2])
                                 .arg(m_ProcessorIp[3]);
        if (!Ui::AskYesNo(this, gText[TEXT_IP_CHANGE_ASK].arg(from, m_pIp->Text()), gText[TEXT_TIPS])) {
            m_pIp->setFocus(Qt::OtherFocusReason);
            return;
        }
        // The link may have gone while the question was open.
        if (!CheckConnected())
            return;
    }
    // A later network connection goes to the device's new address.
    gNetAddress = m_pIp->Text();
    {
        auto lock = m_App.m_pCommand->Lock();
        for (size_t i = 0; i < octets.size(); ++i)
            gSysIpAddress[i] = static_cast<uint16_t>(octets[i]);
        Queue(m_App.m_pAudioData->MakeSysIpAddress(OP_WRITE), TEXT_BUSY_WRITING_IP);
    }
    // The main window shows gNetAddress.
    PostWindowMessage(m_pMainWnd, MsgTypeShowDeviceIp);
    accept();
}

void RunSystemDialog(QWidget* pMainWnd) {
    CSysSystemDlg::ENext next = CSysSystemDlg::ENext::None;
    {
        CSysSystemDlg dlg(*CQM3App::Instance(), pMainWnd);
        dlg.exec();
        next = dlg.GetNext();
    }
    switch (next) {
    case CSysSystemDlg::ENext::CentralCommand: RunCentralCommandDialog(pMainWnd); break;
    case CSysSystemDlg::ENext::FirmwareUpgrade: RunFirmwareUpgradeDialog(pMainWnd); break;
    case CSysSystemDlg::ENext::None: break;
    }
}
