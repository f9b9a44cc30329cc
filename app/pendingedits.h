#pragma once
// The level and BYPASS changes the processor has not confirmed yet. A change is confirmed by the
// answer to a channel write that was queued after it: every such write carries the channel's
// three blocks as the panel holds them then. A write queued before the change, a write cleared
// or given up, or a change that never left (the link died with the queue stuck) confirms nothing,
// so the window can say which of the values it shows may not be the processor's.

#include <array>
#include <cstdint>
#include <mutex>

#include "protocol/protocoldefs.h"
#include "resources/controlids.h"

class CAudioData;
class CSendData;

class CPendingEdits {
public:
    enum class EKind { Level, Bypass };

    // Block eBlock of channel nChannel changed; nLastQueued is the engine's last queued serial at
    // that moment (CCommand::GetLastQueuedSerial), so only writes queued later confirm it.
    void Edited(int nChannel, EBlock eBlock, EKind eKind, uint64_t nLastQueued);
    // A request the device answered (the engine's answer observer). True when that confirmed a
    // change.
    bool OnAnswered(const CSendData& frame);

    bool IsPending(int nChannel, EBlock eBlock) const;
    // What the last unconfirmed change of the block was: its level or its BYPASS.
    EKind KindOf(int nChannel, EBlock eBlock) const;
    bool Any() const;

    // The panel shows the processor's own values again (a completed connect).
    void Clear();
    // A read-back of both channels was shown (a recall): every block that is not still waiting to
    // be sent shows the processor's value.
    void ClearReadBack(const CAudioData& audio);

private:
    struct Edit {
        bool bPending = false;
        EKind eKind = EKind::Level;
        uint64_t nAfter = 0;   // a write with a greater serial confirms it
    };
    mutable std::mutex m_Lock;
    std::array<std::array<Edit, BLOCK_COUNT>, CHANNEL_COUNT> m_Edits{};
};
