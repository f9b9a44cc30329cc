#pragma once
// The RS485 device-id search's pacing, shared by the connect dialog and the command line: every
// tick writes the next probe, or counts the ticks its answer is awaited and drops it.

#include "protocol/command.h"

constexpr int SEARCH_ID_PERIOD_MS = 50;
constexpr int SEARCH_ID_WAIT_TICKS = 3;

// One tick of a search queued by QueueDeviceIdSearch on an open port. *pStep is the id last
// written (0 before the first); true once the search is complete (the answer to id 250 came,
// or its wait ran out). The ids found are in gDeviceIdList.
bool IdSearchTick(CCommand& command, int* pStep);
