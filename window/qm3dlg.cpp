#include "window/qm3dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/linkreasons.h"
#include "app/metermath.h"
#include "app/programname.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/controlaccessibility.h"
#include "controls/gradientprogressctrl.h"
#include "controls/meterbar.h"
#include "controls/metertext.h"
#include "controls/numedit.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "controls/statictrans.h"
#include "controls/xpbutton.h"
#include "dialogs/busynote.h"
#include "dialogs/connect/indicatordlg.h"
#include "protocol/fixedtext.h"
#include "protocol/trace.h"
#include "resources/apptexts.h"
#include "resources/artwork.h"
#include "resources/panellayout.h"
#include "resources/texts.h"
#include "window/aboutdlg.h"
#include "window/commlogdlg.h"
#include "window/programicon.h"
#include "window/programtransfers.h"

namespace {

// Input-lock flag of each block (m_bInputLocked order is AFC, AEQ, ANR).
constexpr int kBlockLockFlag[BLOCK_COUNT] = {0, 2, 1};

struct SkinSet {
    int id, english, chinese;
};
constexpr SkinSet kFunctionSkins[] = {
    {IDC_BTN_CONNECT, 2129, 2001},   {IDC_BTN_IP_LIST, 2135, 2007}, {IDC_BTN_HELP, 2141, 2014},
    {IDC_BTN_PROGRAM, 2147, 2020},   {IDC_BTN_DEVICE_ID, 2153, 2026}, {IDC_BTN_SYSTEM, 2159, 2032},
    {IDC_BTN_LOCK, 2165, 2038},      {IDC_BTN_SPARE1, 2171, 2044},  {IDC_BTN_SPARE2, 2177, 2050},
    {IDC_BTN_LANGUAGE, 2195, 2189},
};
constexpr int kBypassSkinEnglish = 2183;
constexpr int kBypassSkinChinese = 2116;
static_assert(kFunctionSkins[0].id == IDC_BTN_CONNECT);
constexpr int kConnectingSkinEnglish = 2301;   // normal, hover, pressed
constexpr int kConnectingSkinChinese = 2304;
constexpr int kLockedBypassSkin = 2125;
constexpr int kLockedProgramSkin = 2126;
// The system dialog's caption and its upgrade button, where the user starts an upgrade again.
constexpr int TEXT_SYSTEM_CAPTION_MAIN = 35;
constexpr int TEXT_UPGRADE_MAIN = 43;

std::array<int, 6> SixFrom(int first) {
    return {first, first + 1, first + 2, first + 3, first + 4, first + 5};
}

void SetSkins(CXPButton* pButton, const std::array<int, 6>& ids) {
    pButton->SetBitmaps(ids[0], ids[1], ids[2], ids[3], ids[4], ids[5]);
}

uint16_t Level(const CAudioInData& c, EBlock b) {
    return b == BLOCK_AFC ? c.GetAfc() : b == BLOCK_ANR ? c.GetAnr() : c.GetAeq();
}

// The header's values: black while they are the connected device's, grey otherwise.
QColor InfoTextColour(bool bConnected) { return bConnected ? QColor(Qt::black) : QColor(96, 104, 118); }

int Bypass(const CAudioInData& c, EBlock b) {
    return b == BLOCK_AFC ? c.IsAfcBypass() : b == BLOCK_ANR ? c.IsAnrBypass() : c.IsAeqBypass();
}

const char* const kBlockNames[BLOCK_COUNT] = {"AFC", "ANR", "AEQ"};

QString ChannelName(int nChannel) { return QString("CH%1").arg(nChannel + 1); }

void SetDescription(QWidget* pWidget, const QString& strText) {
    if (pWidget->accessibleDescription() == strText)
        return;
    pWidget->setAccessibleDescription(strText);
    ControlAccessibility::DescriptionChanged(pWidget);
}
}  // namespace

CQM3Dlg::CQM3Dlg(CQM3App& app, QWidget* pParent)
    : QDialog(pParent), m_App(app), m_pSink(std::make_unique<CQtMessageSink>(this)), m_Controller(app, this) {
    setObjectName(QString::number(IDD_MAIN));
    // The parsers tell this window what arrived.
    m_App.m_pCommand->SetMessageSink(m_pSink.get());
    // Runs inside the parser under the engine's lock: the marks are redrawn from the event loop.
    m_App.m_pCommand->SetAnswerObserver([this](const CSendData& frame) {
        if (m_PendingEdits.OnAnswered(frame))
            QMetaObject::invokeMethod(this, &CQM3Dlg::ShowPendingEdits, Qt::QueuedConnection);
        // The name of the program in use written or deleted (a file of all programs, a store, a
        // delete): the header shows what the processor holds now, as a new connect would.
        const uint8_t* p = frame.GetData();
        if (gConnected && p && frame.GetLength() >= FRAME_OFS_PAYLOAD && p[FRAME_OFS_OP] == OP_WRITE &&
            p[FRAME_OFS_GROUP] == GROUP_SYSTEM &&
            (p[FRAME_OFS_CODE] == CODE_SYS_PROGRAM_NAME || p[FRAME_OFS_CODE] == CODE_SYS_PROGRAM_DELETE) &&
            ReadLe16(p + FRAME_OFS_INDEX) == gSysProgram[2])
            QMetaObject::invokeMethod(
                this, [this] { ShowProgramInfo(gSysProgram[2]); }, Qt::QueuedConnection);
    });
    // The panel is drawn for 800 x 400, the status line below it; the window manager adds its
    // own frame.
    setFixedSize(PANEL_WIDTH, PANEL_HEIGHT + STATUS_LINE_HEIGHT);
    setFocusPolicy(Qt::StrongFocus);
    // The background picture and the status line cover the window: Qt need not fill it with
    // the palette's colour first on every meter change.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_Panel = BuildPanel(this);
    // The meters change with every report: this window paints them itself, all those that changed
    // in one paint pass, each from pictures of its states over this window's background.
    size_t nMeter = 0;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const auto c = static_cast<size_t>(ch);
        for (CMeterWidget* pMeter : std::initializer_list<CMeterWidget*>{
                 m_Panel.m_Lamps[c], m_Panel.m_Ratio[c], m_Panel.m_Pickup[c], m_Panel.m_Suppression[c]}) {
            pMeter->SetBackdrop([this] { return Background(); });
            pMeter->SetPaintedByWindow(true);
            m_Meters[nMeter++] = pMeter;
        }
    }
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        SetProgramButtonSkin(n, false);
    m_pTransfers = new CProgramTransfers(m_App, m_Controller, this,
                                         {[this] { RefreshChannelControls(); }, [this] { ApplyInputLock(); },
                                          [this](int nProgram) { ShowProgramInfo(nProgram); }});
    ConnectControls();

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QString::number(IDC_STATUS_LINE));
    m_pStatus->setGeometry(0, PANEL_HEIGHT, PANEL_WIDTH, STATUS_LINE_HEIGHT);
    m_pStatus->setContentsMargins(8, 0, 8, 0);
    m_pStatus->setStyleSheet("QLabel { background: #16181c; color: #e8e8e8; }");
    m_pStatus->setFont(PanelFieldFont());
    // A reason from the system is shown as it stands, never read as markup.
    m_pStatus->setTextFormat(Qt::PlainText);

    m_pIndicator = new CIndicatorDlg(this);
    m_pIndicator->HideSearch();

    // Outcomes that come when no box may be raised, and what is still waited for, are said on the
    // status line.
    m_pBusy = new CBusyNote(this, [this](const QString&) { ShowStatus(); });
    Ui::SetNoticeSink([this](const QString& strText) {
        m_strNotice = strText;
        ShowStatus();
    });

    m_CommLog.Install();
    auto* logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(logKey, &QShortcut::activated, this, &CQM3Dlg::ShowCommLog);
    auto* helpKey = new QShortcut(QKeySequence::HelpContents, this);
    connect(helpKey, &QShortcut::activated, this, &CQM3Dlg::OnHelp);
    // The Menu key opens the context menu by itself; many laptops have none, and Shift+F10 is
    // what their users press instead.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, &CQM3Dlg::ShowContextMenuFromKeyboard);
    QCoreApplication::instance()->installEventFilter(this);

    const QString cwd = QDir::currentPath();
    m_szHelpChs = cwd + "/" + HELP_FILE_CHS;
    m_szHelpEns = cwd + "/" + HELP_FILE_ENS;
    m_HelpFolders = HelpFolders(cwd, QCoreApplication::applicationDirPath());

    gSysIpAddress[0] = 10;
    gSysIpAddress[1] = 10;
    gSysIpAddress[2] = 100;
    gSysIpAddress[3] = 254;
    gSysBaudRate[0] = static_cast<uint16_t>(gComBaudIndex);
    for (int i = 0; i < 3; ++i)
        gLockRecords[0].m_bSystemLocked[i] = 0;

    ApplyLanguage(gLanguage);
    m_Panel.m_Buttons[IDC_BTN_LANGUAGE]->hide();
    UpdateSendingControls();

    connect(&m_Controller, &CConnectionController::connectionStateChanged, this, [this](bool bOn) {
        SetConnectingLook(false);
        m_Panel.m_Buttons[IDC_BTN_CONNECT]->SetOnState(bOn);
        // A loss says why right after this; a close the user asked for needs no more words than
        // "not connected".
        SetStatus({});
        // Meters of a closed link would show values nobody measures any more.
        if (!bOn)
            ClearMeters();
        UpdateSendingControls();
    });
    connect(&m_Controller, &CConnectionController::connectStarted, this, [this](int nLinkType) {
        SetConnectingLook(true);
        SetStatus([this, nLinkType] { return QString("%1 %2").arg(gText[TEXT_CONNECTING], LinkDescription(nLinkType)); });
    });
    connect(&m_Controller, &CConnectionController::linkLost, this, &CQM3Dlg::ReportLinkLost);
    connect(&m_Controller, &CConnectionController::progressRangeChanged, this,
            [this](int nMax) { m_Panel.m_pProgress->SetRange(0, nMax); });
    connect(&m_Controller, &CConnectionController::progressChanged, this,
            [this](int nPos) { m_Panel.m_pProgress->SetPos(nPos); });
    connect(&m_Controller, &CConnectionController::linkOpenFailed, this, &CQM3Dlg::ReportLinkFailure);
    connect(&m_Controller, &CConnectionController::serialTimeout, this,
            [this] { Ui::ShowOutcome(this, gText[TEXT_TIME_OUT_L]); });
}

CQM3Dlg::~CQM3Dlg() {
    Ui::SetNoticeSink({});
    if (m_App.m_pCommand) {
        m_App.m_pCommand->SetMessageSink(nullptr);
        m_App.m_pCommand->SetAnswerObserver(nullptr);
    }
}

void CQM3Dlg::ConnectControls() {
    for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
        for (size_t b = 0; b < BLOCK_COUNT; ++b) {
            const int channel = static_cast<int>(ch);
            const auto block = static_cast<EBlock>(b);
            connect(m_Panel.m_Edits[ch][b], &CNumEdit::valueCommitted, this,
                    [this, channel, block] { OnLevelChanged(channel, block); });
            connect(m_Panel.m_Spins[ch][b], &CNumSpin::valueCommitted, this,
                    [this, channel, block] { OnLevelChanged(channel, block); });
            connect(m_Panel.m_Bypass[ch][b], &CXPButton::clicked, this,
                    [this, channel, block] { OnBypassClicked(channel, block); });
        }
    }
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        connect(m_Panel.m_Programs[static_cast<size_t>(n)], &CXPButton::clicked, this,
                [this, n] { RecallProgram(n + 1); });
    connect(m_Panel.m_Buttons[IDC_BTN_CONNECT], &CXPButton::clicked, this, &CQM3Dlg::ToggleConnection);
    connect(m_Panel.m_Buttons[IDC_BTN_IP_LIST], &CXPButton::clicked, this, &CQM3Dlg::ToggleConnection);
    connect(m_Panel.m_Buttons[IDC_BTN_HELP], &CXPButton::clicked, this, &CQM3Dlg::OnHelp);
    connect(m_Panel.m_Buttons[IDC_BTN_LANGUAGE], &CXPButton::clicked, this, &CQM3Dlg::ToggleLanguage);
    for (int id : {IDC_BTN_PROGRAM, IDC_BTN_DEVICE_ID, IDC_BTN_SYSTEM, IDC_BTN_LOCK})
        connect(m_Panel.m_Buttons[id], &CXPButton::clicked, this, [this, id] {
            auto it = m_Runners.find(id);
            if (it != m_Runners.end() && it->second)
                it->second(this);
        });
}

void CQM3Dlg::SetDialogRunner(int nButtonId, DialogRunner runner) { m_Runners[nButtonId] = std::move(runner); }

// ---- connection -------------------------------------------------------------------------------

void CQM3Dlg::ToggleConnection() {
    if (gConnected) {
        m_Controller.CloseOpenLink();
        return;
    }
    LinkChoice choice;
    // The dialog opens on what was chosen before in this run, a failed choice included.
    choice.strSerialPort = m_Controller.GetSerialPort();
    choice.byDeviceId = m_Controller.GetLinkDeviceId(LINK_RS485);
    // The device-id search takes the send queue and the serial port for itself.
    choice.releaseOpenLink = [this] { m_Controller.CloseOpenLink(); };
    if (!m_ConnectChooser || !m_ConnectChooser(this, choice)) {
        // Cancel leaves a link still linking as it was, with its own type (the dialog's
        // searches set gLinkType when they start).
        if (m_Controller.IsLinkOpen())
            gLinkType = m_Controller.GetOpenLink();
        return;
    }
    // Only a confirmed choice replaces a link that is still open.
    m_Controller.CloseOpenLink();
    m_Controller.OpenLink(gLinkType, choice);
}

QString CQM3Dlg::LinkDescription(int nLinkType) const {
    switch (nLinkType) {
    case LINK_USB_HID: return QStringLiteral("USB");
    case LINK_RS485:
        return QString("RS485 %1, ID %2")
            .arg(m_Controller.GetSerialPort())
            .arg(m_Controller.GetLinkDeviceId(LINK_RS485));
    case LINK_WIFI: return QString("WiFi %1").arg(gWifiAddress);
    case LINK_NETWORK: return QString("%1 %2").arg(gText[TEXT_LINK_NETWORK], gNetAddress);
    default: return QString();
    }
}

void CQM3Dlg::SetStatus(std::function<QString()> text) {
    m_StatusText = std::move(text);
    m_strNotice.clear();
    ShowStatus();
}

void CQM3Dlg::ShowStatus() {
    QString text = m_StatusText ? m_StatusText() : QString();
    if (text.isEmpty() && !gConnected && !m_bConnecting) {
        text = gText[TEXT_PANEL_NOT_CONNECTED];
        // Closed by the user with changes still on their way.
        if (const QString pending = PendingEditsText(); !pending.isEmpty())
            text += ' ' + pending;
    }
    // What is waited for, then the last late outcome, after the link's state.
    for (const QString& more : {m_pBusy ? m_pBusy->Text() : QString(), m_strNotice})
        if (!more.isEmpty())
            text = text.isEmpty() ? more : text + QStringLiteral("  —  ") + more;
    // One line under the panel: what does not fit is elided, the whole text is in the tooltip
    // and in the description a screen reader reads.
    m_strStatusFull = text;
    const QString shown = m_pStatus->fontMetrics().elidedText(text, Qt::ElideRight, m_pStatus->contentsRect().width());
    m_pStatus->setText(shown);
    m_pStatus->setToolTip(shown != text ? text : QString());
    // The connection's state, which the panel only paints, in words: the connection buttons say
    // it, and the status line does while all is well (it shows nothing then).
    const QString state =
        !text.isEmpty() ? text : gText[TEXT_A11Y_CONNECTED].arg(LinkDescription(m_Controller.GetOpenLink()));
    if (m_pStatus->accessibleDescription() != state) {
        m_pStatus->setAccessibleDescription(state);
        ControlAccessibility::DescriptionChanged(m_pStatus);
    }
    for (int id : {IDC_BTN_CONNECT, IDC_BTN_IP_LIST})
        if (CXPButton* button = m_Panel.m_Buttons[id]; button && button->accessibleDescription() != state) {
            button->setAccessibleDescription(state);
            ControlAccessibility::DescriptionChanged(button);
        }
}

void CQM3Dlg::SetConnectingLook(bool bConnecting) {
    m_bConnecting = bConnecting;
    CXPButton* button = m_Panel.m_Buttons[IDC_BTN_CONNECT];
    if (!bConnecting) {
        SetSkins(button, SixFrom(gLanguage == LANG_ENGLISH ? kFunctionSkins[0].english : kFunctionSkins[0].chinese));
        return;
    }
    const int first = gLanguage == LANG_ENGLISH ? kConnectingSkinEnglish : kConnectingSkinChinese;
    SetSkins(button, {first, first + 1, first + 2, first, first + 1, first + 2});
}

QString CQM3Dlg::StatusText() const { return m_strStatusFull; }

void CQM3Dlg::ReportLinkLost(int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool bWasConnected) {
    // Composed again when the language changes.
    SetStatus([this, nLinkType, eWhy, strDetail, bWasConnected] {
        return LinkLostText(nLinkType, eWhy, strDetail, bWasConnected);
    });
}

QString CQM3Dlg::LinkLostText(int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool bWasConnected) const {
    const QString link = LinkDescription(nLinkType);
    QString reason;
    switch (eWhy) {
    case ELinkLoss::NoAnswer: reason = bWasConnected ? gText[TEXT_REASON_NO_ANSWER] : QString(); break;
    case ELinkLoss::DeviceGone: reason = gText[TEXT_REASON_UNPLUGGED]; break;
    case ELinkLoss::PeerClosed: reason = gText[TEXT_REASON_PEER_CLOSED]; break;
    case ELinkLoss::LinkFailed: reason = LinkFailureReason(strDetail); break;   // the raw words are traced
    }
    // A connect that never completed: the device did not answer, for whatever reason.
    QString text = QString("%1 (%2)").arg(gText[bWasConnected ? TEXT_CONNECTION_LOST : TEXT_NO_ANSWER], link);
    if (!reason.isEmpty())
        text += ": " + reason;
    // Silent because an upgrade left it in its loader, perhaps: say what brings it back.
    if (!bWasConnected && eWhy == ELinkLoss::NoAnswer && gLoaderAwaitsImage)
        text += (gLanguage == LANG_ENGLISH ? QStringLiteral(". ") : QStringLiteral("。")) +
                gText[TEXT_MAIN_LOADER_WAITING].arg(gText[TEXT_SYSTEM_CAPTION_MAIN], gText[TEXT_UPGRADE_MAIN]);
    // The panel still shows the lost device's program, levels and locks, and the changes that
    // may never have reached it.
    if (bWasConnected) {
        const QString pending = PendingEditsText();
        text += (gLanguage == LANG_ENGLISH ? QStringLiteral(". ") : QStringLiteral("。")) +
                (pending.isEmpty() ? gText[TEXT_PANEL_LAST_VALUES] : pending);
    }
    return text;
}

void CQM3Dlg::ClearMeters() {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        SetLevelLamp(ch, 0);
        SetRatioText(ch, 0);
        SetPickupBar(ch, 0);
        SetSuppressionBar(ch, 0);
    }
}

void CQM3Dlg::ReportLinkFailure(int nLinkType, const QString& strReason) {
    QString text;
    switch (nLinkType) {
    case LINK_RS485: text = gText[TEXT_SERIAL_CANNOT_OPEN_L]; break;
    case LINK_USB_HID: text = gText[TEXT_USB_OPEN_FAILED]; break;
    default: text = gText[TEXT_TCP_CONNECT_FAILED]; break;
    }
    if (!strReason.isEmpty())
        text += "\n" + strReason;
    // A network connect fails in the background: not over a dialog opened meanwhile.
    Ui::ShowOutcome(this, text);
}

// ---- window messages --------------------------------------------------------------------------

bool CQM3Dlg::event(QEvent* pEvent) {
    if (IsWindowMessage(pEvent)) {
        const auto* msg = static_cast<CWindowMessageEvent*>(pEvent);
        HandleWindowMessage(msg->Message(), msg->WParam(), msg->LParam());
        return true;
    }
    return QDialog::event(pEvent);
}

void CQM3Dlg::HandleWindowMessage(int nMsg, uintptr_t wParam, intptr_t lParam) {
    switch (nMsg) {
    case MsgTypeUpdateUIRealData:
        OnRealData();
        break;
    case MsgTypeEnableMainWnd:
        m_Panel.m_pPanel->setEnabled(wParam != 0);
        break;
    case MsgTypeConnected: OnConnectedMessage(static_cast<uint64_t>(lParam)); break;
    case MsgTypeProgramRecalled: m_pTransfers->OnProgramRecalled(); break;
    case MsgTypeSendProgramFromPc: m_pTransfers->OnSendProgramFromPc(); break;
    case MsgTypeReadAllForPc: m_pTransfers->OnReadAllForPc(); break;
    case MsgTypeSaveAllToPc: m_pTransfers->OnReadAllAnswered(static_cast<uint64_t>(lParam)); break;
    case MsgTypeWriteAllFromPc: m_pTransfers->OnWriteAllFromPc(); break;
    case MsgTypeApplyInputLock:
        ApplyInputLock();
        break;
    case MsgTypeApplySystemLock:
        ApplySystemLock();
        break;
    case MsgTypeChangeDeviceId:
        m_Controller.OnChangeDeviceId(static_cast<uint8_t>(wParam & 0xFF));
        break;
    case MsgTypeShowDeviceId:
        SetInfoText(IDC_INFO_DEVICE_ID, QString::number(gSysDeviceId[0]));
        break;
    case MsgTypeShowDeviceIp: {
        const auto* pText = reinterpret_cast<const QString*>(lParam);
        SetInfoText(IDC_INFO_DEVICE_IP, pText ? *pText : gNetAddress);
        break;
    }
    default:
        break;
    }
}

void CQM3Dlg::OnConnectedMessage(uint64_t nOperation) {
    if (!m_Controller.OnConnected(nOperation)) {
        // A recall's channel reads: the working program's levels, over which the changes made
        // since the recall was asked for stay.
        if (gConnected) {
            m_pTransfers->OnRecallChannels();
            m_PendingEdits.ClearReadBack(*m_App.m_pAudioData);
            ShowPendingEdits();
        }
        return;
    }
    // The panel shows the device's own values now.
    m_PendingEdits.Clear();
    ShowPendingEdits();
    RefreshChannelControls();
    ApplyInputLock();
    ApplySystemLock();
    ShowProgramInfo(gSysProgram[2]);
    SetInfoText(IDC_INFO_DEVICE_ID, QString::number(gSysDeviceId[0]));
    SetInfoText(IDC_INFO_DEVICE_IP, QString("%1.%2.%3.%4")
                          .arg(gSysIpAddress[0])
                          .arg(gSysIpAddress[1])
                          .arg(gSysIpAddress[2])
                          .arg(gSysIpAddress[3]));
}

// ---- programs and transfers (window/programtransfers.*) ---------------------------------------

void CQM3Dlg::RecallProgram(int n) { m_pTransfers->RecallProgram(n); }

void CQM3Dlg::SaveAllProgramsFile() { m_pTransfers->SaveAllProgramsFile(); }

// ---- panel ------------------------------------------------------------------------------------

void CQM3Dlg::SetInfoText(int nId, const QString& strText) {
    CStaticTrans* p = m_Panel.m_Info[nId];
    p->SetTextColor(InfoTextColour(gConnected != 0));
    p->setText(strText);
    NameInfoField(nId);
}

void CQM3Dlg::NameInfoField(int nId) {
    // The caption painted beside the field, then what it shows.
    static constexpr struct {
        int id, text;
    } kCaptions[] = {{IDC_INFO_PROGRAM_NO, TEXT_A11Y_PROGRAM_NO},
                     {IDC_INFO_PROGRAM_NAME, TEXT_A11Y_PROGRAM_NAME},
                     {IDC_INFO_DEVICE_ID, TEXT_A11Y_DEVICE_ID_FIELD},
                     {IDC_INFO_DEVICE_IP, TEXT_A11Y_DEVICE_IP}};
    for (const auto& c : kCaptions)
        if (c.id == nId) {
            CStaticTrans* p = m_Panel.m_Info[nId];
            p->setAccessibleName(gText[c.text].arg(p->text()));
        }
}

void CQM3Dlg::ApplyAccessibleNames() {
    setAccessibleName(gText[TEXT_A11Y_WINDOW]);
    setAccessibleDescription(gText[TEXT_A11Y_KEYS]);
    static constexpr struct {
        int id, text;
    } kButtons[] = {
        {IDC_BTN_CONNECT, TEXT_A11Y_CONNECTION},  {IDC_BTN_IP_LIST, TEXT_A11Y_IP_LIST},
        {IDC_BTN_HELP, TEXT_A11Y_HELP},           {IDC_BTN_PROGRAM, TEXT_A11Y_PROGRAM},
        {IDC_BTN_DEVICE_ID, TEXT_A11Y_DEVICE_ID}, {IDC_BTN_SYSTEM, TEXT_A11Y_SYSTEM},
        {IDC_BTN_LOCK, TEXT_A11Y_LOCK},
    };
    for (const auto& b : kButtons)
        m_Panel.m_Buttons[b.id]->setAccessibleName(gText[b.text]);
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        m_Panel.m_Programs[static_cast<size_t>(n)]->setAccessibleName(gText[TEXT_A11Y_RECALL].arg(n + 1));
    for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const QString channel = ChannelName(static_cast<int>(ch));
        for (size_t b = 0; b < BLOCK_COUNT; ++b) {
            const QString block = QString::fromLatin1(kBlockNames[b]);
            m_Panel.m_Bypass[ch][b]->setAccessibleName(gText[TEXT_A11Y_BYPASS].arg(channel, block));
            m_Panel.m_Edits[ch][b]->setAccessibleName(gText[TEXT_A11Y_LEVEL].arg(channel, block));
        }
        m_Panel.m_Lamps[ch]->setAccessibleName(gText[TEXT_A11Y_INPUT_LEVEL].arg(channel));
        m_Panel.m_Ratio[ch]->setAccessibleName(gText[TEXT_A11Y_RATIO].arg(channel));
        m_Panel.m_Pickup[ch]->setAccessibleName(gText[TEXT_A11Y_PICKUP].arg(channel));
        m_Panel.m_Suppression[ch]->setAccessibleName(gText[TEXT_A11Y_SUPPRESSION].arg(channel));
    }
    for (const auto& info : m_Panel.m_Info)
        NameInfoField(info.first);
    m_Panel.m_pProgress->setAccessibleName(gText[TEXT_A11Y_PROGRESS]);
    if (m_pStatus)
        m_pStatus->setAccessibleName(gText[TEXT_A11Y_STATUS]);
}

void CQM3Dlg::ShowProgramInfo(int nProgram) {
    SetInfoText(IDC_INFO_PROGRAM_NO, QString::asprintf("P%02d", nProgram));
    const int n = (nProgram >= 0 && nProgram <= PROGRAM_COUNT) ? nProgram : 0;
    SetInfoText(IDC_INFO_PROGRAM_NAME, ProgramNameText(gProgramNames[n]));
}

void CQM3Dlg::RefreshChannelControls() {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const CAudioInData& c = m_App.m_pAudioData->GetChannel(ch);
        for (int b = 0; b < BLOCK_COUNT; ++b) {
            const auto block = static_cast<EBlock>(b);
            m_Panel.m_Spins[static_cast<size_t>(ch)][static_cast<size_t>(b)]->SetPos(Level(c, block));
            m_Panel.m_Bypass[static_cast<size_t>(ch)][static_cast<size_t>(b)]->SetOnState(Bypass(c, block) != 0);
        }
    }
}

void CQM3Dlg::OnLevelChanged(int nChannel, EBlock eBlock) {
    static const char* const kNames[2][3] = {
        {"OnUpdateAFCValue1", "OnUpdateANRValue1", "OnUpdateAEQValue1"},
        {"OnUpdateAFCValue2", "OnUpdateANRValue2", "OnUpdateAEQValue2"},
    };
    TraceLine(TraceArea::Protocol, kNames[nChannel][eBlock]);
    CNumSpin* spin = m_Panel.m_Spins[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)];
    CAudioInData& c = m_App.m_pAudioData->GetChannel(nChannel);
    const auto v = static_cast<uint16_t>(spin->GetPos());
    // The fields refuse input while nothing is connected; a change that still comes (a field that
    // had the focus when the link went) would be lost at the next connect: show what is known.
    if (!gConnected) {
        RefreshChannelControls();
        return;
    }
    if (v == Level(c, eBlock))
        return;
    {
        auto lock = m_App.m_pCommand->Lock();
        switch (eBlock) {
        case BLOCK_AFC: c.SetAfc(v); break;
        case BLOCK_ANR: c.SetAnr(v); break;
        case BLOCK_AEQ: c.SetAeq(v); break;
        }
        m_PendingEdits.Edited(nChannel, eBlock, CPendingEdits::EKind::Level, m_App.m_pCommand->GetLastQueuedSerial());
    }
    m_Panel.m_Bypass[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)]->SetOnState(Bypass(c, eBlock) != 0);
    ShowPendingEdits();
}

void CQM3Dlg::OnBypassClicked(int nChannel, EBlock eBlock) {
    if (!gConnected)
        return;
    CAudioInData& c = m_App.m_pAudioData->GetChannel(nChannel);
    const uint16_t level = Level(c, eBlock);
    if (level == 0)
        return;
    const int bypass = Bypass(c, eBlock) ? 0 : 1;
    m_Panel.m_Bypass[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)]->SetOnState(bypass != 0);
    {
        auto lock = m_App.m_pCommand->Lock();
        switch (eBlock) {
        case BLOCK_AFC: c.SetAfcBypass(bypass); break;
        case BLOCK_ANR: c.SetAnrBypass(bypass); break;
        case BLOCK_AEQ: c.SetAeqBypass(bypass); break;
        }
        m_PendingEdits.Edited(nChannel, eBlock, CPendingEdits::EKind::Bypass, m_App.m_pCommand->GetLastQueuedSerial());
    }
    // Shows 0 while bypassed; setting the position does not run the level handler.
    m_Panel.m_Spins[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)]->SetPos(bypass ? 0 : level);
    ShowPendingEdits();
}

void CQM3Dlg::ShowPendingEdits() {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        for (int b = 0; b < BLOCK_COUNT; ++b) {
            const bool pending = m_PendingEdits.IsPending(ch, static_cast<EBlock>(b));
            const QString note = pending ? gText[TEXT_A11Y_UNCONFIRMED] : QString();
            CNumEdit* edit = m_Panel.m_Edits[static_cast<size_t>(ch)][static_cast<size_t>(b)];
            edit->SetBkColor(LevelFieldBackground(pending));
            edit->setToolTip(note);
            SetDescription(edit, note);
            SetDescription(m_Panel.m_Bypass[static_cast<size_t>(ch)][static_cast<size_t>(b)], note);
        }
    // The line of a closed link names what is still unconfirmed.
    if (m_pStatus && !gConnected)
        ShowStatus();
}

QString CQM3Dlg::PendingEditsText() const {
    QStringList changes;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const CAudioInData& c = m_App.m_pAudioData->GetChannel(ch);
        for (int b = 0; b < BLOCK_COUNT; ++b) {
            const auto block = static_cast<EBlock>(b);
            if (!m_PendingEdits.IsPending(ch, block))
                continue;
            const QString channel = ChannelName(ch);
            const QString name = QString::fromLatin1(kBlockNames[b]);
            if (m_PendingEdits.KindOf(ch, block) == CPendingEdits::EKind::Bypass)
                changes << gText[Bypass(c, block) ? TEXT_EDIT_BYPASS_ON : TEXT_EDIT_BYPASS_OFF].arg(channel, name);
            else
                changes << QString("%1 %2 %3").arg(channel, name).arg(Level(c, block));
        }
    }
    return changes.isEmpty() ? QString()
                             : gText[TEXT_EDITS_NOT_CONFIRMED].arg(changes.join(gText[TEXT_EDIT_SEPARATOR]));
}

void CQM3Dlg::SetBypassSkin(CXPButton* pButton) {
    SetSkins(pButton, SixFrom(gLanguage == LANG_ENGLISH ? kBypassSkinEnglish : kBypassSkinChinese));
}

void CQM3Dlg::SetProgramButtonSkin(int nIndex, bool bLocked) {
    CXPButton* p = m_Panel.m_Programs[static_cast<size_t>(nIndex)];
    if (bLocked) {
        SetSkins(p, {kLockedProgramSkin, kLockedProgramSkin, kLockedProgramSkin, kLockedProgramSkin,
                       kLockedProgramSkin, kLockedProgramSkin});
        return;
    }
    const int k = 6 * nIndex;
    SetSkins(p, {2056 + k, 2060 + k, 2061 + k, 2059 + k, 2060 + k, 2061 + k});
}

void CQM3Dlg::ApplyInputLock() {
    LockRecord& lock = gLockRecords[0];
    lock.UnpackInput();
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        for (int b = 0; b < BLOCK_COUNT; ++b)
            m_Panel.m_Edits[static_cast<size_t>(ch)][static_cast<size_t>(b)]->SetOverrideText(QString());
    RefreshChannelControls();
    for (int b = 0; b < BLOCK_COUNT; ++b) {
        const bool locked = lock.m_bInputLocked[kBlockLockFlag[b]] != 0;
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            CXPButton* button = m_Panel.m_Bypass[static_cast<size_t>(ch)][static_cast<size_t>(b)];
            CNumEdit* edit = m_Panel.m_Edits[static_cast<size_t>(ch)][static_cast<size_t>(b)];
            if (locked) {
                edit->SetOverrideText(gText[TEXT_LOCKED_FIELD_L]);
                SetSkins(button, {kLockedBypassSkin, kLockedBypassSkin, kLockedBypassSkin, kLockedBypassSkin,
                                    kLockedBypassSkin, kLockedBypassSkin});
            } else {
                SetBypassSkin(button);
            }
        }
    }
    UpdateSendingControls();
}

void CQM3Dlg::ApplySystemLock() {
    LockRecord& lock = gLockRecords[0];
    lock.UnpackSystem();
    const bool loadLocked = lock.m_bSystemLocked[0] != 0;
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        SetProgramButtonSkin(n, loadLocked);
    UpdateSendingControls();
}

void CQM3Dlg::UpdateSendingControls() {
    const bool live = gConnected != 0;
    const LockRecord& lock = gLockRecords[0];
    for (size_t b = 0; b < BLOCK_COUNT; ++b) {
        const bool enabled = live && !lock.m_bInputLocked[kBlockLockFlag[b]];
        for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            m_Panel.m_Edits[ch][b]->setEnabled(enabled);
            m_Panel.m_Spins[ch][b]->setEnabled(enabled);
            m_Panel.m_Bypass[ch][b]->setEnabled(enabled);
        }
    }
    const bool loadLocked = lock.m_bSystemLocked[0] != 0;
    for (CXPButton* button : m_Panel.m_Programs)
        button->setEnabled(live && !loadLocked);
    // The header's program, id and address are the device's only while it is connected.
    for (int id : {IDC_INFO_PROGRAM_NO, IDC_INFO_PROGRAM_NAME, IDC_INFO_DEVICE_ID, IDC_INFO_DEVICE_IP})
        m_Panel.m_Info[id]->SetTextColor(InfoTextColour(live));
    if (m_pStatus)
        ShowStatus();
}

void CQM3Dlg::OnRealData() {
    TraceLine(TraceArea::Protocol, "MsgTypeUpdateUIRealData");
    uint16_t words[CHANNEL_COUNT][4];
    {
        auto lock = m_App.m_pCommand->Lock();
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            for (int i = 0; i < 4; ++i)
                words[ch][i] = gChannelParams[ch].wMeter[i];
    }
    if (!gMeterPrimed) {
        // The first report after start only fills the cache.
        gMeterPrimed = 1;
        std::memcpy(gShownMeter, words, sizeof gShownMeter);
        return;
    }
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        for (int i = 0; i < 4; ++i) {
            const uint16_t w = words[ch][i];
            if (w == gShownMeter[ch][i])
                continue;
            gShownMeter[ch][i] = w;
            switch (i) {
            case 0: SetLevelLamp(ch, w); break;
            case 1: SetRatioText(ch, w); break;
            case 2: SetPickupBar(ch, w); break;
            default: SetSuppressionBar(ch, w); break;
            }
        }
}

void CQM3Dlg::SetLevelLamp(int nChannel, uint16_t wValue) {
    m_Panel.m_Lamps[static_cast<size_t>(nChannel)]->SetLevel(LevelLampStep(wValue));
}

void CQM3Dlg::SetRatioText(int nChannel, uint16_t wValue) {
    // The texts of the usual values are made once: a report allocates nothing.
    QString* pText = wValue < m_RatioTexts.size() ? &m_RatioTexts[wValue] : nullptr;
    if (pText && pText->isNull())
        *pText = QString::asprintf("%d%%", wValue);
    m_Panel.m_Ratio[static_cast<size_t>(nChannel)]->SetText(pText ? *pText : QString::asprintf("%d%%", wValue));
}

void CQM3Dlg::SetPickupBar(int nChannel, uint16_t wValue) {
    m_Panel.m_Pickup[static_cast<size_t>(nChannel)]->SetLit(BarSegmentsLit(wValue));
}

void CQM3Dlg::SetSuppressionBar(int nChannel, uint16_t wValue) {
    m_Panel.m_Suppression[static_cast<size_t>(nChannel)]->SetLit(BarSegmentsLit(wValue));
}

// ---- language, help, about --------------------------------------------------------------------

void CQM3Dlg::ToggleLanguage() {
    gLanguage = gLanguage == LANG_CHINESE ? LANG_ENGLISH : LANG_CHINESE;
    m_App.FillTextTables(gLanguage);
    ApplyLanguage(gLanguage);
    // Every other open window that shows texts of the table takes the new ones on this event;
    // Qt hands it on from each window to its children.
    QEvent change(QEvent::LanguageChange);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* pWindow : windows)
        if (!pWindow->parentWidget())
            QCoreApplication::sendEvent(pWindow, &change);
}

void CQM3Dlg::ApplyLanguage(int nLanguage) {
    setWindowTitle(QString::fromUtf8(TEXT_WINDOW_CAPTION));
    m_bmpBackground = QPixmap();   // redrawn for the language on the next paint
    const bool english = nLanguage == LANG_ENGLISH;
    if (m_pStatus)
        ShowStatus();
    for (const SkinSet& s : kFunctionSkins)
        SetSkins(m_Panel.m_Buttons[s.id], SixFrom(english ? s.english : s.chinese));
    if (m_bConnecting)
        SetConnectingLook(true);
    const LockRecord& lock = gLockRecords[0];
    for (int b = 0; b < BLOCK_COUNT; ++b)
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            CXPButton* button = m_Panel.m_Bypass[static_cast<size_t>(ch)][static_cast<size_t>(b)];
            // A locked block keeps its padlock, and its field the word of the new language.
            if (!lock.m_bInputLocked[kBlockLockFlag[b]])
                SetBypassSkin(button);
            else
                m_Panel.m_Edits[static_cast<size_t>(ch)][static_cast<size_t>(b)]->SetOverrideText(
                    gText[TEXT_LOCKED_FIELD_L]);
        }
    ApplyToolTips();
    ApplyAccessibleNames();
    ShowPendingEdits();
    update();
}

void CQM3Dlg::ApplyToolTips() {
    static constexpr struct {
        int id, text;
    } kTips[] = {
        {IDC_BTN_CONNECT, TEXT_TIP_CONNECT}, {IDC_BTN_IP_LIST, TEXT_TIP_IP_LIST},
        {IDC_BTN_HELP, TEXT_TIP_HELP},       {IDC_BTN_PROGRAM, TEXT_TIP_PROGRAM},
        {IDC_BTN_DEVICE_ID, TEXT_TIP_DEVICE_ID}, {IDC_BTN_SYSTEM, TEXT_TIP_SYSTEM},
        {IDC_BTN_LOCK, TEXT_TIP_LOCK},
    };
    for (const auto& tip : kTips)
        m_Panel.m_Buttons[tip.id]->setToolTip(gText[tip.text]);
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        m_Panel.m_Programs[static_cast<size_t>(n)]->setToolTip(
            QString(gText[TEXT_TIP_RECALL_PROGRAM]).replace(QLatin1String("%d"), QString::number(n + 1)));
    for (const auto& channel : m_Panel.m_Bypass)
        for (CXPButton* button : channel)
            button->setToolTip(gText[TEXT_TIP_BYPASS]);
}

QPixmap& CQM3Dlg::Background() {
    const qreal dpr = devicePixelRatioF();
    if (m_bmpBackground.isNull() || m_dBackgroundDpr != dpr) {
        m_bmpBackground = RenderBackground(gLanguage, dpr);
        m_dBackgroundDpr = dpr;
    }
    return m_bmpBackground;
}

void CQM3Dlg::paintEvent(QPaintEvent* pEvent) {
    if (!m_bPainted) {
        m_bPainted = true;
        // Runs once this paint and the children's have been flushed to the screen.
        QTimer::singleShot(0, this, &CQM3Dlg::AfterFirstFrame);
    }
    // Only what is exposed: a meter segment changing repaints its few pixels, not the panel.
    // Rectangle by rectangle: the bounds of a lamp and a bar changing together span half the
    // panel.
    QPainter painter(this);
    const QPixmap& background = Background();
    const QRect panel(0, 0, PANEL_WIDTH, PANEL_HEIGHT);
    std::array<QRect, kMeterCount> meters;
    for (size_t i = 0; i < kMeterCount; ++i)
        meters[i] = m_Meters[i]->isVisibleTo(this) ? QRect(m_Meters[i]->mapTo(this, QPoint(0, 0)), m_Meters[i]->size())
                                                   : QRect();
    for (const QRect& exposed : pEvent->region()) {
        const QRect area = exposed & panel;
        // Below the panel the status line paints over this; nothing is left undrawn.
        if (!panel.contains(exposed))
            for (const QRect& rest : QRegion(exposed) - QRegion(area))
                painter.fillRect(rest, palette().window());
        if (area.isEmpty())
            continue;
        // A meter's change: the meter draws all of it (over its backdrop, the background).
        const auto owner =
            std::find_if(meters.begin(), meters.end(), [&area](const QRect& r) { return r.contains(area); });
        if (owner != meters.end()) {
            m_Meters[static_cast<size_t>(owner - meters.begin())]->Paint(painter, area.translated(-owner->topLeft()),
                                                                         owner->topLeft());
            continue;
        }
        DrawBackdrop(painter, *this, background, area);
        for (size_t i = 0; i < kMeterCount; ++i)
            if (const QRect part = area & meters[i]; !part.isEmpty())
                m_Meters[i]->Paint(painter, part.translated(-meters[i].topLeft()), meters[i].topLeft());
    }
}

void CQM3Dlg::AfterFirstFrame() {
    // The menu's icon, so the taskbar shows the same picture as the desktop entry. Not earlier:
    // drawing it at eight sizes and handing them all to the display server took a tenth of the
    // time to the first frame.
    setWindowIcon(ProgramIcon());
    emit firstFrameShown();
}

void CQM3Dlg::changeEvent(QEvent* pEvent) {
    // Background() re-renders when the pixel ratio differs; a style change also asks for it.
    if (pEvent->type() == QEvent::StyleChange)
        m_bmpBackground = QPixmap();
    QDialog::changeEvent(pEvent);
}

QString CQM3Dlg::HelpPath(int nLanguage) const {
    return nLanguage == LANG_ENGLISH ? m_szHelpEns : m_szHelpChs;
}

QStringList CQM3Dlg::HelpFolders(const QString& strWorkingDir, const QString& strExeDir) {
    // The working directory keeps first place, so a document put beside a shortcut's target still
    // wins; an installed program finds its own documents wherever it was started from.
    QStringList folders;
    for (const QString& folder :
         {strWorkingDir, QDir(strExeDir).filePath(QStringLiteral(QM3_HELPDIR_FROM_BINDIR)), strExeDir}) {
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean))
            folders << clean;
    }
    return folders;
}

QString CQM3Dlg::FindHelpFile(int nLanguage) const {
    const QString name = nLanguage == LANG_ENGLISH ? HELP_FILE_ENS : HELP_FILE_CHS;
    for (const QString& folder : m_HelpFolders) {
        const QFileInfo file(QDir(folder).filePath(name));
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

void CQM3Dlg::OnHelp() {
    const QString path = FindHelpFile(gLanguage);
    if (path.isEmpty()) {
        QStringList folders;
        for (const QString& folder : m_HelpFolders)
            folders << QDir::toNativeSeparators(folder);
        const QString name = QString::fromLatin1(gLanguage == LANG_ENGLISH ? HELP_FILE_ENS : HELP_FILE_CHS);
        Ui::ShowMessage(this, gText[TEXT_NO_HELP_FILE_L] + "\n\n" +
                                  gText[TEXT_HELP_FOLDERS_SEARCHED].arg(name, folders.join('\n')));
    } else if (!Ui::OpenDocument(this, path)) {
        // The user can still open it by hand, so the message names it in full.
        Ui::ShowMessage(this, gText[TEXT_HELP_NO_VIEWER].arg(QDir::toNativeSeparators(path)));
    }
}

bool CQM3Dlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_F1) {
        const auto* widget = qobject_cast<QWidget*>(pWatched);
        const QWidget* top = widget ? widget->window() : nullptr;
        for (const QWidget* owner = top ? top->parentWidget() : nullptr; owner && top != this;
             owner = owner->parentWidget()) {
            if (owner == this) {
                OnHelp();
                return true;
            }
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CQM3Dlg::ReportEarlierCrash(const QString& strReportPath) {
    Ui::ShowMessage(this, gText[TEXT_CRASH_EARLIER_RUN].arg(QDir::toNativeSeparators(strReportPath)));
}

void CQM3Dlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CQM3Dlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    if (pEvent->reason() == QContextMenuEvent::Keyboard)
        ShowContextMenuFromKeyboard();
    else
        ShowContextMenu(pEvent->globalPos(), false);
}

void CQM3Dlg::ShowContextMenuFromKeyboard() {
    // Under the control that has the focus, its first entry chosen, as keyboard menus open.
    QWidget* pFocus = focusWidget() ? focusWidget() : this;
    ShowContextMenu(pFocus->mapToGlobal(pFocus->rect().center()), true);
}

void CQM3Dlg::ShowContextMenu(const QPoint& globalPos, bool bFromKeyboard) {
    // Linux dialogs have no system menu: the about entry lives in the window's context menu.
    QMenu menu(this);
    menu.addAction(gText[TEXT_ABOUT_MENU_L], this, &CQM3Dlg::ShowAbout);
    // The language switch lives here; button 1176 stays hidden.
    menu.addAction(gText[TEXT_MENU_OTHER_LANGUAGE], this, &CQM3Dlg::ToggleLanguage);
    QAction* log = menu.addAction(gText[TEXT_COMM_LOG], this, &CQM3Dlg::ShowCommLog);
    log->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));   // shown beside the entry; the window's own shortcut acts
    // Opened from the keyboard, its first entry is chosen once it shows, so Enter takes it as
    // in any keyboard menu (a menu chooses nothing before it is on the screen).
    if (bFromKeyboard)
        QTimer::singleShot(0, &menu, [&menu] { menu.setActiveAction(menu.actions().constFirst()); });
    menu.exec(globalPos);
}

void CQM3Dlg::ShowCommLog() {
    if (!m_pCommLogDlg) {
        m_pCommLogDlg = new CCommLogDlg(m_CommLog, this);
        m_pCommLogDlg->setModal(false);
    }
    m_pCommLogDlg->show();
    m_pCommLogDlg->raise();
    m_pCommLogDlg->activateWindow();
}

void CQM3Dlg::keyPressEvent(QKeyEvent* pEvent) {
    // Enter and Escape never close the window and never press a button. In a level field they
    // have committed or restored its text and the field keeps the focus, so the next Tab goes on
    // from there; elsewhere they take the focus back to the window. Space presses the focused
    // button, Tab moves on.
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (!qobject_cast<CNumEdit*>(focusWidget()))
            setFocus(Qt::OtherFocusReason);
        pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}
