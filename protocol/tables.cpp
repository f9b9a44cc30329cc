#include "protocol/tables.h"

#include <cstring>

ChannelParamRecord gChannelParams[CHANNEL_COUNT];
ChannelParamRecord gProgramBank[PROGRAM_TABLE_SIZE][CHANNEL_COUNT];
uint8_t gProgramNames[PROGRAM_TABLE_SIZE][PROGRAM_NAME_SIZE];
LockRecord gLockRecords[PROGRAM_TABLE_SIZE];
uint16_t gSysStatus[4];
uint16_t gSysDeviceId[4];
uint16_t gSysIpAddress[4];
int gSysIpAddressRead = 0;
uint16_t gSysProgram[4];
uint16_t gSysBaudRate[4];
uint16_t gSysStartup[4];
std::vector<int> gDeviceIdList;

int gConnected = 0;
int gLoadProgramPending = 0;
int gBulkReadPending = 0;
int gLinkType = LINK_NONE;
int gComBaudIndex = DEFAULT_BAUD_INDEX;
uint8_t gRetryCount = 0;

void ResetProcessTables() {
    for (auto& r : gChannelParams)
        r = ChannelParamRecord{};
    for (auto& entry : gProgramBank)
        for (auto& r : entry)
            r = ChannelParamRecord{};
    std::memset(gProgramNames, 0, sizeof gProgramNames);
    for (auto& r : gLockRecords)
        r = LockRecord{};
    for (uint16_t* t : {gSysStatus, gSysDeviceId, gSysIpAddress, gSysProgram, gSysBaudRate, gSysStartup})
        std::memset(t, 0, 4 * sizeof(uint16_t));
    gDeviceIdList.clear();
    gSysIpAddressRead = 0;
    gConnected = 0;
    gLoadProgramPending = 0;
    gBulkReadPending = 0;
    gLinkType = LINK_NONE;
    gComBaudIndex = DEFAULT_BAUD_INDEX;
    gRetryCount = 0;
}
