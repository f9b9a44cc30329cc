#pragma once
// The protocol engine: the send queue and the receive state, guarded by one lock, with one
// receive entry point per link. Replies are reassembled, checked, copied into the process-wide
// tables, the answered request is removed and the main window is told through a CMessageSink.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "protocol/audiodata.h"
#include "protocol/messages.h"
#include "protocol/senddataqueue.h"
#include "protocol/serialportio.h"

class CCommand {
public:
    CCommand();
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    void SetMessageSink(CMessageSink* pSink) { m_pSink = pSink; }
    void SetSerialPort(CSerialPortIo* pPort) { m_pSerial = pPort; }
    CSerialPortIo* GetSerialPort() const { return m_pSerial; }

    // The one lock of the engine. Hold it across a whole send tick (head lookup, write,
    // wait counting) and while queueing a sequence. It is recursive, so the queue operations
    // below may be called while holding it; the receive entry points must not be, because
    // they deliver synchronous messages after releasing it.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(m_Lock);
    }

    // ---- send queue
    void AddSendData(std::unique_ptr<CSendData> pData);   // null is ignored
    int GetSendDataCount() const;
    CSendData* GetHeadSendData() const;   // stays queued; use under Lock() on shared links
    CSendData* GetSendDataAt(int i) const;
    void RemoveHeadSendData();            // drops the head if any, then ResetReceive
    void ClearSendData();                 // drops every frame, then ResetReceive
    void ResetReceive();
    // Every queued frame gets the next serial number.
    uint64_t GetLastQueuedSerial() const;
    bool IsQueuedUpTo(uint64_t nSerial) const;

    // ---- operations
    // Frames queued together for one purpose (a recall, a transfer, one setting) carry the same
    // operation id; the engine counts how each of them left the queue. An operation is Answered
    // only when the device answered every one of its frames; a frame removed any other way (a
    // clear, a give-up, a closed link) makes it Failed.
    enum class EOutcome { Pending, Answered, Failed };
    uint64_t NewOperation();
    EOutcome GetOperationOutcome(uint64_t nOperation) const;   // an unknown id is Failed
    int GetOperationFrames(uint64_t nOperation) const;         // frames queued under it
    void ForgetOperation(uint64_t nOperation);
    // Told of every request the device answered, as it leaves the queue: under the engine's lock,
    // on the thread that parsed the reply, so it may only take note (no queueing, no windows).
    using AnswerObserver = std::function<void(const CSendData&)>;
    void SetAnswerObserver(AnswerObserver fnObserver) {
        auto lock = Lock();
        m_fnAnswered = std::move(fnObserver);
    }

    // ---- RS485
    // Closes the port if open, opens it at the baud of the index (0..10). Returns 1 or 0.
    int OpenComPort(const std::string& portName, int nBaudIndex, std::string* pError = nullptr);
    void CloseComPort();
    int WriteHeadToSerial();

    // ---- receive entry points
    void OnComReceive();                                // reads the serial port itself
    void OnNetReceive(const uint8_t* pData, int n);
    void OnWifiReceive(const uint8_t* pData, int n);
    void OnHidReceive(const uint8_t* pData, int n);     // 65 bytes: pad byte + report
    void OnUpdateHidReceive(const uint8_t* pData, int n);

    // ---- receive state, for the links' diagnostics and for tests
    int GetRxCount() const { return m_nRxCount; }
    const uint8_t* GetRxBuf() const { return m_RxBuf; }
    const uint8_t* GetReadBuf() const { return m_ReadBuf; }
    const uint8_t* GetRxFrame() const { return m_RxFrame; }
    int GetRxOp() const { return m_nRxOp; }
    int GetRxDeviceId() const { return m_nRxDeviceId; }
    int GetRxIndex() const { return m_nRxIndex; }
    int GetRxGroup() const { return m_nRxGroup; }
    int GetRxCode() const { return m_nRxCode; }
    int GetRxSub() const { return m_nRxSub; }
    // Replies that reached the engine but answered nothing, counted since start-up: frames
    // whose check or end byte was wrong, and intact frames that matched no request in flight
    // (late, or never asked). The id search tells a lossy bus from an empty id by them.
    uint64_t GetDamagedReplyCount() const;
    uint64_t GetUnmatchedReplyCount() const;

private:
    struct Notice {
        int nMsg = 0;        // 0 = nothing to deliver
        bool bSend = false;  // synchronous
        uintptr_t wParam = 0;
        intptr_t lParam = 0;   // the operation of the request answered
    };
    struct OperationCounts {
        int nQueued = 0;
        int nAnswered = 0;
        int nDropped = 0;
        EOutcome Outcome() const {
            if (nDropped > 0)
                return EOutcome::Failed;
            return nAnswered >= nQueued ? EOutcome::Answered : EOutcome::Pending;
        }
    };

    void Receive(const uint8_t* pData, int n, int nStart, bool bUpdateMode);
    Notice ReceiveLocked(const uint8_t* pData, int n, int nStart, bool bUpdateMode);
    Notice DispatchNormal(const CSendData& head);
    Notice DispatchUpdate();
    Notice DispatchSystem(const CSendData& head, const uint8_t* pPayload);
    Notice DispatchChannelRead(const CSendData& head, const uint8_t* pPayload);
    // Removes the head: bAnswered counts it as answered by the device, otherwise as dropped.
    void RemoveHeadLocked(bool bAnswered);
    // RemoveHeadLocked for a reply to the request in flight; true when that was the last
    // outstanding frame of its operation and all of them were answered.
    bool AnswerHeadLocked();
    void CountDropped(const CSendData& frame);
    // Drops the frame at the front of the buffer (nFrame bytes after the pad) and keeps what
    // follows it for the next frame.
    void SkipFrameLocked(int nStart, int nFrame);
    // A frame of nFrame bytes in m_RxFrame failed its check or end byte: marks the request in
    // flight for a resend on the next tick when the frame is its answer.
    void MarkDamagedAnswerLocked(int nFrame);
    void ResetReceiveLocked();
    void Deliver(const Notice& notice);

    mutable std::recursive_mutex m_Lock;
    CSendDataQueue m_Queue;
    uint64_t m_nLastSerial = 0;
    uint64_t m_nLastOperation = 0;
    std::map<uint64_t, OperationCounts> m_Operations;
    CMessageSink* m_pSink = nullptr;
    CSerialPortIo* m_pSerial = nullptr;
    AnswerObserver m_fnAnswered;

    uint8_t m_RxBuf[RX_BUF_SIZE];
    uint8_t m_ReadBuf[RX_BUF_SIZE];
    int m_nRxCount = 0;
    // How far each buffer was written since its last fill with spaces: a reset refills only that.
    int m_nRxDirty = 0;
    int m_nReadDirty = 0;

    uint8_t m_RxFrame[FRAME_MAX_SIZE];
    int m_nRxLength = 0;   // payload length of the decoded frame
    int m_nRxOp = 0;
    int m_nRxDeviceId = 0;
    int m_nRxIndex = 0;
    int m_nRxGroup = 0;
    int m_nRxCode = 0;
    int m_nRxSub = 0;
    uint64_t m_nDamagedReplies = 0;
    uint64_t m_nUnmatchedReplies = 0;
};
