#pragma once
// The connection controller of the main window: opens the chosen link, queues the connect
// sequence, paces the send queue with the link's timer, resends and gives up, and closes the
// link. It owns no widgets; the main window shows what it reports through its signals.

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>

#include "app/sendroutine.h"

class CQM3App;

// Meter cache of the panel: what is drawn now. Every close routine zeroes it and sets
// gMeterPrimed, so the next report after a close draws every non-zero word.
extern uint16_t gShownMeter[CHANNEL_COUNT][4];
extern int gMeterPrimed;

// Addresses chosen in the connect dialog: the search-list row for the network link, the typed
// address for the WiFi link.
extern QString gNetAddress;
extern QString gWifiAddress;
// Their ports: the connect dialog sets them to 5000 and 8899 whenever it chooses an address.
extern quint16 gNetTcpPort;
extern quint16 gWifiTcpPort;

class CConnectionController : public QObject {
    Q_OBJECT

public:
    explicit CConnectionController(CQM3App& app, QObject* pParent = nullptr);
    ~CConnectionController() override;

    // ---- opening (gLinkType chosen beforehand)
    // USB: trace only on failure; the reason is reported through linkOpenFailed.
    void OpenUsbLink();
    // RS485: 1 when the port opened; the caller then sets the device id, starts the sequence
    // (StartSerialSession) or shows "串口不能打开!" with the reason from GetLastSerialError.
    int OpenSerialLink(const QString& strPort, int nBaudIndex);
    void StartSerialSession(uint8_t byDeviceId);
    // TCP: the connect runs in the background (bounded); success starts the sequence and the
    // timer, failure closes the socket and reports linkOpenFailed. Returns 1 when started.
    int OpenWifiLink();
    int OpenNetworkLink();
    // Any link still open (connected or still linking) is closed first.
    void CloseOpenLink();

    void StartConnectSequence();
    // Multi-frame transfers queued by others set the progress range through this.
    void SetSequenceTotal(int nTotal);
    int GetSequenceTotal() const { return m_nSeqTotal; }

    // ---- closing
    int CloseUsbLink();
    int CloseSerialLink();
    int CloseWifiLink();
    int CloseNetworkLink();
    // The close routine of gLinkType (nothing for no link).
    void CloseLink(int nLinkType);

    // ---- timers
    void OnTimer(int nTimerId);
    void SendOnUsb();
    void SendOnSerial();
    void SendOnWifi();
    void SendOnNetwork();
    bool IsTimerRunning(int nTimerId) const;
    // Tests drive OnTimer themselves and count ticks instead of waiting on the clock.
    void SetManualTicks(bool bManual) { m_bManualTicks = bManual; }

    // ---- messages from the parser (the model side; the window draws)
    void OnConnected();
    void OnChangeDeviceId(uint8_t byDeviceId);

    QString GetLastSerialError() const { return m_strSerialError; }
    // True between a successful open and the close of that link.
    bool IsLinkOpen() const { return m_nOpenLink != LINK_NONE; }
    int GetOpenLink() const { return m_nOpenLink; }

signals:
    void connectionStateChanged(bool bConnected);   // connection button on/off
    void progressRangeChanged(int nMax);
    void progressChanged(int nPos);
    void linkOpenFailed(int nLinkType, const QString& strReason);
    void serialTimeout();                            // the "Time out" box

private:
    void ResetConnectionState(int nLinkType);
    void StartSendTimer(int nLinkType);
    void KillSendTimer(int nLinkType);
    void RunSendTick(int nLinkType);
    void WriteFrame(int nLinkType, const uint8_t* pFrame, int nLen);
    int OpenSocketLink(int nLinkType, const QString& strAddress, quint16 wPort);
    void ConnectSerialSignals();

    CQM3App& m_App;
    std::array<QTimer, 5> m_Timers;   // index = timer id 1..4
    bool m_bManualTicks = false;
    int m_nSeqTotal = 0;
    int m_nOpenLink = LINK_NONE;
    QString m_strSerialError;
};
