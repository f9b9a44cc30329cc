#include "app/idsearch.h"

#include <algorithm>

#include "protocol/senddata.h"
#include "protocol/trace.h"

namespace {
constexpr int kProbeBytes = 20;
constexpr int kAnswerBytes = 28;
constexpr int kDeviceMs = 150;

// Writes the head probe if it is still unsent; false when there is none to write.
bool WriteHeadProbe(CCommand& command, int* pStep) {
    CSendData* pHead = command.GetHeadSendData();
    if (!pHead || !pHead->IsToSend())
        return false;
    command.WriteHeadToSerial();
    NotifyFrame(true, LINK_RS485, pHead->GetData(), pHead->GetLength());
    *pStep = pHead->GetStep();
    pHead->SetToSend(0);
    return true;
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

bool IdSearchTick(CCommand& command, int* pStep, int nWaitTicks) {
    auto lock = command.Lock();
    CSendData* pHead = command.GetHeadSendData();
    if (!pHead) {
        // The reply to id 250 (or the end of the queue) completes the search.
        return *pStep > 0;
    }
    if (WriteHeadProbe(command, pStep))
        return false;
    pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
    if (pHead->GetWaitTicks() <= nWaitTicks)
        return false;
    const bool bLast = pHead->GetStep() >= DEVICE_ID_MAX;
    command.RemoveHeadSendData();
    if (bLast)
        return true;
    WriteHeadProbe(command, pStep);
    return false;
}
