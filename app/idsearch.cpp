#include "app/idsearch.h"

#include "protocol/senddata.h"
#include "protocol/trace.h"

bool IdSearchTick(CCommand& command, int* pStep) {
    auto lock = command.Lock();
    CSendData* pHead = command.GetHeadSendData();
    if (!pHead) {
        // The reply to id 250 (or the end of the queue) completes the search.
        return *pStep > 0;
    }
    if (pHead->IsToSend()) {
        command.WriteHeadToSerial();
        NotifyFrame(true, LINK_RS485, pHead->GetData(), pHead->GetLength());
        *pStep = pHead->GetStep();
        pHead->SetToSend(0);
        return false;
    }
    pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
    if (pHead->GetWaitTicks() <= SEARCH_ID_WAIT_TICKS)
        return false;
    const bool bLast = pHead->GetStep() >= DEVICE_ID_MAX;
    command.RemoveHeadSendData();
    return bLast;
}
