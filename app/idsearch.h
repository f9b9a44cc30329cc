#pragma once
// The RS485 device-id search's pacing, shared by the connect dialog and the command line: every
// tick writes the next probe, or counts the ticks its answer is awaited and drops it.

#include "protocol/command.h"

constexpr int SEARCH_ID_PERIOD_MS = 50;
constexpr int SEARCH_ID_WAIT_TICKS = 3;

// Ticks an unanswered probe is awaited at nBaud: long enough for the probe and a 28-byte answer
// to cross the line plus the device's own 150 ms, never fewer than SEARCH_ID_WAIT_TICKS (9600
// baud and faster keep 200 ms; 1200 baud needs 550 ms, or no device could ever be found).
int IdSearchWaitTicks(int nBaud);

// One tick of a search queued by QueueDeviceIdSearch on an open port. *pStep is the id last
// written (0 before the first); true once the search is complete (the answer to id 250 came,
// or its wait ran out). The ids found are in gDeviceIdList. When a probe's wait runs out the
// next probe goes out on the same tick, so an unanswered id costs nWaitTicks + 1 ticks.
bool IdSearchTick(CCommand& command, int* pStep, int nWaitTicks = SEARCH_ID_WAIT_TICKS);
