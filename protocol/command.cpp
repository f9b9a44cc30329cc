#include "protocol/command.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/replymatch.h"
#include "protocol/trace.h"

namespace {
constexpr uint8_t kIdleFill = 0x20;
constexpr int kDecodedPayload = 16;   // no reply the program evaluates carries more
constexpr int kSmallCopy = 64;
constexpr int kStartMarkSize = 4;

bool IsStartMark(const uint8_t* p) {
    return p[0] == FRAME_START_0 && p[1] == FRAME_START_0 && p[2] == FRAME_START_0 && p[3] == FRAME_START_3;
}

// Where a frame may begin in p[0..n): the first complete start mark; else the beginning of a
// start mark cut off by the end of the read (5A, 5A 5A or 5A 5A 5A), whose rest may come with
// the next read; else n.
int FindFrameStart(const uint8_t* p, int n) {
    for (int i = 0; i + kStartMarkSize <= n; ++i)
        if (IsStartMark(p + i))
            return i;
    int nTail = 0;
    while (nTail < kStartMarkSize - 1 && nTail < n && p[n - 1 - nTail] == FRAME_START_0)
        ++nTail;
    return n - nTail;
}

// Received bytes the parser drops unread go to the log, where noise and a second reply in one
// read are worth seeing. On USB what follows a frame in its report is the report's filler,
// whatever the device fills it with: only bytes in front of a frame are noise there.
bool WorthNoting(const uint8_t* p, int n, bool bUsb) {
    return n > 0 && !(bUsb && std::all_of(p, p + n, [](uint8_t b) { return b == 0; }));
}

void NoteDropped(EFrameNote eNote, const uint8_t* p, int n, bool bUsb) {
    if (WorthNoting(p, n, bUsb))
        NotifyNote(eNote, false, gLinkType, p, n);
}
}  // namespace

CCommand::CCommand() {
    std::memset(m_RxBuf, kIdleFill, sizeof m_RxBuf);
    std::memset(m_ReadBuf, kIdleFill, sizeof m_ReadBuf);
    std::memset(m_RxFrame, 0, sizeof m_RxFrame);
}

// ---- send queue -----------------------------------------------------------------------------

void CCommand::AddSendData(std::unique_ptr<CSendData> pData) {
    if (!pData)
        return;
    auto lock = Lock();
    pData->SetSerial(++m_nLastSerial);
    if (pData->GetOperation())
        ++m_Operations[pData->GetOperation()].nQueued;
    m_Queue.Add(std::move(pData));
}

uint64_t CCommand::NewOperation() {
    auto lock = Lock();
    // Ids of operations nobody asked about again are let go once they are long finished.
    constexpr size_t kKeep = 1024;
    if (m_Operations.size() > 2 * kKeep) {
        for (auto it = m_Operations.begin(); it != m_Operations.end() && m_Operations.size() > kKeep;) {
            if (it->second.Outcome() != EOutcome::Pending)
                it = m_Operations.erase(it);
            else
                ++it;
        }
    }
    return ++m_nLastOperation;
}

CCommand::EOutcome CCommand::GetOperationOutcome(uint64_t nOperation) const {
    auto lock = Lock();
    const auto it = m_Operations.find(nOperation);
    return it == m_Operations.end() ? EOutcome::Failed : it->second.Outcome();
}

int CCommand::GetOperationFrames(uint64_t nOperation) const {
    auto lock = Lock();
    const auto it = m_Operations.find(nOperation);
    return it == m_Operations.end() ? 0 : it->second.nQueued;
}

void CCommand::ForgetOperation(uint64_t nOperation) {
    auto lock = Lock();
    m_Operations.erase(nOperation);
}

void CCommand::CountDropped(const CSendData& frame) {
    if (!frame.GetOperation())
        return;
    const auto it = m_Operations.find(frame.GetOperation());
    if (it != m_Operations.end())
        ++it->second.nDropped;
}

uint64_t CCommand::GetLastQueuedSerial() const {
    auto lock = Lock();
    return m_nLastSerial;
}

bool CCommand::IsQueuedUpTo(uint64_t nSerial) const {
    auto lock = Lock();
    // First in, first out: the head holds the lowest serial in the queue.
    const CSendData* pHead = m_Queue.GetHead();
    return pHead && pHead->GetSerial() <= nSerial;
}

int CCommand::GetSendDataCount() const {
    auto lock = Lock();
    return m_Queue.GetCount();
}

CSendData* CCommand::GetHeadSendData() const {
    auto lock = Lock();
    return m_Queue.GetHead();
}

CSendData* CCommand::GetSendDataAt(int i) const {
    auto lock = Lock();
    return m_Queue.GetAt(i);
}

void CCommand::RemoveHeadSendData() {
    auto lock = Lock();
    RemoveHeadLocked(false);
}

void CCommand::ClearSendData() {
    auto lock = Lock();
    // Nothing cleared was answered: each frame fails its operation.
    for (int i = 0; i < m_Queue.GetCount(); ++i)
        CountDropped(*m_Queue.GetAt(i));
    m_Queue.RemoveAll();
    ResetReceiveLocked();
}

void CCommand::ResetReceive() {
    auto lock = Lock();
    ResetReceiveLocked();
}

void CCommand::RemoveHeadLocked(bool bAnswered) {
    if (const CSendData* pHead = m_Queue.GetHead(); pHead && !bAnswered)
        CountDropped(*pHead);
    m_Queue.RemoveHead();
    ResetReceiveLocked();
}

bool CCommand::AnswerHeadLocked() {
    // The device is alive: the main connection gets its resend budget back, so only losses in a
    // row end it. Upgrade frames keep counting against the upgrade's total budget.
    const CSendData* pHead = m_Queue.GetHead();
    bool bOperationDone = false;
    if (pHead) {
        if (!IsUpdateKind(pHead->GetKind()))
            gRetryCount = 0;
        if (pHead->GetOperation()) {
            const auto it = m_Operations.find(pHead->GetOperation());
            if (it != m_Operations.end()) {
                ++it->second.nAnswered;
                bOperationDone = it->second.Outcome() == EOutcome::Answered;
            }
        }
        if (m_fnAnswered)
            m_fnAnswered(*pHead);
    }
    RemoveHeadLocked(true);
    return bOperationDone;
}

void CCommand::SkipFrameLocked(int nStart, int nFrame) {
    const int nRest = m_nRxCount - nStart - nFrame;
    if (nRest <= 0) {
        ResetReceiveLocked();
        return;
    }
    std::memmove(m_RxBuf + nStart, m_RxBuf + nStart + nFrame, static_cast<size_t>(nRest));
    m_nRxCount = nStart + nRest;
}

void CCommand::ResetReceiveLocked() {
    m_nRxCount = 0;
    // Both buffers read as spaces after a reset; only the part written since the last reset
    // needs refilling, which keeps a reset cheap on the per-reply path.
    // A reply is normally one report or less: a fixed-size fill compiles inline.
    if (m_nRxDirty > 0 && m_nRxDirty <= kSmallCopy)
        std::memset(m_RxBuf, kIdleFill, static_cast<size_t>(kSmallCopy));
    else if (m_nRxDirty > 0)
        std::memset(m_RxBuf, kIdleFill, static_cast<size_t>(m_nRxDirty));
    if (m_nReadDirty)
        std::memset(m_ReadBuf, kIdleFill, static_cast<size_t>(m_nReadDirty));
    m_nRxDirty = 0;
    m_nReadDirty = 0;
}

uint64_t CCommand::GetDamagedReplyCount() const {
    auto lock = Lock();
    return m_nDamagedReplies;
}

uint64_t CCommand::GetUnmatchedReplyCount() const {
    auto lock = Lock();
    return m_nUnmatchedReplies;
}

// ---- RS485 ----------------------------------------------------------------------------------

int CCommand::OpenComPort(const std::string& portName, int nBaudIndex, std::string* pError) {
    if (!m_pSerial || nBaudIndex < 0 || nBaudIndex >= BAUD_RATE_COUNT)
        return 0;
    if (m_pSerial->IsOpen())
        m_pSerial->Close();
    return m_pSerial->Open(portName, gBaudRates[nBaudIndex], pError) ? 1 : 0;
}

void CCommand::CloseComPort() {
    if (m_pSerial && m_pSerial->IsOpen())
        m_pSerial->Close();
}

int CCommand::WriteHeadToSerial() {
    auto lock = Lock();
    CSendData* pHead = m_Queue.GetHead();
    if (pHead && m_pSerial && m_pSerial->IsOpen() && pHead->GetLength() > 0) {
        m_pSerial->Write(pHead->GetData(), pHead->GetLength(), SERIAL_TIMEOUT_MS);
        pHead->SetToSend(0);   // gone out: from now on a reply can answer it
    }
    return 1;
}

// ---- receive entry points -------------------------------------------------------------------

void CCommand::OnComReceive() {
    if (!m_pSerial)
        return;
    Notice notice;
    {
        auto lock = Lock();
        const int n = m_pSerial->Read(m_ReadBuf, SERIAL_READ_MAX, SERIAL_TIMEOUT_MS);
        if (n <= 0)
            return;
        m_nReadDirty = std::max(m_nReadDirty, std::min(n, SERIAL_READ_MAX));
        TraceF(TraceArea::Serial, "Com -- MCU TO PC:%d\n", n);
        notice = ReceiveLocked(m_ReadBuf, std::min(n, SERIAL_READ_MAX), 0, false);
    }
    Deliver(notice);
}

void CCommand::OnNetReceive(const uint8_t* pData, int n) {
    if (n <= 0 || !pData)
        return;
    if (TraceEnabled())
        TraceF(TraceArea::Network, "net -- MCU TO PC:%d\n", n);
    Receive(pData, n, 0, false);
}

void CCommand::OnWifiReceive(const uint8_t* pData, int n) {
    if (n <= 0 || !pData)
        return;
    if (TraceEnabled())
        TraceF(TraceArea::Network, "Wifi -- MCU TO PC:%d\n", n);
    Receive(pData, n, 0, false);
}

void CCommand::OnHidReceive(const uint8_t* pData, int n) {
    if (n <= 0 || !pData)
        return;
    if (TraceEnabled())
        TraceF(TraceArea::Usb, "Hid -- MCU TO PC:%d\n", n);
    Receive(pData, n, 1, false);
}

void CCommand::OnUpdateHidReceive(const uint8_t* pData, int n) {
    if (n <= 0 || !pData)
        return;
    if (TraceEnabled())
        TraceF(TraceArea::Update, "USB Update Hid -- MCU TO PC:%d\n", n);
    Receive(pData, n, 1, true);
}

void CCommand::Receive(const uint8_t* pData, int n, int nStart, bool bUpdateMode) {
    Notice notice;
    {
        auto lock = Lock();
        notice = ReceiveLocked(pData, n, nStart, bUpdateMode);
    }
    // Delivered after the lock is released: the main window's handlers use the queue themselves.
    Deliver(notice);
}

CCommand::Notice CCommand::ReceiveLocked(const uint8_t* pData, int n, int s, bool bUpdateMode) {
    // Bytes that would not fit the buffer (a peer that streams without ever completing a frame)
    // are discarded together with what is buffered; the request in flight stays and is resent
    // when its wait runs out.
    if (n > RX_BUF_SIZE - m_nRxCount) {
        if (m_nRxCount > s)
            NoteDropped(IsStartMark(m_RxBuf + s) ? EFrameNote::Broken : EFrameNote::Stray, m_RxBuf + s, m_nRxCount - s,
                        s > 0);
        NoteDropped(EFrameNote::Stray, pData + s, n - s, s > 0);
        ResetReceiveLocked();
        return {};
    }
    std::memcpy(m_RxBuf + m_nRxCount, pData, static_cast<size_t>(n));
    m_nRxCount += n;
    m_nRxDirty = std::max(m_nRxDirty, m_nRxCount);

    // One frame per turn; a frame that answers nothing is skipped and the next one read.
    for (;;) {
        // s is 1 on USB (the pad byte); the header must be complete after it.
        if (m_nRxCount < s + FRAME_HEADER_SIZE)
            return {};
        const uint8_t* f = m_RxBuf + s;
        if (!IsStartMark(f)) {
            // The firmware loader acknowledges with reports that are no frame at all: in upgrade
            // mode anything but a frame completes the request in flight.
            if (bUpdateMode) {
                RemoveHeadLocked(true);
                return {};
            }
            // Noise in front of a reply (a line glitch, a stray byte, the second half of a split
            // report) must not cost the reply: drop the bytes up to the next start mark.
            const int nFrom = s + 1;
            const int nAt = nFrom + FindFrameStart(m_RxBuf + nFrom, m_nRxCount - nFrom);
            if (s == 0 || nAt < m_nRxCount)
                NoteDropped(EFrameNote::Stray, m_RxBuf + s, nAt - s, s > 0);
            if (nAt == m_nRxCount) {
                // Nothing here can begin a frame: it answers nothing, the request waits for its
                // resend.
                ResetReceiveLocked();
                return {};
            }
            std::memmove(m_RxBuf + s, m_RxBuf + nAt, static_cast<size_t>(m_nRxCount - nAt));
            m_nRxCount -= nAt - s;
            if (m_nRxCount < s + FRAME_HEADER_SIZE)
                return {};   // the header (or the rest of a cut-off start mark) comes with the next read
        }
        const int nPayload = ReadLe16(f + FRAME_OFS_LENGTH);
        if (nPayload > FRAME_MAX_PAYLOAD) {
            // Larger than any frame can be: it can never be decoded, so drop it rather than wait.
            NoteDropped(EFrameNote::Broken, f, m_nRxCount - s, s > 0);
            ResetReceiveLocked();
            return {};
        }
        const int nFrame = nPayload + FRAME_OVERHEAD;
        if (m_nRxCount < s + nFrame)
            return {};
        // Small frames are copied with a fixed size (inline, no call); the bytes after the frame
        // are ignored and both buffers are large enough.
        if (nFrame <= kSmallCopy && s + kSmallCopy <= RX_BUF_SIZE)
            std::memcpy(m_RxFrame, f, static_cast<size_t>(kSmallCopy));
        else
            std::memcpy(m_RxFrame, f, static_cast<size_t>(nFrame));
        const bool bIntact =
            m_RxFrame[nFrame - 1] == FRAME_END && FrameChecksum(m_RxFrame, nPayload) == m_RxFrame[nFrame - 2];
        NotifyFrame(false, gLinkType, m_RxFrame, nFrame, bIntact);
        const int nAfter = s + nFrame;   // where the bytes after this frame begin
        if (!bIntact) {
            ++m_nDamagedReplies;
            // The request stays; when this was its answer it is written again on the next tick.
            if (!bUpdateMode)
                MarkDamagedAnswerLocked(nFrame);
            if (s == 0)
                NoteDropped(EFrameNote::Stray, m_RxBuf + nAfter, m_nRxCount - nAfter, false);
            ResetReceiveLocked();
            return {};
        }
        m_nRxLength = nPayload;
        m_nRxOp = m_RxFrame[FRAME_OFS_OP];
        m_nRxDeviceId = m_RxFrame[FRAME_OFS_DEVICE];
        m_nRxIndex = ReadLe16(m_RxFrame + FRAME_OFS_INDEX);
        m_nRxGroup = m_RxFrame[FRAME_OFS_GROUP];
        m_nRxCode = m_RxFrame[FRAME_OFS_CODE];
        m_nRxSub = m_RxFrame[FRAME_OFS_SUB];
        if (bUpdateMode)
            return DispatchUpdate();
        // Only the request in flight is outstanding, and only once it has gone out: a reply to
        // anything else (a late answer to a resent or given-up request, a duplicate) is dropped
        // without touching a table or the queue.
        const CSendData* pHead = m_Queue.GetHead();
        if (pHead && pHead->WasWritten() && ReplyAnswers(pHead->GetData(), pHead->GetLength(), m_RxFrame, nFrame)) {
            // An answer ends the read: what came after it in the same read is dropped.
            std::vector<uint8_t> after;
            if (s == 0 && m_nRxCount > nAfter)
                after.assign(m_RxBuf + nAfter, m_RxBuf + m_nRxCount);
            const Notice notice = DispatchNormal(*pHead);
            if (m_nRxCount == 0)
                NoteDropped(EFrameNote::Stray, after.data(), static_cast<int>(after.size()), false);
            return notice;
        }
        if (TraceEnabled())
            TraceF(TraceArea::Protocol, "reply answers no request in flight, discarded: %s",
                   FrameKindText(m_RxFrame, nFrame).c_str());
        ++m_nUnmatchedReplies;
        SkipFrameLocked(s, nFrame);
    }
}

void CCommand::MarkDamagedAnswerLocked(int nFrame) {
    // Only a frame whose header answers the request in flight: noise or another request's answer
    // leave it to its wait. The mark holds until the next write (which clears it), so copies of
    // one damaged answer, or one that comes before its request went out, cost no extra write.
    CSendData* pHead = m_Queue.GetHead();
    if (!pHead || !ReplyAnswers(pHead->GetData(), pHead->GetLength(), m_RxFrame, nFrame))
        return;
    pHead->SetReplyDamaged();
    if (TraceEnabled())
        TraceF(TraceArea::Protocol, "damaged reply to the request in flight, resent next tick: %s",
               FrameKindText(m_RxFrame, nFrame).c_str());
}

CCommand::Notice CCommand::DispatchUpdate() {
    switch (m_nRxOp) {
    case OP_ACK_51:
    case OP_ACK_52:
    case OP_ACK_54: RemoveHeadLocked(true); return {};
    case OP_REPLY_DATA:
        if (m_nRxGroup == GROUP_CH_READ) {
            RemoveHeadLocked(true);
            return {MsgTypeConnected, true, 0, 0};
        }
        return {};
    default:
        return {};
    }
}

CCommand::Notice CCommand::DispatchNormal(const CSendData& head) {
    if (m_nRxOp == OP_ACK_51 || m_nRxOp == OP_ACK_52 || m_nRxOp == OP_ACK_54) {
        AnswerHeadLocked();
        return {};
    }
    // A reply shorter than the fields it should carry reads as zeros beyond its payload.
    uint8_t padded[kDecodedPayload];
    const uint8_t* payload = m_RxFrame + FRAME_OFS_PAYLOAD;
    if (m_nRxLength < kDecodedPayload) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, payload, static_cast<size_t>(m_nRxLength));
        payload = padded;
    }
    if (m_nRxGroup == GROUP_CH_READ)
        return DispatchChannelRead(head, payload);
    return DispatchSystem(head, payload);
}

CCommand::Notice CCommand::DispatchChannelRead(const CSendData& head, const uint8_t* p) {
    const int ch = m_nRxCode;
    const intptr_t op = static_cast<intptr_t>(head.GetOperation());
    // The reads of the 30-program transfer fill the bank entry of their program; every other
    // channel read is the working program's.
    const bool bBank = head.GetKind() == KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE;
    // A channel or program outside the tables cannot be stored: discard the reply and keep
    // the request for its resend.
    if (ch >= CHANNEL_COUNT || (bBank && m_nRxIndex > PROGRAM_COUNT)) {
        ResetReceiveLocked();
        return {};
    }
    ChannelParamRecord& r = bBank ? gProgramBank[m_nRxIndex][ch] : gChannelParams[ch];
    r.wAfc = ReadLe16(p);
    r.wAeq = ReadLe16(p + 2);
    r.wAnr = ReadLe16(p + 4);
    const bool bOperationDone = AnswerHeadLocked();
    if (bBank) {
        if (bOperationDone) {
            gBulkReadPending = 0;
            return {MsgTypeSaveAllToPc, false, 0, op};
        }
        return {};
    }
    if (ch == 1)
        return {MsgTypeConnected, true, 0, op};
    return {};
}

CCommand::Notice CCommand::DispatchSystem(const CSendData& head, const uint8_t* p) {
    auto words = [p](uint16_t* dst) {
        for (int i = 0; i < 4; ++i)
            dst[i] = ReadLe16(p + 2 * i);
    };
    switch (m_nRxCode) {
    case CODE_SYS_REALTIME:
        for (int i = 0; i < 4; ++i) {
            gChannelParams[0].wMeter[i] = ReadLe16(p + 2 * i);
            gChannelParams[1].wMeter[i] = ReadLe16(p + 8 + 2 * i);
        }
        AnswerHeadLocked();
        return {MsgTypeUpdateUIRealData, true, 1, 0};
    case CODE_SYS_STATUS: words(gSysStatus); break;
    case CODE_SYS_DEVICE_ID: words(gSysDeviceId); break;
    case CODE_SYS_IP_ADDRESS:
        words(gSysIpAddress);
        gSysIpAddressRead = 1;
        break;
    case CODE_SYS_PROGRAM: words(gSysProgram); break;
    case CODE_SYS_BAUD_RATE: words(gSysBaudRate); break;
    case CODE_SYS_SEARCH_DEVICE_ID:
        // A late answer to a resent probe must not list the device twice.
        if (std::find(gDeviceIdList.begin(), gDeviceIdList.end(), m_nRxDeviceId) == gDeviceIdList.end())
            gDeviceIdList.push_back(m_nRxDeviceId);
        break;
    case CODE_SYS_STARTUP: gSysStartup[0] = ReadLe16(p); break;
    case CODE_SYS_PROGRAM_NAME:
        if (m_nRxIndex > PROGRAM_COUNT) {
            ResetReceiveLocked();
            return {};
        }
        std::memcpy(gProgramNames[m_nRxIndex], p, PROGRAM_NAME_SIZE);
        break;
    case CODE_SYS_LOCK_BLOCK: {
        if (m_nRxIndex > PROGRAM_COUNT) {
            ResetReceiveLocked();
            return {};
        }
        Notice notice;
        if (m_nRxSub == LOCK_INPUT) {
            gLockRecords[m_nRxIndex].SetBlock(LOCK_INPUT, p);
            // A recall's own lock read makes the recalled program's input lock the working one.
            if (head.GetRole() == SEND_ROLE_RECALL_LOCK) {
                gLoadProgramPending = 0;
                gLockRecords[0].SetBlock(LOCK_INPUT, p);
                notice = {MsgTypeApplyInputLock, false, 1, static_cast<intptr_t>(head.GetOperation())};
            }
        } else if (m_nRxSub == LOCK_SYSTEM) {
            gLockRecords[m_nRxIndex].SetBlock(LOCK_SYSTEM, p);
        }
        AnswerHeadLocked();
        return notice;
    }
    default:
        // Matched, but nothing the program stores (a request it never sends): leave the request
        // for its resend.
        ResetReceiveLocked();
        return {};
    }
    AnswerHeadLocked();
    return {};
}

void CCommand::Deliver(const Notice& notice) {
    if (!notice.nMsg || !m_pSink)
        return;
    if (notice.bSend)
        m_pSink->SendMsg(notice.nMsg, notice.wParam, notice.lParam);
    else
        m_pSink->PostMsg(notice.nMsg, notice.wParam, notice.lParam);
}
