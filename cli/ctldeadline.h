#pragma once
// How long qm3ctl waits for a command on a connected link before it gives up by itself.

#include "cli/ctloptions.h"

// The longest the command of options can take on its link when every frame it sends needs its
// whole budget of waits and resends (see FrameBudgetTicks): the TCP connect time-out, the connect
// sequence, a meter poll the idle tick may have queued in front of the command, the command's own
// frames and the tick that notices the end, plus a margin for late ticks. 0 for the commands that
// bound themselves (search, ids, upgrade).
int CtlDeadlineMs(const CtlOptions& options);
