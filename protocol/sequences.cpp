#include "protocol/sequences.h"

#include <cstring>

namespace {
void Queue(CCommand& command, std::unique_ptr<CSendData> pData, int nKind, int nStep) {
    pData->SetKind(nKind);
    pData->SetStep(nStep);
    command.AddSendData(std::move(pData));
}

void SetFourWords(uint16_t* t, uint16_t w0) {
    t[0] = w0;
    t[1] = t[2] = t[3] = 0;
}

bool IsStoredProgram(int n) { return n >= 1 && n <= PROGRAM_COUNT; }
}  // namespace

int QueueConnectSequence(CAudioData& audio, CCommand& command) {
    auto lock = command.Lock();
    command.ClearSendData();
    gBulkReadPending = 0;
    int step = 0;
    auto add = [&](std::unique_ptr<CSendData> p) { Queue(command, std::move(p), KIND_CONNECT_DEVICE, step++); };
    add(audio.MakeSysStatus());
    add(audio.MakeSysDeviceId(OP_READ, audio.GetDeviceId()));
    add(audio.MakeSysIpAddress(OP_READ));
    add(audio.MakeSysProgram(OP_READ, 0));
    add(audio.MakeSysBaudRate(OP_READ));
    add(audio.MakeSysStartup(OP_READ));
    add(audio.MakeSysLockBlock(OP_READ, 0, LOCK_INPUT));
    add(audio.MakeSysLockBlock(OP_READ, 0, LOCK_SYSTEM));
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        add(audio.MakeSysProgramNameRead(n));
    add(audio.MakeChannelRead(0));
    add(audio.MakeChannelRead(1));
    return step;
}

int QueueReadAllPrograms(CAudioData& audio, CCommand& command) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    gBulkReadPending = 1;
    int step = 0;
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        Queue(command, audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n) {
        audio.SetCurrentProgram(static_cast<uint16_t>(n));
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            Queue(command, audio.MakeChannelRead(ch), KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, step++);
    }
    audio.SetCurrentProgram(0);
    return step;
}

int QueueWriteAllPrograms(CAudioData& audio, CCommand& command) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    int step = 0;
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            Queue(command, audio.MakeChannelBankWrite(ch, n), KIND_READ_30PROGRAM_PCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        Queue(command, audio.MakeSysProgramNameWrite(n), KIND_READ_30PROGRAM_PCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        Queue(command, audio.MakeSysLockBlock(OP_WRITE, n, LOCK_INPUT), KIND_READ_30PROGRAM_PCFILE, step++);
    audio.SetCurrentProgram(0);
    return step;
}

int QueueProgramFromPc(CAudioData& audio, CCommand& command) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    Queue(command, audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_INPUT), KIND_LOAD_DEVICEPROGRAM1, 0);
    Queue(command, audio.MakeChannelWrite(0), KIND_LOAD_DEVICEPROGRAM1, 1);
    Queue(command, audio.MakeChannelWrite(1), KIND_LOAD_DEVICEPROGRAM1, 2);
    return PROGRAM_FROM_PC_FRAMES;
}

int QueueProgramRecall(CAudioData& audio, CCommand& command, int n) {
    auto lock = command.Lock();
    if (!gConnected || !IsStoredProgram(n))
        return 0;
    gLoadProgramPending = 1;
    SetFourWords(gSysProgram, 1);   // action 1: recall program n
    Queue(command, audio.MakeSysProgram(OP_WRITE, n), KIND_NORMAL, 0);
    Queue(command, audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_NORMAL, 0);
    SetFourWords(gSysProgram, 2);
    Queue(command, audio.MakeSysProgram(OP_READ, 0), KIND_NORMAL, 0);
    return 3;
}

int QueueRecallFollowUp(CAudioData& audio, CCommand& command, int n) {
    if (n < 0 || n > PROGRAM_COUNT)
        return 0;
    auto lock = command.Lock();
    Queue(command, audio.MakeChannelRead(0), KIND_NORMAL, 0);
    Queue(command, audio.MakeChannelRead(1), KIND_NORMAL, 0);
    Queue(command, audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_NORMAL, 0);
    return 3;
}

int QueueStoreProgram(CAudioData& audio, CCommand& command, int n) {
    if (!IsStoredProgram(n))
        return 0;
    auto lock = command.Lock();
    Queue(command, audio.MakeSysProgramNameWrite(n), KIND_NORMAL, 0);
    SetFourWords(gSysProgram, 0);   // action 0: store the working program into n
    Queue(command, audio.MakeSysProgram(OP_WRITE, n), KIND_NORMAL, 0);
    uint8_t block[LOCK_BLOCK_SIZE];
    gLockRecords[0].GetBlock(LOCK_INPUT, block);
    gLockRecords[n].SetBlock(LOCK_INPUT, block);
    Queue(command, audio.MakeSysLockBlock(OP_WRITE, n, LOCK_INPUT), KIND_NORMAL, 0);
    return 3;
}

int QueueDeleteProgram(CAudioData& audio, CCommand& command, int n) {
    if (!IsStoredProgram(n))
        return 0;
    Queue(command, audio.MakeSysProgramDelete(n), KIND_NORMAL, 0);
    return 1;
}

int QueueDeviceIdSearch(CAudioData& audio, CCommand& command) {
    auto lock = command.Lock();
    gDeviceIdList.clear();
    gLinkType = LINK_RS485;
    for (int id = 1; id <= DEVICE_ID_MAX; ++id)
        Queue(command, audio.MakeSysSearchDeviceId(static_cast<uint8_t>(id)), KIND_NORMAL, id);
    return DEVICE_ID_MAX;
}
