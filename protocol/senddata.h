#pragma once
// One outgoing frame (or raw firmware block) and the bookkeeping of its send and reply wait.

#include <cstdint>
#include <memory>

#include "protocol/protocoldefs.h"

// Roles of a request beyond filling its table.
constexpr int SEND_ROLE_NONE = 0;
// The input-lock read of a recall: its block becomes the working program's too and the window
// applies it.
constexpr int SEND_ROLE_RECALL_LOCK = 1;

class CSendData {
public:
    CSendData() = default;
    CSendData(const CSendData&) = delete;
    CSendData& operator=(const CSendData&) = delete;

    const uint8_t* GetData() const { return m_pData.get(); }
    // Takes ownership of the buffer; called once, by the builder that made it.
    void SetData(std::unique_ptr<uint8_t[]> pData) { m_pData = std::move(pData); }
    int GetLength() const { return m_nLength; }
    void SetLength(int nLength) { m_nLength = nLength; }
    int GetWaitTicks() const { return m_nWaitTicks; }
    void SetWaitTicks(int n) { m_nWaitTicks = n; }
    int IsToSend() const { return m_bToSend; }
    // Cleared when the frame is written; set again to resend it. Either way a damaged answer
    // to the last try is dealt with.
    void SetToSend(int b) {
        m_bToSend = b;
        m_bReplyDamaged = false;
        if (!b)
            m_bWritten = true;
    }
    // A reply to this frame came damaged (bad check or end byte): the processor answered, so the
    // send routine writes the frame again on its next tick instead of waiting out the wait.
    bool IsReplyDamaged() const { return m_bReplyDamaged; }
    void SetReplyDamaged() { m_bReplyDamaged = true; }
    // Written at least once: from then on a reply can answer it, even while it waits to be
    // written again (a slow answer to the first write still counts).
    bool WasWritten() const { return m_bWritten; }
    int GetStep() const { return m_nStep; }
    void SetStep(int n) { m_nStep = n; }
    int GetKind() const { return m_nKind; }
    void SetKind(int n) { m_nKind = n; }
    // Order of queueing, given by the engine's queue (0 until queued).
    uint64_t GetSerial() const { return m_nSerial; }
    void SetSerial(uint64_t n) { m_nSerial = n; }
    // The operation the frame belongs to (0: none, the idle traffic): its outcome is reported
    // with the operation's other frames (CCommand::GetOperationOutcome).
    uint64_t GetOperation() const { return m_nOperation; }
    void SetOperation(uint64_t n) { m_nOperation = n; }
    // What the answer does besides filling its table (SEND_ROLE_...).
    int GetRole() const { return m_nRole; }
    void SetRole(int n) { m_nRole = n; }

    // Copies nLength bytes into a new owned buffer (upgrade blocks, tests).
    static std::unique_ptr<CSendData> FromBytes(const uint8_t* p, int nLength);

private:
    std::unique_ptr<uint8_t[]> m_pData;
    int m_nLength = 0;
    int m_nWaitTicks = 0;
    int m_bToSend = 1;
    int m_nStep = 0;
    int m_nKind = KIND_NORMAL;
    uint64_t m_nSerial = 0;
    uint64_t m_nOperation = 0;
    int m_nRole = 0;
    bool m_bWritten = false;
    bool m_bReplyDamaged = false;
};
