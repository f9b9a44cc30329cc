#include "app/idsearch.h"

#include <algorithm>

#include "protocol/senddata.h"
#include "protocol/sequences.h"
#include "protocol/tables.h"
#include "protocol/trace.h"

namespace {
constexpr int kProbeBytes = 20;
constexpr int kAnswerBytes = 28;
constexpr int kDeviceMs = 150;
constexpr size_t kIds = DEVICE_ID_MAX + 1;

bool HoldsFrameStart(const CCommand& command) {
    const uint8_t* p = command.GetRxBuf();
    for (int i = 0; i + 4 <= command.GetRxCount(); ++i)
        if (p[i] == FRAME_START_0 && p[i + 1] == FRAME_START_0 && p[i + 2] == FRAME_START_0 &&
            p[i + 3] == FRAME_START_3)
            return true;
    return false;
}
}   // namespace

int IdSearchWaitTicks(int nBaud) {
    if (nBaud <= 0)
        return SEARCH_ID_WAIT_TICKS;
    // Ten bits a byte on the line (start, eight data bits, stop).
    const int wireMs = ((kProbeBytes + kAnswerBytes) * 10 * 1000 + nBaud - 1) / nBaud;
    const int ticks = (wireMs + kDeviceMs + SEARCH_ID_PERIOD_MS - 1) / SEARCH_ID_PERIOD_MS;
    // The tick that writes the next probe ends the wait too.
    return std::max(SEARCH_ID_WAIT_TICKS, ticks - 1);
}

void CIdSearch::Start(int nWaitTicks) {
    auto lock = m_Command.Lock();
    // A search already running starts over: frames of the earlier one would otherwise go first.
    m_Command.ClearSendData();
    QueueDeviceIdSearch(m_Audio, m_Command);
    m_ePhase = EPhase::First;
    m_nWaitTicks = nWaitTicks;
    m_nStep = 0;
    m_nDamagedSeen = m_Command.GetDamagedReplyCount();
    m_nUnmatchedSeen = m_Command.GetUnmatchedReplyCount();
    m_bDamaged.assign(kIds, false);
    m_bAskedAgain.assign(kIds, false);
    m_nDamaged = m_nLost = m_nLate = 0;
}

void CIdSearch::WriteHead(CSendData& head) {
    // A probe's second chance is marked in the log as any resend is.
    const bool bAgain = head.WasWritten();
    m_Command.WriteHeadToSerial();
    if (bAgain)
        NotifyNote(EFrameNote::Resend, true, LINK_RS485, head.GetData(), head.GetLength());
    else
        NotifyFrame(true, LINK_RS485, head.GetData(), head.GetLength());
    m_nStep = head.GetStep();
    head.SetToSend(0);
}

bool CIdSearch::ProbeAgain(CSendData& head, int id) {
    if (id <= 0 || id > DEVICE_ID_MAX || m_bAskedAgain[static_cast<size_t>(id)])
        return false;
    m_bAskedAgain[static_cast<size_t>(id)] = true;
    // Whatever half of a reply is buffered must not join the next one.
    m_Command.ResetReceive();
    head.SetWaitTicks(0);
    head.SetToSend(1);
    return true;
}

bool CIdSearch::Answered(int id) const {
    return std::find(gDeviceIdList.begin(), gDeviceIdList.end(), id) != gDeviceIdList.end();
}

void CIdSearch::QueueProbes(const std::vector<int>& ids) {
    for (int id : ids) {
        auto pFrame = m_Audio.MakeSysSearchDeviceId(static_cast<uint8_t>(id));
        pFrame->SetStep(id);
        m_Command.AddSendData(std::move(pFrame));
    }
}

bool CIdSearch::StartNextPass() {
    std::vector<int> ids;
    if (m_ePhase == EPhase::First) {
        // Nobody answered: there is nobody to ask again, and a lossy bus showed up as damage,
        // which had its second probe already.
        ids = gDeviceIdList;
        std::sort(ids.begin(), ids.end());
        m_ePhase = EPhase::Confirm;
    } else if (m_ePhase == EPhase::Confirm && m_nLost > 0) {
        for (int id = 1; id <= DEVICE_ID_MAX; ++id)
            if (!Answered(id))
                ids.push_back(id);
        m_ePhase = EPhase::Second;
    }
    if (ids.empty()) {
        m_ePhase = EPhase::Done;
        return false;
    }
    m_bAskedAgain.assign(kIds, false);
    QueueProbes(ids);
    return true;
}

bool CIdSearch::Tick() {
    if (!IsRunning())
        return m_ePhase == EPhase::Done;
    auto lock = m_Command.Lock();
    // Late answers (after their wait) say the bus is slow; they answer nothing any more.
    if (const uint64_t n = m_Command.GetUnmatchedReplyCount(); n != m_nUnmatchedSeen) {
        m_nLate += static_cast<int>(n - m_nUnmatchedSeen);
        m_nUnmatchedSeen = n;
    }
    const uint64_t nDamaged = m_Command.GetDamagedReplyCount();
    const int nNewDamage = static_cast<int>(nDamaged - m_nDamagedSeen);
    m_nDamagedSeen = nDamaged;
    m_nDamaged += nNewDamage;

    CSendData* pHead = m_Command.GetHeadSendData();
    if (!pHead) {
        // The last probe of the pass was answered.
        if (!StartNextPass())
            return true;
        pHead = m_Command.GetHeadSendData();
    }
    if (pHead->IsToSend()) {
        WriteHead(*pHead);
        return false;
    }
    const int id = pHead->GetStep();
    // A damaged reply: somebody answered this probe, and the line is quiet again.
    if (nNewDamage > 0 && id > 0 && id <= DEVICE_ID_MAX) {
        m_bDamaged[static_cast<size_t>(id)] = true;
        if (ProbeAgain(*pHead, id))
            return false;
    }
    pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
    if (pHead->GetWaitTicks() <= m_nWaitTicks)
        return false;
    // The start of a frame that never became whole: this probe's reply, cut off on the line.
    // (A stray tail of an earlier reply has no start mark.)
    if (HoldsFrameStart(m_Command) && id > 0 && id <= DEVICE_ID_MAX) {
        m_bDamaged[static_cast<size_t>(id)] = true;
        ++m_nDamaged;
        if (ProbeAgain(*pHead, id))
            return false;
    }
    // A device that answered in the first pass and is silent now: the bus drops whole replies.
    if (m_ePhase == EPhase::Confirm)
        ++m_nLost;
    m_Command.RemoveHeadSendData();
    pHead = m_Command.GetHeadSendData();
    if (!pHead) {
        if (!StartNextPass())
            return true;
        pHead = m_Command.GetHeadSendData();
    }
    WriteHead(*pHead);
    return false;
}

std::vector<int> CIdSearch::Found() const {
    std::vector<int> ids;
    {
        auto lock = m_Command.Lock();
        ids = gDeviceIdList;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> CIdSearch::Unread() const {
    std::vector<int> ids;
    auto lock = m_Command.Lock();
    for (int id = 1; id < static_cast<int>(m_bDamaged.size()); ++id)
        if (m_bDamaged[static_cast<size_t>(id)] && !Answered(id))
            ids.push_back(id);
    return ids;
}

bool CIdSearch::MayBeShort() const { return m_nLost > 0 || m_nLate > 0 || !Unread().empty(); }
