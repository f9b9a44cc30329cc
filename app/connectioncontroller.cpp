#include "app/connectioncontroller.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstring>

#include "app/linkreasons.h"
#include "app/qm3app.h"
#include "app/tracelog.h"
#include "app/uiseam.h"
#include "links/clientsocket.h"
#include "links/serialport.h"
#include "links/usbhid.h"
#include "protocol/sequences.h"
#include "protocol/trace.h"
#include "resources/texts.h"

CConnectionController::CConnectionController(CQM3App& app, QObject* pParent)
    : QObject(pParent), m_App(app) {
    BuildLinkRecords();
    for (size_t i = 0; i < m_Links.size(); ++i) {
        const int id = m_Links[i].nTimerId;
        QTimer& t = m_Timers[i];
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(m_Links[i].nPeriodMs);
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    ConnectSerialSignals();
}

CConnectionController::~CConnectionController() = default;

void CConnectionController::BuildLinkRecords() {
    auto record = [](int nLinkType, const char* szQueueTrace) {
        LinkRecord r;
        r.nLinkType = nLinkType;
        r.nTimerId = SendTimerId(nLinkType);
        r.nPeriodMs = SendTimerPeriodMs(nLinkType);
        r.szQueueTrace = szQueueTrace;
        return r;
    };
    auto writeToSocket = [this](const uint8_t* p, int n) {
        if (m_App.m_pSocket)
            m_App.m_pSocket->Send(p, n);
    };

    LinkRecord usb = record(LINK_USB_HID, "Hid -- 剩余发送队列:%d");
    usb.open = [this](const LinkChoice&) {
        OpenUsbLink();
        return IsLinkOpen();
    };
    usb.write = [this](const uint8_t* p, int n) {
        if (m_App.m_pUsbHid)
            m_App.m_pUsbHid->WriteFrame(p, n);
    };
    usb.close = [this] { CloseUsbLink(); };

    LinkRecord serial = record(LINK_RS485, "485 -- 剩余发送队列:%d");
    serial.open = [this](const LinkChoice& choice) {
        // The id chosen for the bus stays this link's even when the port does not open.
        m_abyLinkDeviceId[static_cast<size_t>(LINK_RS485)] = choice.byDeviceId;
        if (!OpenSerialLink(choice.strSerialPort, choice.nBaudIndex)) {
            emit linkOpenFailed(LINK_RS485, m_strSerialError);
            return false;
        }
        StartSerialSession(choice.byDeviceId);
        return true;
    };
    // The engine writes the head frame itself: the serial port is its own.
    serial.write = [this](const uint8_t*, int) { m_App.m_pCommand->WriteHeadToSerial(); };
    serial.close = [this] { CloseSerialLink(); };

    LinkRecord wifi = record(LINK_WIFI, "Wifi -- 剩余发送队列:%d");
    wifi.open = [this](const LinkChoice&) { return OpenWifiLink() != 0; };
    wifi.write = writeToSocket;
    wifi.close = [this] { CloseWifiLink(); };

    LinkRecord network = record(LINK_NETWORK, "TCP/IP -- 剩余发送队列:%d");
    network.open = [this](const LinkChoice&) { return OpenNetworkLink() != 0; };
    network.write = writeToSocket;
    network.close = [this] { CloseNetworkLink(); };

    m_Links = {usb, serial, wifi, network};
}

const LinkRecord* CConnectionController::FindLink(int nLinkType) const {
    for (const LinkRecord& r : m_Links)
        if (r.nLinkType == nLinkType)
            return &r;
    return nullptr;
}

const LinkRecord* CConnectionController::FindLinkOfTimer(int nTimerId) const {
    for (const LinkRecord& r : m_Links)
        if (r.nTimerId == nTimerId)
            return &r;
    return nullptr;
}

QTimer* CConnectionController::TimerOf(int nTimerId) {
    const LinkRecord* r = FindLinkOfTimer(nTimerId);
    return r ? &m_Timers[static_cast<size_t>(r - m_Links.data())] : nullptr;
}

void CConnectionController::ConnectSerialSignals() {
    CSerialPort* pSerial = m_App.m_pSerial;
    if (!pSerial)
        return;
    connect(pSerial, &CSerialPort::dataReceived, this, [this] {
        TraceLine(TraceArea::Serial, "串口有数据");
        m_App.m_pCommand->OnComReceive();
    });
    connect(pSerial, &CSerialPort::writeTimedOut, this, &CConnectionController::serialTimeout);
    // Queued: the port reports from inside its own notification.
    connect(
        pSerial, &CSerialPort::portLost, this,
        [this](const QString& strText) { OnLinkLost(LINK_RS485, ELinkLoss::LinkFailed, strText); },
        Qt::QueuedConnection);
}

void CConnectionController::OnLinkLost(int nLinkType, ELinkLoss eWhy, const QString& strDetail) {
    if (m_nOpenLink != nLinkType)
        return;   // an id search's port, or a link already closed
    const bool bWasConnected = gConnected != 0;
    qCInfo(lcLink, "lost: link %d, reason %d %s", nLinkType, static_cast<int>(eWhy), qPrintable(strDetail));
    CloseLink(nLinkType);
    emit linkLost(nLinkType, eWhy, strDetail, bWasConnected);
}

// ---- opening ----------------------------------------------------------------------------------

void CConnectionController::OpenLink(int nLinkType, const LinkChoice& choice) {
    if (nLinkType != LINK_RS485)
        m_App.m_pCommand->CloseComPort();
    if (const LinkRecord* link = FindLink(nLinkType))
        link->open(choice);
}

void CConnectionController::OpenUsbLink() {
    CUSBHid* pHid = m_App.m_pUsbHid;
    pHid->SetLostHandler([this, pHid] {
        if (pHid == m_App.m_pUsbHid)
            OnLinkLost(LINK_USB_HID, ELinkLoss::DeviceGone, QString());
    });
    pHid->EnumDevices();
    if (!pHid->OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID)) {
        TraceLine(TraceArea::Usb, "Hid不能打开");
        emit linkOpenFailed(LINK_USB_HID, UsbOpenReason(pHid->GetOpenError()));
        return;
    }
    TraceLine(TraceArea::Usb, "Hid可以打开");
    pHid->StartReadThread();
    UseLinkDeviceId(LINK_USB_HID);
    m_nOpenLink = LINK_USB_HID;
    StartConnectSequence();
    StartSendTimer(*FindLink(LINK_USB_HID));
}

int CConnectionController::OpenSerialLink(const QString& strPort, int nBaudIndex) {
    m_strSerialPort = strPort;
    std::string error;
    if (!m_App.m_pCommand->OpenComPort(strPort.toStdString(), nBaudIndex, &error)) {
        // Said in the user's language where we know the case; the system's words otherwise.
        m_strSerialError = SerialOpenReason(m_App.m_pSerial, strPort, error);
        return 0;
    }
    m_strSerialError.clear();
    m_nOpenLink = LINK_RS485;
    return 1;
}

void CConnectionController::StartSerialSession(uint8_t byDeviceId) {
    m_abyLinkDeviceId[static_cast<size_t>(LINK_RS485)] = byDeviceId;
    UseLinkDeviceId(LINK_RS485);
    StartConnectSequence();
    StartSendTimer(*FindLink(LINK_RS485));
}

int CConnectionController::OpenWifiLink() { return OpenSocketLink(LINK_WIFI, gWifiAddress, gWifiTcpPort); }

int CConnectionController::OpenNetworkLink() { return OpenSocketLink(LINK_NETWORK, gNetAddress, gNetTcpPort); }

int CConnectionController::OpenSocketLink(int nLinkType, const QString& strAddress, quint16 wPort) {
    CClientSocket* pSocket = m_App.m_pSocket;
    pSocket->SetCommand(m_App.m_pCommand);
    UseLinkDeviceId(nLinkType);
    m_nOpenLink = nLinkType;
    // Queued: closing the link replaces the socket, which must not happen inside its signal.
    connect(
        pSocket, &CClientSocket::connectionLost, this,
        [this, nLinkType, pSocket](bool bPeerClosed, const QString& strWhy) {
            if (pSocket == m_App.m_pSocket)
                OnLinkLost(nLinkType, bPeerClosed ? ELinkLoss::PeerClosed : ELinkLoss::LinkFailed, strWhy);
        },
        Qt::QueuedConnection);
    // The connect runs in the background; the window stays live and the result arrives once.
    connect(pSocket, &CClientSocket::connectFinished, this,
            [this, nLinkType, pSocket](bool bOk) {
                if (pSocket != m_App.m_pSocket || m_nOpenLink != nLinkType)
                    return;   // a late answer for a link already given up
                if (!bOk) {
                    const QString strReason = TcpConnectReason(pSocket->GetConnectError());
                    // Closed, not replaced here: this runs inside the socket's own signal.
                    pSocket->Close();
                    m_nOpenLink = LINK_NONE;
                    emit linkOpenFailed(nLinkType, strReason);
                    return;
                }
                StartConnectSequence();
                StartSendTimer(*FindLink(nLinkType));
            },
            Qt::SingleShotConnection);
    pSocket->ConnectTo(strAddress, wPort);
    return 1;
}

void CConnectionController::UseLinkDeviceId(int nLinkType) {
    m_App.m_pAudioData->SetDeviceId(m_abyLinkDeviceId[static_cast<size_t>(nLinkType)]);
}

uint8_t CConnectionController::GetLinkDeviceId(int nLinkType) const {
    if (nLinkType < LINK_USB_HID || nLinkType > LINK_NETWORK)
        return 1;
    if (nLinkType == m_nOpenLink)
        return m_App.m_pAudioData->GetDeviceId();
    return m_abyLinkDeviceId[static_cast<size_t>(nLinkType)];
}

void CConnectionController::CloseOpenLink() {
    if (m_nOpenLink != LINK_NONE)
        CloseLink(m_nOpenLink);
}

void CConnectionController::StartConnectSequence() {
    m_nSeqTotal = m_ConnectQueuer ? m_ConnectQueuer(*m_App.m_pAudioData, *m_App.m_pCommand, &m_nConnectOp)
                                  : QueueConnectSequence(*m_App.m_pAudioData, *m_App.m_pCommand, &m_nConnectOp);
    emit progressRangeChanged(m_nSeqTotal - 1);
    emit progressChanged(0);
    qCInfo(lcLink, "connecting: link %d", m_nOpenLink);
    emit connectStarted(m_nOpenLink);
}

void CConnectionController::SetSequenceTotal(int nTotal) {
    m_nSeqTotal = nTotal;
    emit progressRangeChanged(nTotal - 1);
    emit progressChanged(0);
}

void CConnectionController::WhenAnswered(uint64_t nOperation, std::function<void()> onAnswered,
                                         std::function<void()> onFailed) {
    if (m_nOpenLink == LINK_NONE || nOperation == 0) {
        if (nOperation)
            m_App.m_pCommand->ForgetOperation(nOperation);
        if (onFailed)
            QMetaObject::invokeMethod(this, std::move(onFailed), Qt::QueuedConnection);
        return;
    }
    m_Watches.push_back({nOperation, std::move(onAnswered), std::move(onFailed)});
}

void CConnectionController::CheckWatches() {
    if (m_Watches.empty())
        return;
    CCommand& command = *m_App.m_pCommand;
    std::vector<std::function<void()>> due;
    std::vector<uint64_t> ended;
    for (auto it = m_Watches.begin(); it != m_Watches.end();) {
        const CCommand::EOutcome eOutcome = command.GetOperationOutcome(it->nOperation);
        if (eOutcome == CCommand::EOutcome::Pending) {
            ++it;
            continue;
        }
        due.push_back(std::move(eOutcome == CCommand::EOutcome::Answered ? it->onAnswered : it->onFailed));
        ended.push_back(it->nOperation);
        it = m_Watches.erase(it);
    }
    // Forgotten only now: several watches may wait on one operation.
    for (uint64_t nOperation : ended)
        command.ForgetOperation(nOperation);
    for (auto& f : due)
        if (f)
            QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

bool CConnectionController::IsRunning(uint64_t nOperation) const {
    return nOperation != 0 && m_App.m_pCommand->GetOperationOutcome(nOperation) == CCommand::EOutcome::Pending;
}

void CConnectionController::DropWatches() {
    std::vector<Watch> lost;
    lost.swap(m_Watches);
    for (Watch& w : lost) {
        m_App.m_pCommand->ForgetOperation(w.nOperation);
        if (w.onFailed)
            QMetaObject::invokeMethod(this, std::move(w.onFailed), Qt::QueuedConnection);
    }
}

// ---- closing ----------------------------------------------------------------------------------

void CConnectionController::ResetConnectionState(int nLinkType) {
    std::memset(gShownMeter, 0, sizeof gShownMeter);
    gMeterPrimed = 1;
    {
        auto lock = m_App.m_pCommand->Lock();
        gLoadProgramPending = 0;
        gBulkReadPending = 0;
    }
    emit progressChanged(0);
    m_nConnectOp = 0;
    m_App.m_pCommand->CloseComPort();
    m_App.m_pCommand->ResetReceive();
    // What was still queued will not be answered: its operations fail. What was answered before
    // the close (and not yet seen by a tick) was done.
    m_App.m_pCommand->ClearSendData();
    CheckWatches();
    DropWatches();
    gRetryCount = 0;
    gConnected = 0;
    emit connectionStateChanged(false);
    if (const LinkRecord* link = FindLink(nLinkType))
        KillSendTimer(*link);
    if (m_nOpenLink == nLinkType) {
        // What the session left (a renumber, a switch to another device) is this link's id now.
        m_abyLinkDeviceId[static_cast<size_t>(nLinkType)] = m_App.m_pAudioData->GetDeviceId();
        m_nOpenLink = LINK_NONE;
    }
}

int CConnectionController::CloseUsbLink() {
    ResetConnectionState(LINK_USB_HID);
    m_App.m_pUsbHid->CloseDevice();
    m_App.ReplaceUsbHid();
    return 1;
}

int CConnectionController::CloseSerialLink() {
    ResetConnectionState(LINK_RS485);   // the port is closed there
    return 1;
}

int CConnectionController::CloseWifiLink() {
    ResetConnectionState(LINK_WIFI);
    m_App.m_pSocket->Close();
    m_App.ReplaceSocket();
    return 1;
}

int CConnectionController::CloseNetworkLink() {
    ResetConnectionState(LINK_NETWORK);
    m_App.m_pSocket->Close();
    m_App.ReplaceSocket();
    return 1;
}

void CConnectionController::CloseLink(int nLinkType) {
    const LinkRecord* link = FindLink(nLinkType);
    if (!link)
        return;
    if (m_nOpenLink != LINK_NONE && m_nOpenLink != nLinkType) {
        // Another link holds the session (its queue, its socket, the connected state): closing
        // this one ends only what is this link's alone, the port an id search left open.
        KillSendTimer(*link);
        if (nLinkType == LINK_RS485)
            m_App.m_pCommand->CloseComPort();
        return;
    }
    link->close();
}

// ---- timers -----------------------------------------------------------------------------------

void CConnectionController::StartSendTimer(const LinkRecord& link) {
    // With manual ticks the timer still runs (so its state can be watched) but never fires.
    constexpr int kManualIntervalMs = 24 * 3600 * 1000;
    QTimer* timer = TimerOf(link.nTimerId);
    timer->setInterval(m_bManualTicks ? kManualIntervalMs : link.nPeriodMs);
    timer->start();
}

void CConnectionController::KillSendTimer(const LinkRecord& link) { TimerOf(link.nTimerId)->stop(); }

bool CConnectionController::IsTimerRunning(int nTimerId) const {
    const LinkRecord* link = FindLinkOfTimer(nTimerId);
    return link && m_Timers[static_cast<size_t>(link - m_Links.data())].isActive();
}

void CConnectionController::OnTimer(int nTimerId) {
    const LinkRecord* link = FindLinkOfTimer(nTimerId);
    if (!link)
        return;
    CCommand& command = *m_App.m_pCommand;
    CheckWatches();
    {
        auto lock = command.Lock();
        const int queued = command.GetSendDataCount();
        if (queued == 0) {
            // Idle: the next pending channel write, or a poll of the meters; written next tick.
            command.AddSendData(m_App.m_pAudioData->MakeNextPending());
            return;
        }
        if (TraceEnabled())
            TraceF(TraceArea::Protocol, link->szQueueTrace, queued);
    }
    RunSendTick(link->nLinkType);
}

void CConnectionController::SendOnUsb() { RunSendTick(LINK_USB_HID); }
void CConnectionController::SendOnSerial() { RunSendTick(LINK_RS485); }
void CConnectionController::SendOnWifi() { RunSendTick(LINK_WIFI); }
void CConnectionController::SendOnNetwork() { RunSendTick(LINK_NETWORK); }

void CConnectionController::RunSendTick(int nLinkType) {
    const LinkRecord* link = FindLink(nLinkType);
    if (!link)
        return;
    SendHooks hooks;
    hooks.write = link->write;
    hooks.setProgress = [this](int pos) { emit progressChanged(pos); };
    if (SendTick(*m_App.m_pCommand, nLinkType, m_nSeqTotal, hooks) != TickResult::GiveUp)
        return;
    const bool bWasOpen = m_nOpenLink == nLinkType;
    const bool bWasConnected = gConnected != 0;
    qCInfo(lcLink, "no answer: link %d", nLinkType);
    CloseLink(nLinkType);
    if (bWasOpen)
        emit linkLost(nLinkType, ELinkLoss::NoAnswer, QString(), bWasConnected);
}

// ---- messages ---------------------------------------------------------------------------------

bool CConnectionController::OnConnected(uint64_t nOperation) {
    // A recall's channel reads end the same way; a late duplicate of the connect's last reply
    // answers nothing. Only the running sequence, answered in full, completes the connection.
    if (m_nConnectOp == 0 || nOperation != m_nConnectOp ||
        m_App.m_pCommand->GetOperationOutcome(nOperation) != CCommand::EOutcome::Answered)
        return false;
    m_App.m_pCommand->ForgetOperation(m_nConnectOp);
    m_nConnectOp = 0;
    CompleteConnection();
    return true;
}

void CConnectionController::CompleteConnection() {
    qCInfo(lcLink, "connected: link %d", m_nOpenLink);
    gConnected = 1;
    // The USB device answers as a processor again: it is out of the loader an upgrade left it in.
    if (m_nOpenLink == LINK_USB_HID)
        gLoaderAwaitsImage = 0;
    emit connectionStateChanged(true);
    m_App.m_pAudioData->LoadFromTable(gChannelParams);
}

void CConnectionController::OnChangeDeviceId(uint8_t byDeviceId) {
    m_App.m_pAudioData->SetDeviceId(byDeviceId);
    StartConnectSequence();
}

void ReportIfUnanswered(QObject* pMainWnd, uint64_t nOperation, int nText, QObject* pAsker,
                        std::function<void()> onSettled) {
    ReportOutcome(pMainWnd, nOperation, -1, nText, pAsker, std::move(onSettled));
}

void ReportOutcome(QObject* pMainWnd, uint64_t nOperation, int nDoneText, int nFailedText, QObject* pAsker,
                   std::function<void()> onSettled) {
    // The asking dialog may be gone by then: the status line says it.
    QPointer<QObject> asker(pAsker ? pAsker : pMainWnd);
    auto say = [asker, onSettled](int nText) {
        // A box opened below runs its own event loop: the wait must be over before it.
        if (onSettled)
            onSettled();
        if (nText >= 0)
            Ui::ShowOutcome(asker, gText[nText]);
    };
    auto* pController = pMainWnd ? pMainWnd->findChild<CConnectionController*>() : nullptr;
    if (!pController) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [say, nFailedText] { say(nFailedText); }, Qt::QueuedConnection);
        return;
    }
    pController->WhenAnswered(
        nOperation, [say, nDoneText] { say(nDoneText); }, [say, nFailedText] { say(nFailedText); });
}
