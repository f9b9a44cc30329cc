#pragma once
// Process-wide tables that mirror the processor. Shared by the reply parser, the main window
// and the dialogs; every access from more than one thread goes under the CCommand lock.
// Entry 0 of every per-program table is the working program, entries 1..30 the stored programs.

#include <cstdint>
#include <vector>

#include "protocol/lockrecord.h"
#include "protocol/protocoldefs.h"

struct ChannelParamRecord {
    uint16_t wAfc = 0;
    uint16_t wAeq = 0;
    uint16_t wAnr = 0;
    uint16_t wMeter[4] = {0, 0, 0, 0};

    bool operator==(const ChannelParamRecord&) const = default;
};

extern ChannelParamRecord gChannelParams[CHANNEL_COUNT];
extern ChannelParamRecord gProgramBank[PROGRAM_TABLE_SIZE][CHANNEL_COUNT];
extern uint8_t gProgramNames[PROGRAM_TABLE_SIZE][PROGRAM_NAME_SIZE];
extern LockRecord gLockRecords[PROGRAM_TABLE_SIZE];
extern uint16_t gSysStatus[4];
extern uint16_t gSysDeviceId[4];
extern uint16_t gSysIpAddress[4];
// Set once the processor has answered with its IP address: until then gSysIpAddress is only the
// program's start value, and the header and the system dialog show DEVICE_IP_BEFORE_READ instead.
extern int gSysIpAddressRead;
inline constexpr char DEVICE_IP_BEFORE_READ[] = "192.168.1.1";
extern uint16_t gSysProgram[4];
extern uint16_t gSysBaudRate[4];
extern uint16_t gSysStartup[4];
extern std::vector<int> gDeviceIdList;

extern int gConnected;            // the connect sequence has delivered the channel parameters
extern int gLoadProgramPending;   // a recall is running: the next input-lock reply also goes to entry 0
extern int gBulkReadPending;      // channel-read replies go to gProgramBank (saving all programs)
extern int gLinkType;             // LINK_NONE until a link is chosen
extern int gComBaudIndex;         // RS485 baud of the PC's port, index into gBaudRates (9600 at start)

// Resends in a row of the main connection's requests. The send routine counts a resend and gives
// up when the kind's limit is reached; an answer to one of the main connection's frames gives the
// budget back (the parser sets it to 0), so a long session on a lossy link only ends when the
// device stays silent. The firmware upgrade counts here too but never gets anything back: its
// replies arrive on the upgrade receive path, which leaves the counter alone. Guarded by the
// CCommand lock like the tables above.
extern uint8_t gRetryCount;

// Puts every table, flag and counter back to its start-up value (zeros, empty lists, no link).
void ResetProcessTables();
