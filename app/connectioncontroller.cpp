#include "app/connectioncontroller.h"

#include <cstring>

#include "app/qm3app.h"
#include "links/clientsocket.h"
#include "links/serialport.h"
#include "links/usbhid.h"
#include "protocol/sequences.h"
#include "protocol/trace.h"

uint16_t gShownMeter[CHANNEL_COUNT][4];
int gMeterPrimed = 0;
QString gNetAddress;
QString gWifiAddress;
quint16 gNetTcpPort = NET_TCP_PORT;
quint16 gWifiTcpPort = WIFI_TCP_PORT;

namespace {
const char* QueueTraceFormat(int nTimerId) {
    switch (nTimerId) {
    case TIMER_SEND_HID: return "Hid -- 剩余发送队列:%d";
    case TIMER_SEND_RS485: return "485 -- 剩余发送队列:%d";
    case TIMER_SEND_WIFI: return "Wifi -- 剩余发送队列:%d";
    default: return "TCP/IP -- 剩余发送队列:%d";
    }
}

int LinkOfTimer(int nTimerId) {
    switch (nTimerId) {
    case TIMER_SEND_HID: return LINK_USB_HID;
    case TIMER_SEND_RS485: return LINK_RS485;
    case TIMER_SEND_WIFI: return LINK_WIFI;
    case TIMER_SEND_NETWORK: return LINK_NETWORK;
    default: return LINK_NONE;
    }
}
}  // namespace

CConnectionController::CConnectionController(CQM3App& app, QObject* pParent)
    : QObject(pParent), m_App(app) {
    for (int id = TIMER_SEND_HID; id <= TIMER_SEND_NETWORK; ++id) {
        QTimer& t = m_Timers[static_cast<size_t>(id)];
        t.setTimerType(Qt::PreciseTimer);
        t.setInterval(SendTimerPeriodMs(LinkOfTimer(id)));
        connect(&t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    ConnectSerialSignals();
}

CConnectionController::~CConnectionController() = default;

void CConnectionController::ConnectSerialSignals() {
    CSerialPort* pSerial = m_App.m_pSerial;
    if (!pSerial)
        return;
    connect(pSerial, &CSerialPort::dataReceived, this, [this] {
        TraceLine(TraceArea::Serial, "串口有数据");
        m_App.m_pCommand->OnComReceive();
    });
    connect(pSerial, &CSerialPort::writeTimedOut, this, &CConnectionController::serialTimeout);
}

// ---- opening ----------------------------------------------------------------------------------

void CConnectionController::OpenUsbLink() {
    CUSBHid* pHid = m_App.m_pUsbHid;
    pHid->EnumDevices();
    if (!pHid->OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID)) {
        TraceLine(TraceArea::Usb, "Hid不能打开");
        emit linkOpenFailed(LINK_USB_HID, QString::fromUtf8(HidOpenErrorText(pHid->GetOpenError())));
        return;
    }
    TraceLine(TraceArea::Usb, "Hid可以打开");
    pHid->StartReadThread();
    m_nOpenLink = LINK_USB_HID;
    StartConnectSequence();
    StartSendTimer(LINK_USB_HID);
}

int CConnectionController::OpenSerialLink(const QString& strPort, int nBaudIndex) {
    std::string error;
    if (!m_App.m_pCommand->OpenComPort(strPort.toStdString(), nBaudIndex, &error)) {
        m_strSerialError = QString::fromStdString(error);
        return 0;
    }
    m_strSerialError.clear();
    m_nOpenLink = LINK_RS485;
    return 1;
}

void CConnectionController::StartSerialSession(uint8_t byDeviceId) {
    m_App.m_pAudioData->SetDeviceId(byDeviceId);
    StartConnectSequence();
    StartSendTimer(LINK_RS485);
}

int CConnectionController::OpenWifiLink() { return OpenSocketLink(LINK_WIFI, gWifiAddress, gWifiTcpPort); }

int CConnectionController::OpenNetworkLink() { return OpenSocketLink(LINK_NETWORK, gNetAddress, gNetTcpPort); }

int CConnectionController::OpenSocketLink(int nLinkType, const QString& strAddress, quint16 wPort) {
    CClientSocket* pSocket = m_App.m_pSocket;
    pSocket->SetCommand(m_App.m_pCommand);
    m_nOpenLink = nLinkType;
    // The connect runs in the background; the window stays live and the result arrives once.
    connect(pSocket, &CClientSocket::connectFinished, this,
            [this, nLinkType, pSocket](bool bOk) {
                if (pSocket != m_App.m_pSocket || m_nOpenLink != nLinkType)
                    return;   // a late answer for a link already given up
                if (!bOk) {
                    const QString strReason = pSocket->GetConnectErrorString();
                    // Closed, not replaced here: this runs inside the socket's own signal.
                    pSocket->Close();
                    m_nOpenLink = LINK_NONE;
                    emit linkOpenFailed(nLinkType, strReason);
                    return;
                }
                StartConnectSequence();
                StartSendTimer(nLinkType);
            },
            Qt::SingleShotConnection);
    pSocket->ConnectTo(strAddress, wPort);
    return 1;
}

void CConnectionController::CloseOpenLink() {
    if (m_nOpenLink != LINK_NONE)
        CloseLink(m_nOpenLink);
}

void CConnectionController::StartConnectSequence() {
    m_nSeqTotal = QueueConnectSequence(*m_App.m_pAudioData, *m_App.m_pCommand);
    emit progressRangeChanged(m_nSeqTotal - 1);
    emit progressChanged(0);
}

void CConnectionController::SetSequenceTotal(int nTotal) {
    m_nSeqTotal = nTotal;
    emit progressRangeChanged(nTotal - 1);
    emit progressChanged(0);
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
    m_App.m_pCommand->CloseComPort();
    m_App.m_pCommand->ResetReceive();
    m_App.m_pCommand->ClearSendData();
    gRetryCount = 0;
    gConnected = 0;
    emit connectionStateChanged(false);
    KillSendTimer(nLinkType);
    if (m_nOpenLink == nLinkType)
        m_nOpenLink = LINK_NONE;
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
    switch (nLinkType) {
    case LINK_USB_HID: CloseUsbLink(); break;
    case LINK_RS485: CloseSerialLink(); break;
    case LINK_WIFI: CloseWifiLink(); break;
    case LINK_NETWORK: CloseNetworkLink(); break;
    default: break;
    }
}

// ---- timers -----------------------------------------------------------------------------------

void CConnectionController::StartSendTimer(int nLinkType) {
    const int id = SendTimerId(nLinkType);
    if (!id)
        return;
    // With manual ticks the timer still runs (so its state can be watched) but never fires.
    constexpr int kManualIntervalMs = 24 * 3600 * 1000;
    QTimer& timer = m_Timers[static_cast<size_t>(id)];
    timer.setInterval(m_bManualTicks ? kManualIntervalMs : SendTimerPeriodMs(nLinkType));
    timer.start();
}

void CConnectionController::KillSendTimer(int nLinkType) {
    const int id = SendTimerId(nLinkType);
    if (id)
        m_Timers[static_cast<size_t>(id)].stop();
}

bool CConnectionController::IsTimerRunning(int nTimerId) const {
    return nTimerId >= TIMER_SEND_HID && nTimerId <= TIMER_SEND_NETWORK &&
           m_Timers[static_cast<size_t>(nTimerId)].isActive();
}

void CConnectionController::OnTimer(int nTimerId) {
    const int link = LinkOfTimer(nTimerId);
    if (link == LINK_NONE)
        return;
    CCommand& command = *m_App.m_pCommand;
    {
        auto lock = command.Lock();
        const int queued = command.GetSendDataCount();
        if (queued == 0) {
            // Idle: the next pending channel write, or a poll of the meters; written next tick.
            command.AddSendData(m_App.m_pAudioData->MakeNextPending());
            return;
        }
        if (TraceEnabled())
            TraceF(TraceArea::Protocol, QueueTraceFormat(nTimerId), queued);
    }
    switch (link) {
    case LINK_USB_HID: SendOnUsb(); break;
    case LINK_RS485: SendOnSerial(); break;
    case LINK_WIFI: SendOnWifi(); break;
    default: SendOnNetwork(); break;
    }
}

void CConnectionController::SendOnUsb() { RunSendTick(LINK_USB_HID); }
void CConnectionController::SendOnSerial() { RunSendTick(LINK_RS485); }
void CConnectionController::SendOnWifi() { RunSendTick(LINK_WIFI); }
void CConnectionController::SendOnNetwork() { RunSendTick(LINK_NETWORK); }

void CConnectionController::RunSendTick(int nLinkType) {
    SendHooks hooks;
    hooks.write = [this, nLinkType](const uint8_t* p, int n) { WriteFrame(nLinkType, p, n); };
    hooks.setProgress = [this](int pos) { emit progressChanged(pos); };
    if (SendTick(*m_App.m_pCommand, nLinkType, m_nSeqTotal, hooks) == TickResult::GiveUp)
        CloseLink(nLinkType);
}

void CConnectionController::WriteFrame(int nLinkType, const uint8_t* pFrame, int nLen) {
    switch (nLinkType) {
    case LINK_USB_HID:
        if (m_App.m_pUsbHid)
            m_App.m_pUsbHid->WriteFrame(pFrame, nLen);
        break;
    case LINK_RS485:
        m_App.m_pCommand->WriteHeadToSerial();
        break;
    default:
        if (m_App.m_pSocket)
            m_App.m_pSocket->Send(pFrame, nLen);
        break;
    }
}

// ---- messages ---------------------------------------------------------------------------------

void CConnectionController::OnConnected() {
    gConnected = 1;
    emit connectionStateChanged(true);
    m_App.m_pAudioData->LoadFromTable(gChannelParams);
}

void CConnectionController::OnChangeDeviceId(uint8_t byDeviceId) {
    m_App.m_pAudioData->SetDeviceId(byDeviceId);
    StartConnectSequence();
}
