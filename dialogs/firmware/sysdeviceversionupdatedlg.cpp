#include "dialogs/firmware/sysdeviceversionupdatedlg.h"

#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>

#include "app/connectioncontroller.h"
#include "app/linkreasons.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "controls/gradientprogressctrl.h"
#include "dialogs/numbered.h"
#include "links/usbhid.h"
#include "protocol/command.h"
#include "protocol/tables.h"
#include "protocol/trace.h"
#include "protocol/updatequeue.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_CAPTION = 58;
constexpr int TEXT_BROWSE = 59;
constexpr int TEXT_USB_UPDATE = 60;
constexpr int kTimerCount = 3;

// Enter presses neither button: starting an upgrade by accident could leave the device in its
// loader. Space presses the focused one.
QPushButton* MakeButton(QWidget* pParent, int id) {
    auto* b = Numbered(new QPushButton(pParent), id);
    b->setAutoDefault(false);
    return b;
}

size_t TimerIndex(int nTimerId) { return static_cast<size_t>(nTimerId - TIMER_UPDATE_SEND); }
bool IsTimerId(int nTimerId) { return nTimerId >= TIMER_UPDATE_SEND && nTimerId < TIMER_UPDATE_SEND + kTimerCount; }
}   // namespace

CSysDeviceVersionUpdateDlg::CSysDeviceVersionUpdateDlg(CQM3App& app, QWidget* pMainWnd)
    : QDialog(pMainWnd),
      m_App(app),
      m_pMainWnd(pMainWnd),
      m_pAudioData(app.m_pAudioData),
      m_pCommand(app.m_pCommand),
      m_pHid(app.m_pUsbHidUpdate) {
    setObjectName(QString::number(IDD_FIRMWARE_UPDATE));
    auto* grid = new QGridLayout(this);
    m_pPath = Numbered(new QLineEdit(this), IDC_UPD_PATH);
    m_pPath->setReadOnly(true);
    // Tab goes Browse → USB update; the path can still be selected and copied with the mouse.
    m_pPath->setFocusPolicy(Qt::ClickFocus);
    m_pPath->setMinimumWidth(m_pPath->fontMetrics().horizontalAdvance(QString(48, QLatin1Char('x'))));
    m_pBrowse = MakeButton(this, IDC_UPD_BROWSE);
    m_pProgress = Numbered(new CGradientProgressCtrl(this), IDC_UPD_PROGRESS);
    m_pStart = MakeButton(this, IDC_UPD_START);
    m_pStatus = Numbered(new QLabel(this), IDC_UPD_STATUS);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_pPath, 0, 0);
    grid->addWidget(m_pBrowse, 0, 1);
    // The bar draws no frame or track of its own: a sunken frame shows where it runs to.
    auto* track = new QFrame(this);
    track->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* trackLayout = new QHBoxLayout(track);
    trackLayout->setContentsMargins(1, 1, 1, 1);
    trackLayout->addWidget(m_pProgress);
    grid->addWidget(track, 1, 0, 1, 2);
    grid->addWidget(m_pStatus, 2, 0);
    grid->addWidget(m_pStart, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);

    // Upgrade mode: the loader's replies go to the upgrade's parser.
    m_pHid->SetUpdateMode(1);
    // A device that vanishes during the transfer ends the upgrade at once. While it restarts
    // into its loader it is meant to vanish.
    m_pHid->SetLostHandler([this] {
        if (m_ePhase == EPhase::Transfer)
            Finish(EPhase::Abandoned, TEXT_UPD_ABANDONED, gText[TEXT_REASON_UNPLUGGED]);
    });

    m_pProgress->SetStartColor(QColor(0x00, 0xFF, 0x00));
    m_pProgress->SetEndColor(QColor(0x00, 0xFF, 0x00));
    m_pProgress->SetRange(0, 100);
    m_pProgress->SetStep(1);
    m_pProgress->SetPos(0);
    m_pProgress->SetBkColor(QColor(0xFF, 0xFF, 0xFF));
    m_pProgress->setMinimumHeight(m_pProgress->fontMetrics().height() + 6);

    const std::array<int, kTimerCount> periods{TIMER_UPDATE_SEND_MS, TIMER_UPDATE_JUMP_MS, UPDATE_LOADER_WAIT_MS};
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id) {
        QTimer& t = m_Timers[TimerIndex(id)];
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(periods[TimerIndex(id)]);
        t.setSingleShot(id == TIMER_UPDATE_WAIT);
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }

    // The device is opened when the user starts: a second reader in upgrade mode beside a
    // connected main USB link would take the main link's replies as the loader's.
    ApplyTexts();
    connect(m_pBrowse, &QPushButton::clicked, this, &CSysDeviceVersionUpdateDlg::OnBrowse);
    connect(m_pStart, &QPushButton::clicked, this, &CSysDeviceVersionUpdateDlg::OnUsbUpdate);
}

CSysDeviceVersionUpdateDlg::~CSysDeviceVersionUpdateDlg() {
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id)
        StopTimer(id);
    CloseUpdateHid();
    JoinWorker();
    m_pHid->SetLostHandler({});
    // What an attempt left queued means nothing without this dialog.
    if (m_bStarted)
        m_pCommand->ClearSendData();
}

void CSysDeviceVersionUpdateDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(pEvent);
}

void CSysDeviceVersionUpdateDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_CAPTION]);
    m_pBrowse->setText(gText[TEXT_BROWSE]);
    m_pStart->setText(gText[TEXT_USB_UPDATE]);
    SetStatus(m_nStatusText, m_strStatusArg1, m_strStatusArg2);
}

QString CSysDeviceVersionUpdateDlg::GetStatus() const { return m_pStatus->text(); }

void CSysDeviceVersionUpdateDlg::SetStatus(int nText, const QString& strArg1, const QString& strArg2) {
    m_nStatusText = nText;
    m_strStatusArg1 = strArg1;
    m_strStatusArg2 = strArg2;
    if (nText < 0) {
        m_pStatus->clear();
        return;
    }
    QString text = gText[nText];
    if (text.contains(QLatin1String("%1")))
        text = text.arg(strArg1);
    if (text.contains(QLatin1String("%1")) || text.contains(QLatin1String("%2")))
        text = text.arg(strArg2);
    m_pStatus->setText(text);
}

// ---- timers -----------------------------------------------------------------------------------

void CSysDeviceVersionUpdateDlg::StartTimer(int nTimerId) {
    m_bArmed[TimerIndex(nTimerId)] = true;
    if (!m_bManualTicks)
        m_Timers[TimerIndex(nTimerId)].start();
}

void CSysDeviceVersionUpdateDlg::StopTimer(int nTimerId) {
    m_bArmed[TimerIndex(nTimerId)] = false;
    m_Timers[TimerIndex(nTimerId)].stop();
}

bool CSysDeviceVersionUpdateDlg::IsTimerRunning(int nTimerId) const {
    return IsTimerId(nTimerId) && m_bArmed[TimerIndex(nTimerId)];
}

void CSysDeviceVersionUpdateDlg::OnTimer(int nTimerId) {
    if (!IsTimerRunning(nTimerId))
        return;
    switch (nTimerId) {
    case TIMER_UPDATE_SEND:
        if (m_pCommand->GetSendDataCount() > 0)
            SendUpdateStep();
        break;
    case TIMER_UPDATE_JUMP: OnJumpTick(); break;
    case TIMER_UPDATE_WAIT:
        StopTimer(TIMER_UPDATE_WAIT);
        OnLoaderWaitOver();
        break;
    default: break;
    }
}

// ---- the image --------------------------------------------------------------------------------

void CSysDeviceVersionUpdateDlg::OnBrowse() {
    const QString path = Ui::GetOpenFileName(this, gText[TEXT_BROWSE], QStringLiteral("Bin Files (*.bin)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Ui::ShowMessage(this, gText[TEXT_UPD_UNREADABLE].arg(QDir::toNativeSeparators(path)), gText[TEXT_CAPTION]);
        return;
    }
    const qint64 nSize = file.size();
    TraceF(TraceArea::Update, "file size = %lld \n", static_cast<long long>(nSize));
    // Refused before anything is read or sent; the image chosen before stays.
    if (nSize > static_cast<qint64>(UPDATE_IMAGE_MAX)) {
        Ui::ShowMessage(this, gText[TEXT_UPD_TOO_LARGE].arg(QDir::toNativeSeparators(path)), gText[TEXT_CAPTION]);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != nSize) {
        Ui::ShowMessage(this, gText[TEXT_UPD_UNREADABLE].arg(QDir::toNativeSeparators(path)), gText[TEXT_CAPTION]);
        return;
    }
    // The worker reads the image while it builds a queue.
    JoinWorker();
    gImageSize = static_cast<size_t>(nSize);
    m_Image.assign(bytes.begin(), bytes.end());
    m_pPath->setText(QDir::toNativeSeparators(path));
    m_pProgress->SetPos(0);
}

// ---- the upgrade ------------------------------------------------------------------------------

int CSysDeviceVersionUpdateDlg::OpenUpdateHid() {
    m_pHid->EnumDevices();
    const int bOpen = m_pHid->OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID);
    if (bOpen) {
        TraceLine(TraceArea::Update, "Hid可以打开");
        m_pHid->StartReadThread();
    } else {
        TraceLine(TraceArea::Update, "Hid不能打开");
    }
    return bOpen;
}

void CSysDeviceVersionUpdateDlg::CloseUpdateHid() {
    m_bAddSendQueueIsRun.store(0);
    m_bHidOpen = 0;
    m_pHid->CloseDevice();
}

void CSysDeviceVersionUpdateDlg::OnUsbUpdate() {
    if (m_Image.empty()) {
        Ui::ShowMessage(this, gText[TEXT_UPD_NO_IMAGE], gText[TEXT_CAPTION]);
        return;
    }
    // Pressed again: the running attempt ends here and a new one starts from the jump.
    StopAttempt();
    // One send queue: the main window's link stops using it before the upgrade does.
    if (auto* pController = m_pMainWnd ? m_pMainWnd->findChild<CConnectionController*>() : nullptr) {
        if (pController->IsLinkOpen()) {
            Ui::ShowMessage(this, gText[TEXT_UPD_MAIN_LINK_CLOSED], gText[TEXT_CAPTION]);
            pController->CloseOpenLink();
        }
    }
    m_bStarted = true;
    // What an earlier, abandoned attempt left must not be sent before the jump.
    m_pCommand->ClearSendData();
    m_pProgress->SetPos(0);
    if (!m_bHidOpen || !m_pHid->IsOpen())
        m_bHidOpen = OpenUpdateHid();
    if (!m_bHidOpen) {
        Finish(EPhase::Idle, TEXT_UPD_NOT_STARTED, UsbOpenReason(m_pHid->GetOpenError()));
        return;
    }
    auto pJump = m_pAudioData->MakeUpdateStart();
    pJump->SetKind(KIND_UPDATE_APP_JUMP);
    pJump->SetToSend(1);
    m_pCommand->AddSendData(std::move(pJump));
    m_nJumpTicks = 0;
    SetPhase(EPhase::Jump);
    SetStatus(TEXT_UPD_JUMPING);
    StartTimer(TIMER_UPDATE_JUMP);
}

void CSysDeviceVersionUpdateDlg::OnJumpTick() {
    ++m_nJumpTicks;
    if (m_nJumpTicks == 1) {
        // Only this timer writes the jump frame; the device then restarts into its loader.
        auto lock = m_pCommand->Lock();
        CSendData* pHead = m_pCommand->GetHeadSendData();
        if (pHead && pHead->GetKind() == KIND_UPDATE_APP_JUMP && pHead->IsToSend()) {
            m_pHid->WriteSendData(*pHead);
            pHead->SetToSend(0);
        }
        return;
    }
    m_nJumpTicks = 0;
    StopTimer(TIMER_UPDATE_JUMP);
    m_pCommand->ClearSendData();
    m_nTotalSteps.store(0);
    m_pProgress->SetPos(0);
    // Each attempt has the whole resend budget.
    gRetryCount = 0;
    m_bWaitOver = false;
    SetPhase(EPhase::LoaderWait);
    m_bAddSendQueueIsRun.store(1);
    JoinWorker();
    try {
        m_AddQueueThread = std::thread([this] { ThreadProcAddSendQueue(); });
    } catch (const std::system_error&) {
        m_bAddSendQueueIsRun.store(0);
    }
    // No frame goes out while the loader comes up; the window stays live meanwhile.
    StopTimer(TIMER_UPDATE_SEND);
    StartTimer(TIMER_UPDATE_WAIT);
}

void CSysDeviceVersionUpdateDlg::ThreadProcAddSendQueue() {
    TraceLine(TraceArea::Update, "ThreadProcAddSendQueue");
    while (m_bAddSendQueueIsRun.load()) {
        TraceF(TraceArea::Update, "pThatDlg->m_bAddSendQueueIsRun:%d", m_bAddSendQueueIsRun.load());
        m_nTotalSteps.store(BuildUpdateQueue(*m_pCommand, *m_pAudioData, m_Image.data(), m_Image.size()));
        m_bAddSendQueueIsRun.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QMetaObject::invokeMethod(this, &CSysDeviceVersionUpdateDlg::OnQueueBuilt, Qt::QueuedConnection);
}

void CSysDeviceVersionUpdateDlg::OnQueueBuilt() {
    JoinWorker();
    if (m_ePhase != EPhase::LoaderWait)
        return;
    m_pProgress->SetRange(0, std::max(m_nTotalSteps.load() - 1, 0));
    m_pProgress->SetPos(0);
    if (m_bWaitOver)
        StartTransfer();
}

void CSysDeviceVersionUpdateDlg::OnLoaderWaitOver() {
    if (m_ePhase != EPhase::LoaderWait)
        return;
    m_bHidOpen = OpenUpdateHid();
    if (!m_bHidOpen) {
        Finish(EPhase::Abandoned, TEXT_UPD_ABANDONED, UsbOpenReason(m_pHid->GetOpenError()));
        return;
    }
    m_bWaitOver = true;
    if (!IsQueueBuilding())
        StartTransfer();
}

void CSysDeviceVersionUpdateDlg::StartTransfer() {
    SetPhase(EPhase::Transfer);
    SetProgress(0);
    StartTimer(TIMER_UPDATE_SEND);
}

void CSysDeviceVersionUpdateDlg::SendUpdateStep() {
    enum class EOutcome { None, Done, NoAnswer } outcome = EOutcome::None;
    {
        auto lock = m_pCommand->Lock();
        CSendData* pHead = m_pCommand->GetHeadSendData();
        if (!pHead)
            return;
        switch (pHead->GetKind()) {
        case KIND_UPDATE_NORMAL:
            // Raw image bytes, one report per tick; no reply is expected.
            if (pHead->IsToSend()) {
                SetProgress(pHead->GetStep());
                if (pHead->GetLength() <= USB_MAX_FRAME)
                    m_pHid->WriteSendData(*pHead);
                m_pCommand->RemoveHeadSendData();
            }
            break;
        case KIND_UPDATE_START:
        case KIND_UPDATE_DATAHEAD:
        case KIND_UPDATE_DATAEND: {
            if (pHead->IsToSend()) {
                SetProgress(pHead->GetStep());
                m_pHid->WriteSendData(*pHead);
                pHead->SetToSend(0);
                break;
            }
            pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
            const int nLimit = pHead->GetKind() == KIND_UPDATE_START ? UPDATE_WAIT_START : UPDATE_WAIT_DATA;
            if (pHead->GetWaitTicks() <= nLimit)
                break;
            // The budget is the whole upgrade's: answers do not give it back.
            if (gRetryCount < UPDATE_RETRY_MAX) {
                ++gRetryCount;
                m_pCommand->ResetReceive();
                pHead->SetToSend(1);
                pHead->SetWaitTicks(0);
            } else {
                gRetryCount = 0;
                outcome = EOutcome::NoAnswer;
            }
            break;
        }
        case KIND_UPDATE_END:
            if (pHead->IsToSend()) {
                SetProgress(pHead->GetStep());
                m_pHid->WriteSendData(*pHead);
                pHead->SetToSend(0);
                outcome = EOutcome::Done;
            }
            break;
        default: break;
        }
    }
    if (outcome == EOutcome::Done)
        Finish(EPhase::Done, TEXT_UPD_DONE);
    else if (outcome == EOutcome::NoAnswer)
        Finish(EPhase::Abandoned, TEXT_UPD_NO_ANSWER);
}

void CSysDeviceVersionUpdateDlg::SetProgress(int nStep) {
    // Before the worker has set the number of steps a position reads as 0.
    const int nTotal = m_nTotalSteps.load();
    const int nPos = std::max(std::min(nStep, nTotal - 1), 0);
    m_pProgress->SetPos(nPos);
    if (m_ePhase == EPhase::Transfer && nTotal > 1)
        SetStatus(TEXT_UPD_SENDING, QString::number(std::max(nPos, 1)), QString::number(nTotal - 1));
}

void CSysDeviceVersionUpdateDlg::StopAttempt() {
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id)
        StopTimer(id);
    JoinWorker();
    m_nJumpTicks = 0;
    m_bWaitOver = false;
}

void CSysDeviceVersionUpdateDlg::JoinWorker() {
    if (m_AddQueueThread.joinable())
        m_AddQueueThread.join();
}

void CSysDeviceVersionUpdateDlg::Finish(EPhase ePhase, int nText, const QString& strArg) {
    StopAttempt();
    CloseUpdateHid();
    SetStatus(nText, strArg);
    SetPhase(ePhase);
}

void CSysDeviceVersionUpdateDlg::SetPhase(EPhase ePhase) {
    if (m_ePhase == ePhase)
        return;
    m_ePhase = ePhase;
    emit phaseChanged(ePhase);
}

void RunDeviceVersionUpdateDialog(QWidget* pMainWnd) {
    CSysDeviceVersionUpdateDlg dlg(*CQM3App::Instance(), pMainWnd);
    dlg.exec();
}
