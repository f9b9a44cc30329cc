#pragma once
// The connection controller of the main window: opens the chosen link, queues the connect
// sequence, paces the send queue with the link's timer, resends and gives up, and closes the
// link. It owns no widgets; the main window shows what it reports through its signals.
//
// What differs between the four links (how a link opens, writes a frame and is released, its
// timer, period and trace text) is one record per link; everything else is shared.

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

#include "app/processstate.h"
#include "app/sendroutine.h"

class CAudioData;
class CCommand;
class CQM3App;

// Why an open link was closed without being asked to.
enum class ELinkLoss {
    NoAnswer,      // the resends ran out
    DeviceGone,    // USB: a read or write failed (unplugged)
    PeerClosed,    // TCP: the processor closed the connection
    LinkFailed,    // TCP or serial: the socket or port failed (detail from the system)
};

// What the connect dialog chose besides gLinkType (and the addresses in processstate.h).
struct LinkChoice {
    QString strSerialPort;
    int nBaudIndex = gComBaudIndex;
    uint8_t byDeviceId = 1;
    // Given to the dialog by the main window: closes a link still open there. The device-id
    // search runs it before it takes the send queue for its own frames.
    std::function<void()> releaseOpenLink;
};

struct LinkRecord {
    int nLinkType = LINK_NONE;
    int nTimerId = 0;
    int nPeriodMs = 0;
    const char* szQueueTrace = "";   // the send trace's "remaining queue" line
    // Starts opening the link; false when it failed at once (linkOpenFailed was emitted).
    std::function<bool(const LinkChoice&)> open;
    // Writes one frame on the open link.
    std::function<void(const uint8_t* pFrame, int nLen)> write;
    // The link's close routine.
    std::function<void()> close;
};

class CConnectionController : public QObject {
    Q_OBJECT

public:
    explicit CConnectionController(CQM3App& app, QObject* pParent = nullptr);
    ~CConnectionController() override;

    // The record of a link type or of a send timer id; nullptr for none.
    const LinkRecord* FindLink(int nLinkType) const;
    const LinkRecord* FindLinkOfTimer(int nTimerId) const;

    // ---- opening
    // Opens the link of nLinkType with the dialog's choice. A device-id search may have left
    // the RS485 port open; any other link closes it first.
    void OpenLink(int nLinkType, const LinkChoice& choice);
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
    // Replaces the 40 reads of the connect sequence with a shorter one (the exporter's probe
    // reads only what it reports). Its last frame must be the channel-1 read.
    using ConnectQueuer = std::function<int(CAudioData&, CCommand&, uint64_t*)>;
    void SetConnectSequence(ConnectQueuer queuer) { m_ConnectQueuer = std::move(queuer); }
    // Multi-frame transfers queued by others set the progress range through this.
    void SetSequenceTotal(int nTotal);

    // Tells what became of operation nOperation (an id from the engine): onAnswered once the
    // device has answered every one of its frames, onFailed when one of them left the queue any
    // other way (the link closed or gave up, the queue was cleared), when the link is not open or
    // the operation is unknown. Either runs later from the event loop, never inside the caller or
    // a close routine, so it may open a message box.
    void WhenAnswered(uint64_t nOperation, std::function<void()> onAnswered, std::function<void()> onFailed);
    // The transfer (to or from PC files) and the recall last started. Another transfer must not
    // start while one runs, and nothing that works on the working program (a store, a lock
    // change, a program from a file) while a recall is replacing it.
    void SetTransferOperation(uint64_t nOperation) { m_nTransferOp = nOperation; }
    bool IsTransferRunning() const { return IsRunning(m_nTransferOp); }
    void SetRecallOperation(uint64_t nOperation) { m_nRecallOp = nOperation; }
    bool IsRecallRunning() const { return IsRunning(m_nRecallOp); }
    int GetSequenceTotal() const { return m_nSeqTotal; }

    // ---- closing
    int CloseUsbLink();
    int CloseSerialLink();
    int CloseWifiLink();
    int CloseNetworkLink();
    // The close routine of the link type (nothing for no link). For a link other than the open
    // one only what is its own: the open link's session goes on.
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
    // Widget tests that set gConnected without a link make the controller believe one is open,
    // so that the operations they queue stay pending instead of failing at once.
    void PretendLinkOpen(int nLinkType) { m_nOpenLink = nLinkType; }

    // ---- messages from the parser (the model side; the window draws)
    // The last channel read of operation nOperation was answered. True only when that operation
    // is the connect sequence still running: the connection is then complete (once per sequence).
    bool OnConnected(uint64_t nOperation);
    // What a completed connect does: connected, the button on, the channels from the tables.
    void CompleteConnection();
    void OnChangeDeviceId(uint8_t byDeviceId);

    // The device id frames on nLinkType carry: the one chosen or renumbered for that link in this
    // run (1 until then), the engine's while that link is open.
    uint8_t GetLinkDeviceId(int nLinkType) const;

    QString GetLastSerialError() const { return m_strSerialError; }
    // The port of the RS485 link last opened.
    QString GetSerialPort() const { return m_strSerialPort; }
    // True between a successful open and the close of that link.
    bool IsLinkOpen() const { return m_nOpenLink != LINK_NONE; }
    int GetOpenLink() const { return m_nOpenLink; }

signals:
    void connectionStateChanged(bool bConnected);   // connection button on/off
    void progressRangeChanged(int nMax);
    void progressChanged(int nPos);
    void linkOpenFailed(int nLinkType, const QString& strReason);
    void serialTimeout();                            // the "Time out" box
    // An open link was closed because it failed or stopped answering. bWasConnected: the
    // connect sequence had completed (otherwise the connect itself failed).
    void linkLost(int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool bWasConnected);
    // The connect sequence started (the window shows "connecting" until connected or lost).
    void connectStarted(int nLinkType);

private:
    void BuildLinkRecords();
    // Makes the frames address the id of nLinkType from now on.
    void UseLinkDeviceId(int nLinkType);
    void ResetConnectionState(int nLinkType);
    void StartSendTimer(const LinkRecord& link);
    void KillSendTimer(const LinkRecord& link);
    QTimer* TimerOf(int nTimerId);
    void RunSendTick(int nLinkType);
    int OpenSocketLink(int nLinkType, const QString& strAddress, quint16 wPort);
    void ConnectSerialSignals();
    // A failure reported by the link of nLinkType: closes it at once if it is the open one.
    void OnLinkLost(int nLinkType, ELinkLoss eWhy, const QString& strDetail);
    void CheckWatches();
    bool IsRunning(uint64_t nOperation) const;
    void DropWatches();

    struct Watch {
        uint64_t nOperation = 0;
        std::function<void()> onAnswered;
        std::function<void()> onFailed;
    };
    std::vector<Watch> m_Watches;

    CQM3App& m_App;
    std::array<LinkRecord, 4> m_Links;
    std::array<QTimer, 4> m_Timers;   // one per link, in m_Links order
    bool m_bManualTicks = false;
    int m_nSeqTotal = 0;
    uint64_t m_nConnectOp = 0;
    ConnectQueuer m_ConnectQueuer;
    uint64_t m_nTransferOp = 0;
    uint64_t m_nRecallOp = 0;
    int m_nOpenLink = LINK_NONE;
    // Per link type (index 1..4): a processor renumbered or chosen on one link says nothing
    // about the one at the end of another.
    std::array<uint8_t, 5> m_abyLinkDeviceId{1, 1, 1, 1, 1};
    QString m_strSerialError;
    QString m_strSerialPort;
};

// For operations with nothing to say when they succeed (a setting, a lock): says text nText if
// the device did not answer all of operation nOperation, in a box over pAsker while it is open
// and on top, else on the main window's status line (Ui::ShowOutcome). The controller is the one
// among pMainWnd's children; without one the text is said at once.
// onSettled (when set) runs first, once the outcome is known, before anything is said.
void ReportIfUnanswered(QObject* pMainWnd, uint64_t nOperation, int nText, QObject* pAsker = nullptr,
                        std::function<void()> onSettled = {});
// The same, and text nDoneText (when not -1) once the device has answered all of it.
void ReportOutcome(QObject* pMainWnd, uint64_t nOperation, int nDoneText, int nFailedText, QObject* pAsker = nullptr,
                   std::function<void()> onSettled = {});
