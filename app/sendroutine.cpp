#include "app/sendroutine.h"

#include <algorithm>

#include "protocol/trace.h"

int SendTimerId(int nLinkType) {
    switch (nLinkType) {
    case LINK_USB_HID: return TIMER_SEND_HID;
    case LINK_RS485: return TIMER_SEND_RS485;
    case LINK_WIFI: return TIMER_SEND_WIFI;
    case LINK_NETWORK: return TIMER_SEND_NETWORK;
    default: return 0;
    }
}

namespace {
int gClockDivisor = 1;
}

// Clamping to at least 1 keeps the division in ClockMs valid.
void SetClockDivisor(int nDivisor) { gClockDivisor = std::clamp(nDivisor, 1, 20); }
int ClockDivisor() { return gClockDivisor; }
// Integer division can reach 0, and a QTimer with period 0 fires on every pass of the event loop,
// hence the minimum of 1.
int ClockMs(int nMs) { return std::max(1, nMs / gClockDivisor); }

int SendTimerPeriodMs(int nLinkType) {
    return ClockMs(nLinkType == LINK_USB_HID ? TIMER_PERIOD_HID_MS : TIMER_PERIOD_OTHER_MS);
}

SendPolicy PolicyFor(int nLinkType, int nKind) {
    const bool usb = nLinkType == LINK_USB_HID;
    switch (nKind) {
    case KIND_NORMAL:
        return {true, 60, 5, false};
    case KIND_CONNECT_DEVICE:
        return {true, 5, usb ? 2 : 5, true};
    case KIND_LOAD_DEVICEPROGRAM1:
    case KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE:
    case KIND_READ_30PROGRAM_PCFILE:
        return {true, 5, 2, true};
    default:
        return {};   // upgrade frames are sent by the upgrade dialog only
    }
}

// Example: KIND_CONNECT_DEVICE on USB has 2 resends and a wait limit of 5, so (2 + 1) * (5 + 2) =
// 21 ticks, or 1260 ms at 60 ms a tick.
int FrameBudgetTicks(int nLinkType, int nKind) {
    const SendPolicy policy = PolicyFor(nLinkType, nKind);
    // A try: the tick that writes it, nWaitLimit ticks of waiting, the tick that times it out.
    return policy.bWritten ? (policy.nRetryLimit + 1) * (policy.nWaitLimit + 2) : 0;
}

TickResult SendTick(CCommand& command, int nLinkType, int nSeqTotal, const SendHooks& hooks) {
    auto lock = command.Lock();
    CSendData* pHead = command.GetHeadSendData();
    if (!pHead)
        return TickResult::Idle;
    const SendPolicy policy = PolicyFor(nLinkType, pHead->GetKind());
    if (!policy.bWritten)
        return TickResult::Idle;

    auto write = [&] {
        if (TraceEnabled())
            TraceLine(TraceArea::Protocol,
                      FormatSendTrace(nLinkType, pHead->GetKind(), pHead->GetData(), pHead->GetLength()));
        if (policy.bMovesProgress && hooks.setProgress)
            hooks.setProgress(std::min(pHead->GetStep(), std::max(nSeqTotal - 1, 0)));
        // A frame too long for one USB report is never written; it then runs into the resend
        // rule like an unanswered frame.
        const bool fits = nLinkType != LINK_USB_HID || pHead->GetLength() <= USB_MAX_FRAME;
        if (fits && hooks.write) {
            // Written before: the log marks it, so a lost or damaged answer shows as what it cost.
            const bool bResend = pHead->WasWritten();
            hooks.write(pHead->GetData(), pHead->GetLength());
            if (bResend)
                NotifyNote(EFrameNote::Resend, true, nLinkType, pHead->GetData(), pHead->GetLength());
            else
                NotifyFrame(true, nLinkType, pHead->GetData(), pHead->GetLength());
        }
        pHead->SetToSend(0);
    };
    if (pHead->IsToSend()) {
        write();
        return TickResult::Written;
    }

    if (pHead->IsReplyDamaged()) {
        // The processor answered, but the answer came damaged: no better one is on its way, so
        // the frame goes again now, on the tick an intact answer would have given the next frame,
        // as one resend of the budget.
        if (gRetryCount >= policy.nRetryLimit) {
            gRetryCount = 0;
            NotifyNote(EFrameNote::GiveUp, true, nLinkType, pHead->GetData(), pHead->GetLength());
            return TickResult::GiveUp;
        }
        ++gRetryCount;
        command.ResetReceive();
        pHead->SetWaitTicks(0);
        write();
        return TickResult::Written;
    }

    pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
    if (pHead->GetWaitTicks() <= policy.nWaitLimit)
        return TickResult::Waiting;
    if (gRetryCount < policy.nRetryLimit) {
        ++gRetryCount;
        command.ResetReceive();
        pHead->SetToSend(1);
        pHead->SetWaitTicks(0);
        return TickResult::Resend;
    }
    gRetryCount = 0;
    NotifyNote(EFrameNote::GiveUp, true, nLinkType, pHead->GetData(), pHead->GetLength());
    return TickResult::GiveUp;
}
