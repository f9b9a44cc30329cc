#pragma once
// One tick of the active link's send timer: write the request in flight, count the ticks it
// has waited, resend it, or give up. Shared by the four links; they differ only in how bytes
// are written and in the resend budget of the sequence kinds.

#include <cstdint>
#include <functional>

#include "protocol/command.h"
#include "protocol/tables.h"

// gRetryCount (protocol/tables.h) is the resend budget read and counted here: resends in a row,
// set back to 0 by every answer to a main-connection frame, by a give-up, by the close routines
// and by the firmware upgrade.

// Send timers: id, period and link.
constexpr int TIMER_SEND_HID = 1;
constexpr int TIMER_SEND_RS485 = 2;
constexpr int TIMER_SEND_WIFI = 3;
constexpr int TIMER_SEND_NETWORK = 4;
constexpr int TIMER_PERIOD_HID_MS = 60;
constexpr int TIMER_PERIOD_OTHER_MS = 200;

int SendTimerId(int nLinkType);        // 0 for no link
int SendTimerPeriodMs(int nLinkType);

// The clock the link timers, the id search, the upgrade's timers and the search window run on:
// each period is divided by this. Always 1 in the program. The test builds run sessions against
// the simulated processor on a faster clock, keeping every ratio of ticks, waits and resends
// (the simulator's delays are divided alike), so they take seconds instead of minutes.
void SetClockDivisor(int nDivisor);
int ClockDivisor();
int ClockMs(int nMs);   // nMs on that clock, at least 1

struct SendPolicy {
    bool bWritten = false;   // the link writes frames of this kind at all
    int nWaitLimit = 0;      // timed out when the wait ticks exceed this
    int nRetryLimit = 0;     // resend while gRetryCount is below this
    bool bMovesProgress = false;
};

// Transfers (0xD0..0xD2) use the USB limits on every link, so they work over RS485 and TCP too.
SendPolicy PolicyFor(int nLinkType, int nKind);

// The most ticks one frame of kind nKind can hold the head of the queue on the link, from the
// tick that first writes it: every try is written and waits out its ticks, and every resend of
// the budget is used (an answer to the last try comes before the tick that would give it up).
// 0 for a kind the link does not write.
int FrameBudgetTicks(int nLinkType, int nKind);

enum class TickResult {
    Idle,      // nothing queued, or a kind this link does not write
    Written,   // the head frame went out (or was marked written: too long for a USB report),
               // also again at once after a damaged answer
    Waiting,   // the head waits for its reply
    Resend,    // timed out; it is written again on the next tick
    GiveUp,    // timed out with the budget used up: the caller closes the link
};

struct SendHooks {
    // Writes one frame on the link (USB builds its report from it; frames over 64 bytes are
    // never passed on USB).
    std::function<void(const uint8_t* pFrame, int nLen)> write;
    // Moves the progress bar (sequence kinds only).
    std::function<void(int nPos)> setProgress;
};

// Runs one tick for the head of the queue under the engine's lock.
TickResult SendTick(CCommand& command, int nLinkType, int nSeqTotal, const SendHooks& hooks);
