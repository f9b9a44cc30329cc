/*
 * Keeps, per channel and block, the latest edit that still waits for the device to confirm it.
 * Edited records the edit with the serial of the last frame queued by then; OnAnswered settles it
 * when a later write of that channel is answered, and ClearReadBack when the block is no longer
 * dirty. The table is guarded by m_Lock, which is not recursive, so no method here may call
 * another that locks while holding it.
 */
#include "app/pendingedits.h"

#include "protocol/audiodata.h"
#include "protocol/frame.h"
#include "protocol/senddata.h"

namespace {
// A write of the working program's channel (index 0): not the 30-program transfer's writes into
// stored programs, which carry other levels under the same group.
bool IsWorkingChannelWrite(const CSendData& frame, int* pChannel) {
    const uint8_t* p = frame.GetData();
    if (!p || frame.GetLength() < FRAME_OFS_PAYLOAD)
        return false;
    // The channel bound matters beyond matching: OnAnswered uses this byte as an array subscript.
    if (p[FRAME_OFS_OP] != OP_WRITE || p[FRAME_OFS_GROUP] != GROUP_CH_WRITE || ReadLe16(p + FRAME_OFS_INDEX) != 0 ||
        p[FRAME_OFS_CODE] >= CHANNEL_COUNT)
        return false;
    *pChannel = p[FRAME_OFS_CODE];
    return true;
}

int IsDirty(const CAudioInData& c, int b) {
    return b == BLOCK_AFC ? c.IsAfcDirty() : b == BLOCK_ANR ? c.IsAnrDirty() : c.IsAeqDirty();
}
}   // namespace

void CPendingEdits::Edited(int nChannel, EBlock eBlock, EKind eKind, uint64_t nLastQueued) {
    if (nChannel < 0 || nChannel >= CHANNEL_COUNT || eBlock < 0 || eBlock >= BLOCK_COUNT)
        return;
    std::lock_guard<std::mutex> lock(m_Lock);
    // A newer edit replaces the older one and its serial. With nLastQueued 41, an answer to frame
    // 41 leaves the edit pending, while one to frame 42 confirms it.
    m_Edits[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)] = {true, eKind, nLastQueued};
}

bool CPendingEdits::OnAnswered(const CSendData& frame) {
    int ch = 0;
    if (!IsWorkingChannelWrite(frame, &ch))
        return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    bool bConfirmed = false;
    // One answered write settles all blocks of its channel that were edited before it was queued.
    for (Edit& e : m_Edits[static_cast<size_t>(ch)])
        if (e.bPending && frame.GetSerial() > e.nAfter) {
            e.bPending = false;
            bConfirmed = true;
        }
    return bConfirmed;
}

bool CPendingEdits::IsPending(int nChannel, EBlock eBlock) const {
    if (nChannel < 0 || nChannel >= CHANNEL_COUNT || eBlock < 0 || eBlock >= BLOCK_COUNT)
        return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Edits[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)].bPending;
}

// Clearing resets only bPending, so the kind of a settled edit is still returned; IsPending tells
// whether it counts.
CPendingEdits::EKind CPendingEdits::KindOf(int nChannel, EBlock eBlock) const {
    if (nChannel < 0 || nChannel >= CHANNEL_COUNT || eBlock < 0 || eBlock >= BLOCK_COUNT)
        return EKind::Level;
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Edits[static_cast<size_t>(nChannel)][static_cast<size_t>(eBlock)].eKind;
}

bool CPendingEdits::Any() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const auto& channel : m_Edits)
        for (const Edit& e : channel)
            if (e.bPending)
                return true;
    return false;
}

void CPendingEdits::Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& channel : m_Edits)
        for (Edit& e : channel)
            e.bPending = false;
}

void CPendingEdits::ClearReadBack(const CAudioData& audio) {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        for (int b = 0; b < BLOCK_COUNT; ++b)
            if (!IsDirty(audio.GetChannel(ch), b))
                m_Edits[static_cast<size_t>(ch)][static_cast<size_t>(b)].bPending = false;
}
