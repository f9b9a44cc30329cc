#include "cli/ctldeadline.h"

#include <set>

#include "app/sendroutine.h"
#include "links/clientsocket.h"
#include "protocol/protocoldefs.h"

namespace {
struct FrameRun {
    int nKind = KIND_NORMAL;
    int nCount = 0;
};

// What the command queues once connected (show and save only read what the connect brought).
FrameRun CommandFrames(const CtlOptions& o) {
    switch (o.eCommand) {
    case ECtlCommand::Set: {
        // One channel write per channel changed.
        std::set<int> channels;
        for (const CtlSetting& s : o.settings)
            channels.insert(s.nChannel);
        return {KIND_NORMAL, static_cast<int>(channels.size())};
    }
    case ECtlCommand::Recall: return {KIND_NORMAL, RECALL_FRAMES};
    case ECtlCommand::Backup: return {KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, READ_ALL_PROGRAMS_FRAMES};
    case ECtlCommand::Restore: return {KIND_READ_30PROGRAM_PCFILE, WRITE_ALL_PROGRAMS_FRAMES};
    case ECtlCommand::Load: return {KIND_LOAD_DEVICEPROGRAM1, PROGRAM_FROM_PC_FRAMES};
    default: return {};
    }
}
}   // namespace

int CtlDeadlineMs(const CtlOptions& options) {
    switch (options.eCommand) {
    case ECtlCommand::None:
    case ECtlCommand::Search:
    case ECtlCommand::Ids:
    case ECtlCommand::Upgrade: return 0;
    default: break;
    }
    const int link = options.target.nLinkType;
    const FrameRun command = CommandFrames(options);
    // The first tick after the link opens, and the one on which the end is seen.
    int ticks = 2 + CONNECT_SEQUENCE_FRAMES * FrameBudgetTicks(link, KIND_CONNECT_DEVICE);
    if (command.nCount > 0) {
        // An idle tick between the connect and the command may queue a meter poll (written on
        // the next tick) that the command then waits behind.
        ticks += 1 + FrameBudgetTicks(link, KIND_NORMAL);
        ticks += command.nCount * FrameBudgetTicks(link, command.nKind);
    }
    int ms = ticks * SendTimerPeriodMs(link);
    if (link == LINK_NETWORK || link == LINK_WIFI)
        ms += TCP_CONNECT_TIMEOUT_MS;
    // A tick a busy machine delivers late is not made up; a tenth more, and 2 s to start and close.
    ms += ms / 10 + 2000;
    return ms;
}
