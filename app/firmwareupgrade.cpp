#include "app/firmwareupgrade.h"

#include <QFile>

#include <algorithm>
#include <chrono>

#include "app/linkreasons.h"
#include "app/processstate.h"
#include "app/qm3app.h"
#include "app/sendroutine.h"
#include "links/usbhid.h"
#include "protocol/command.h"
#include "protocol/tables.h"
#include "protocol/trace.h"
#include "protocol/updatequeue.h"
#include "resources/apptexts.h"
#include "resources/texts.h"

namespace {
constexpr int kTimerCount = 3;

size_t TimerIndex(int nTimerId) { return static_cast<size_t>(nTimerId - TIMER_UPDATE_SEND); }
bool IsTimerId(int nTimerId) { return nTimerId >= TIMER_UPDATE_SEND && nTimerId < TIMER_UPDATE_SEND + kTimerCount; }
}   // namespace

EImageRead ReadFirmwareImage(const QString& strPath, std::vector<uint8_t>* pImage, UserFile::SProblem* pProblem) {
    // The size is checked before anything is read or sent; a FIFO or device is never opened.
    UserFile::SProblem problem;
    std::vector<uint8_t> bytes;
    const UserFile::EStatus status = UserFile::Read(QFile::encodeName(strPath).toStdString(), 0, UPDATE_IMAGE_MAX,
                                                    UserFile::ELonger::Refuse, &bytes, &problem);
    if (pProblem)
        *pProblem = problem;
    switch (status) {
    case UserFile::EStatus::Ok: break;
    case UserFile::EStatus::TooLarge: return EImageRead::TooLarge;
    case UserFile::EStatus::NotAFile: return EImageRead::NotAFile;
    default: return EImageRead::Unreadable;
    }
    TraceF(TraceArea::Update, "file size = %lld \n", static_cast<long long>(bytes.size()));
    *pImage = std::move(bytes);
    return EImageRead::Ok;
}

CFirmwareUpgrade::CFirmwareUpgrade(CQM3App& app, QObject* pParent)
    : QObject(pParent), m_pAudioData(app.m_pAudioData), m_pCommand(app.m_pCommand), m_pHid(app.m_pUsbHidUpdate) {
    // Upgrade mode: the loader's replies go to the upgrade's parser.
    m_pHid->SetUpdateMode(1);
    // A device that vanishes during the transfer ends the upgrade at once. While it restarts
    // into its loader it is meant to vanish.
    m_pHid->SetLostHandler([this] {
        if (m_ePhase == EPhase::Transfer)
            Finish(EPhase::Abandoned, EEnd::Abandoned, gText[TEXT_REASON_UNPLUGGED]);
    });
    const std::array<int, kTimerCount> periods{TIMER_UPDATE_SEND_MS, TIMER_UPDATE_JUMP_MS, UPDATE_LOADER_WAIT_MS};
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id) {
        QTimer& t = m_Timers[TimerIndex(id)];
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(ClockMs(periods[TimerIndex(id)]));
        t.setSingleShot(id == TIMER_UPDATE_WAIT);
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // The device is opened when an attempt starts: a second reader in upgrade mode beside a
    // connected main USB link would take the main link's replies as the loader's.
}

CFirmwareUpgrade::~CFirmwareUpgrade() {
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id)
        StopTimer(id);
    CloseUpdateHid();
    JoinWorker();
    m_pHid->SetLostHandler({});
    // What an attempt left queued means nothing once the upgrade is gone.
    if (m_bStarted)
        m_pCommand->ClearSendData();
}

bool CFirmwareUpgrade::SetImage(std::vector<uint8_t> image) {
    if (image.size() > UPDATE_IMAGE_MAX)
        return false;
    // The worker reads the image while it builds a queue.
    JoinWorker();
    gImageSize = image.size();
    m_Image = std::move(image);
    return true;
}

// ---- timers -----------------------------------------------------------------------------------

void CFirmwareUpgrade::StartTimer(int nTimerId) {
    m_bArmed[TimerIndex(nTimerId)] = true;
    if (!m_bManualTicks)
        m_Timers[TimerIndex(nTimerId)].start();
}

void CFirmwareUpgrade::StopTimer(int nTimerId) {
    m_bArmed[TimerIndex(nTimerId)] = false;
    m_Timers[TimerIndex(nTimerId)].stop();
}

bool CFirmwareUpgrade::IsTimerRunning(int nTimerId) const {
    return IsTimerId(nTimerId) && m_bArmed[TimerIndex(nTimerId)];
}

void CFirmwareUpgrade::OnTimer(int nTimerId) {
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

// ---- the upgrade ------------------------------------------------------------------------------

int CFirmwareUpgrade::OpenUpdateHid() {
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

void CFirmwareUpgrade::CloseUpdateHid() {
    m_bAddSendQueueIsRun.store(0);
    m_bHidOpen = 0;
    m_pHid->CloseDevice();
}

void CFirmwareUpgrade::Start() {
    // Started again: the running attempt ends here and a new one starts from the jump.
    StopAttempt();
    m_bStarted = true;
    // What an earlier, abandoned attempt left must not be sent before the jump.
    m_pCommand->ClearSendData();
    m_nTotalSteps.store(0);
    m_bJumpWritten = false;
    emit progressChanged(0, 0);
    if (!m_bHidOpen || !m_pHid->IsOpen())
        m_bHidOpen = OpenUpdateHid();
    if (!m_bHidOpen) {
        Finish(EPhase::Idle, EEnd::NotStarted, UsbOpenReason(m_pHid->GetOpenError()));
        return;
    }
    auto pJump = m_pAudioData->MakeUpdateStart();
    pJump->SetKind(KIND_UPDATE_APP_JUMP);
    pJump->SetToSend(1);
    m_pCommand->AddSendData(std::move(pJump));
    m_nJumpTicks = 0;
    SetPhase(EPhase::Jump);
    StartTimer(TIMER_UPDATE_JUMP);
}

void CFirmwareUpgrade::OnJumpTick() {
    ++m_nJumpTicks;
    if (m_nJumpTicks == 1) {
        // Only this timer writes the jump frame; the device then restarts into its loader.
        auto lock = m_pCommand->Lock();
        CSendData* pHead = m_pCommand->GetHeadSendData();
        if (pHead && pHead->GetKind() == KIND_UPDATE_APP_JUMP && pHead->IsToSend()) {
            m_pHid->WriteSendData(*pHead);
            pHead->SetToSend(0);
            m_bJumpWritten = true;
            // Until END has gone out the processor has no firmware to run but its loader's.
            gLoaderAwaitsImage = 1;
        }
        return;
    }
    m_nJumpTicks = 0;
    StopTimer(TIMER_UPDATE_JUMP);
    bool bAnswered = false;
    {
        // Running firmware restarts without a word; a loader takes the jump as its START and
        // answers it (the reply has removed it from the queue).
        auto lock = m_pCommand->Lock();
        const CSendData* pHead = m_pCommand->GetHeadSendData();
        bAnswered = m_bJumpWritten && (!pHead || pHead->GetKind() != KIND_UPDATE_APP_JUMP);
    }
    m_pCommand->ClearSendData();
    m_nTotalSteps.store(0);
    emit progressChanged(0, 0);
    // Each attempt has the whole resend budget.
    gRetryCount = 0;
    m_bWaitOver = false;
    SetPhase(EPhase::LoaderWait);
    m_bAddSendQueueIsRun.store(1);
    JoinWorker();
    try {
        m_AddQueueThread = std::thread([this] { ThreadProcAddSendQueue(); });
    } catch (const std::system_error&) {
        // No thread to be had: the queue is built here instead, or the transfer would start with
        // nothing queued and tick for ever.
        m_bAddSendQueueIsRun.store(0);
        m_nTotalSteps.store(BuildUpdateQueue(*m_pCommand, *m_pAudioData, m_Image.data(), m_Image.size()));
    }
    // No frame goes out while the loader comes up; the event loop stays live meanwhile.
    StopTimer(TIMER_UPDATE_SEND);
    StartTimer(TIMER_UPDATE_WAIT);
    if (bAnswered)
        emit foundInLoader();
}

void CFirmwareUpgrade::ThreadProcAddSendQueue() {
    TraceLine(TraceArea::Update, "ThreadProcAddSendQueue");
    while (m_bAddSendQueueIsRun.load()) {
        TraceF(TraceArea::Update, "pThatDlg->m_bAddSendQueueIsRun:%d", m_bAddSendQueueIsRun.load());
        m_nTotalSteps.store(BuildUpdateQueue(*m_pCommand, *m_pAudioData, m_Image.data(), m_Image.size()));
        m_bAddSendQueueIsRun.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QMetaObject::invokeMethod(this, &CFirmwareUpgrade::OnQueueBuilt, Qt::QueuedConnection);
}

void CFirmwareUpgrade::OnQueueBuilt() {
    JoinWorker();
    if (m_ePhase != EPhase::LoaderWait)
        return;
    emit progressChanged(0, std::max(m_nTotalSteps.load() - 1, 0));
    if (m_bWaitOver)
        StartTransfer();
}

void CFirmwareUpgrade::OnLoaderWaitOver() {
    if (m_ePhase != EPhase::LoaderWait)
        return;
    m_bHidOpen = OpenUpdateHid();
    if (!m_bHidOpen) {
        Finish(EPhase::Abandoned, EEnd::Abandoned, UsbOpenReason(m_pHid->GetOpenError()));
        return;
    }
    m_bWaitOver = true;
    if (!IsQueueBuilding())
        StartTransfer();
}

void CFirmwareUpgrade::StartTransfer() {
    SetPhase(EPhase::Transfer);
    SetProgress(0);
    StartTimer(TIMER_UPDATE_SEND);
}

void CFirmwareUpgrade::SendUpdateStep() {
    enum class EOutcome { None, Done, NoAnswer } outcome = EOutcome::None;
    int nProgress = -1;
    {
        auto lock = m_pCommand->Lock();
        CSendData* pHead = m_pCommand->GetHeadSendData();
        if (!pHead)
            return;
        switch (pHead->GetKind()) {
        case KIND_UPDATE_NORMAL:
            // Raw image bytes, one report per tick; no reply is expected.
            if (pHead->IsToSend()) {
                nProgress = pHead->GetStep();
                if (pHead->GetLength() <= USB_MAX_FRAME)
                    m_pHid->WriteSendData(*pHead);
                m_pCommand->RemoveHeadSendData();
            }
            break;
        case KIND_UPDATE_START:
        case KIND_UPDATE_DATAHEAD:
        case KIND_UPDATE_DATAEND: {
            if (pHead->IsToSend()) {
                nProgress = pHead->GetStep();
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
                nProgress = pHead->GetStep();
                m_pHid->WriteSendData(*pHead);
                pHead->SetToSend(0);
                outcome = EOutcome::Done;
            }
            break;
        default: break;
        }
    }
    // Told outside the engine's lock: a listener may queue or read.
    if (nProgress >= 0)
        SetProgress(nProgress);
    if (outcome == EOutcome::Done) {
        gLoaderAwaitsImage = 0;
        Finish(EPhase::Done, EEnd::Done);
    } else if (outcome == EOutcome::NoAnswer)
        Finish(EPhase::Abandoned, EEnd::NoAnswer);
}

void CFirmwareUpgrade::Abandon() {
    if (!IsRunning())
        return;
    StopAttempt();
    CloseUpdateHid();
    // Nothing of this attempt may reach the loader later, nor the main window's next link.
    m_pCommand->ClearSendData();
    SetPhase(EPhase::Abandoned);
}

void CFirmwareUpgrade::SetProgress(int nStep) {
    // Before the worker has set the number of steps a position reads as 0.
    const int nTotal = m_nTotalSteps.load();
    emit progressChanged(std::max(std::min(nStep, nTotal - 1), 0), std::max(nTotal - 1, 0));
}

void CFirmwareUpgrade::StopAttempt() {
    for (int id = TIMER_UPDATE_SEND; id < TIMER_UPDATE_SEND + kTimerCount; ++id)
        StopTimer(id);
    JoinWorker();
    m_nJumpTicks = 0;
    m_bWaitOver = false;
}

void CFirmwareUpgrade::JoinWorker() {
    if (m_AddQueueThread.joinable())
        m_AddQueueThread.join();
}

void CFirmwareUpgrade::Finish(EPhase ePhase, EEnd eEnd, const QString& strReason) {
    StopAttempt();
    CloseUpdateHid();
    emit ended(eEnd, strReason);
    SetPhase(ePhase);
}

void CFirmwareUpgrade::SetPhase(EPhase ePhase) {
    if (m_ePhase == ePhase)
        return;
    m_ePhase = ePhase;
    emit phaseChanged(ePhase);
}
