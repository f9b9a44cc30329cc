#include "protocol/sequences.h"

#include <cstring>

namespace {
// Frames queued by one sequence, all under one operation id.
class COperationQueue {
public:
    COperationQueue(CCommand& command, uint64_t* pOperation)
        : m_Command(command), m_nOperation(command.NewOperation()) {
        if (pOperation)
            *pOperation = m_nOperation;
    }
    void Add(std::unique_ptr<CSendData> pData, int nKind, int nStep, int nRole = SEND_ROLE_NONE) {
        pData->SetKind(nKind);
        pData->SetStep(nStep);
        pData->SetRole(nRole);
        pData->SetOperation(m_nOperation);
        m_Command.AddSendData(std::move(pData));
    }

private:
    CCommand& m_Command;
    uint64_t m_nOperation;
};

void SetFourWords(uint16_t* t, uint16_t w0) {
    t[0] = w0;
    t[1] = t[2] = t[3] = 0;
}

bool IsStoredProgram(int n) { return n >= 1 && n <= PROGRAM_COUNT; }

// A sequence of reads that starts afresh (the connect sequence and the probe): the queue emptied,
// a bulk read's or a recall's routing dropped, every frame a connect step of one operation.
// fill gets add(frame); returns the number of frames queued.
template <typename Fill>
int QueueFreshReads(CCommand& command, uint64_t* pOperation, Fill fill) {
    auto lock = command.Lock();
    command.ClearSendData();
    gBulkReadPending = 0;
    gLoadProgramPending = 0;
    COperationQueue queue(command, pOperation);
    int step = 0;
    fill([&](std::unique_ptr<CSendData> p) { queue.Add(std::move(p), KIND_CONNECT_DEVICE, step++); });
    return step;
}
}   // namespace

int QueueConnectSequence(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    return QueueFreshReads(command, pOperation, [&](const auto& add) {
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
    });
}

int QueueProbeSequence(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    return QueueFreshReads(command, pOperation, [&](const auto& add) {
        add(audio.MakeSysDeviceId(OP_READ, audio.GetDeviceId()));
        add(audio.MakeSysProgram(OP_READ, 0));
        add(audio.MakeSysLockBlock(OP_READ, 0, LOCK_INPUT));
        add(audio.MakeSysLockBlock(OP_READ, 0, LOCK_SYSTEM));
        add(audio.MakeSysRealtime());
        add(audio.MakeChannelRead(0));
        add(audio.MakeChannelRead(1));
    });
}

int QueueReadAllPrograms(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    // Only a sign that the transfer runs: its replies are routed by the kind of their requests.
    gBulkReadPending = 1;
    COperationQueue queue(command, pOperation);
    int step = 0;
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        queue.Add(audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n) {
        audio.SetCurrentProgram(static_cast<uint16_t>(n));
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            queue.Add(audio.MakeChannelRead(ch), KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, step++);
    }
    audio.SetCurrentProgram(0);
    return step;
}

int QueueWriteAllPrograms(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    COperationQueue queue(command, pOperation);
    int step = 0;
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            queue.Add(audio.MakeChannelBankWrite(ch, n), KIND_READ_30PROGRAM_PCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        queue.Add(audio.MakeSysProgramNameWrite(n), KIND_READ_30PROGRAM_PCFILE, step++);
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        queue.Add(audio.MakeSysLockBlock(OP_WRITE, n, LOCK_INPUT), KIND_READ_30PROGRAM_PCFILE, step++);
    audio.SetCurrentProgram(0);
    return step;
}

int QueueProgramFromPc(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    auto lock = command.Lock();
    if (!gConnected)
        return 0;
    COperationQueue queue(command, pOperation);
    queue.Add(audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_INPUT), KIND_LOAD_DEVICEPROGRAM1, 0);
    queue.Add(audio.MakeChannelWrite(0), KIND_LOAD_DEVICEPROGRAM1, 1);
    queue.Add(audio.MakeChannelWrite(1), KIND_LOAD_DEVICEPROGRAM1, 2);
    return PROGRAM_FROM_PC_FRAMES;
}

namespace {
void AddRecallFollowUp(CAudioData& audio, COperationQueue& queue, int n) {
    queue.Add(audio.MakeChannelRead(0), KIND_NORMAL, 0);
    queue.Add(audio.MakeChannelRead(1), KIND_NORMAL, 0);
    queue.Add(audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_NORMAL, 0);
}
}   // namespace

int QueueProgramRecall(CAudioData& audio, CCommand& command, int n, int nLockProgram, uint64_t* pOperation) {
    auto lock = command.Lock();
    if (!gConnected || !IsStoredProgram(n) || nLockProgram < 0 || nLockProgram > PROGRAM_COUNT)
        return 0;
    gLoadProgramPending = 1;
    // Changes not sent yet were made to the program being replaced; what is changed from now on
    // is kept over the recalled levels when they arrive.
    audio.DiscardEdits();
    COperationQueue queue(command, pOperation);
    SetFourWords(gSysProgram, 1);   // action 1: recall program n
    queue.Add(audio.MakeSysProgram(OP_WRITE, n), KIND_NORMAL, 0);
    queue.Add(audio.MakeSysLockBlock(OP_READ, n, LOCK_INPUT), KIND_NORMAL, 0, SEND_ROLE_RECALL_LOCK);
    SetFourWords(gSysProgram, 2);
    queue.Add(audio.MakeSysProgram(OP_READ, 0), KIND_NORMAL, 0);
    AddRecallFollowUp(audio, queue, nLockProgram);
    return RECALL_FRAMES;
}

namespace {
int AddChannelEdits(CAudioData& audio, COperationQueue& queue) {
    int nFrames = 0;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        CAudioInData& c = audio.GetChannel(ch);
        if (!c.IsAfcDirty() && !c.IsAeqDirty() && !c.IsAnrDirty())
            continue;
        while (c.TakeDirty()) {
        }
        queue.Add(audio.MakeChannelWrite(ch), KIND_NORMAL, 0);
        ++nFrames;
    }
    return nFrames;
}
}  // namespace

int QueueChannelEdits(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    auto lock = command.Lock();
    COperationQueue queue(command, pOperation);
    return AddChannelEdits(audio, queue);
}

int QueueStoreProgram(CAudioData& audio, CCommand& command, int n, uint64_t* pOperation) {
    if (!IsStoredProgram(n))
        return 0;
    auto lock = command.Lock();
    COperationQueue queue(command, pOperation);
    // Levels changed but not sent yet go first: the program stored is the one the window shows.
    const int nFrames = 4 + AddChannelEdits(audio, queue);
    queue.Add(audio.MakeSysProgramNameWrite(n), KIND_NORMAL, 0);
    SetFourWords(gSysProgram, 0);   // action 0: store the working program into n
    queue.Add(audio.MakeSysProgram(OP_WRITE, n), KIND_NORMAL, 0);
    uint8_t block[LOCK_BLOCK_SIZE];
    gLockRecords[0].GetBlock(LOCK_INPUT, block);
    gLockRecords[n].SetBlock(LOCK_INPUT, block);
    queue.Add(audio.MakeSysLockBlock(OP_WRITE, n, LOCK_INPUT), KIND_NORMAL, 0);
    // The device runs program n from now on: read back which program it has in use.
    SetFourWords(gSysProgram, 2);
    queue.Add(audio.MakeSysProgram(OP_READ, 0), KIND_NORMAL, 0);
    return nFrames;
}

int QueueDeleteProgram(CAudioData& audio, CCommand& command, int n, uint64_t* pOperation) {
    if (!IsStoredProgram(n))
        return 0;
    auto lock = command.Lock();
    COperationQueue queue(command, pOperation);
    queue.Add(audio.MakeSysProgramDelete(n), KIND_NORMAL, 0);
    return 1;
}

int QueueDeviceIdSearch(CAudioData& audio, CCommand& command, uint64_t* pOperation) {
    auto lock = command.Lock();
    gDeviceIdList.clear();
    gLinkType = LINK_RS485;
    COperationQueue queue(command, pOperation);
    for (int id = 1; id <= DEVICE_ID_MAX; ++id)
        queue.Add(audio.MakeSysSearchDeviceId(static_cast<uint8_t>(id)), KIND_NORMAL, id);
    return DEVICE_ID_MAX;
}

uint64_t QueueSingleRequest(CCommand& command, std::unique_ptr<CSendData> pFrame) {
    if (!pFrame)
        return 0;
    auto lock = command.Lock();
    uint64_t nOperation = 0;
    COperationQueue queue(command, &nOperation);
    queue.Add(std::move(pFrame), KIND_NORMAL, 0);
    return nOperation;
}
