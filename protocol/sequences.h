#pragma once
// The multi-frame request sequences. Each appends exactly its frames, kinds and progress
// steps under the engine's lock, so no send tick sees half a sequence. The windows only call
// these. Each returns the number of frames queued (0 when refused). Every sequence is one
// operation of the engine: its frames carry a fresh operation id, handed out through pOperation,
// by which the caller learns whether the device answered all of them (CCommand::EOutcome).

#include <cstdint>

#include "protocol/audiodata.h"
#include "protocol/command.h"

// Empties the queue, then the 40 reads of the connect sequence (kind ConnectDevice,
// steps 0..39). A new connection never inherits a stuck bulk read.
int QueueConnectSequence(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// The reads a monitoring probe needs, as a connect sequence of its own (same kind, same ending
// on the channel-1 read): device id, working program, both lock parts, the meters, both
// channels. Empties the queue first. The program's name is read once its number is known.
int QueueProbeSequence(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// Programs 1..30 from the device for a PC file: 30 input-lock reads, then channel 0/1 reads of
// every program with Index = program; gBulkReadPending is set first and the current program
// is back to 0 afterwards. Refused while not connected.
int QueueReadAllPrograms(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// Programs 1..30 from gProgramBank, gProgramNames and gLockRecords to the device.
// Refused while not connected.
int QueueWriteAllPrograms(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// One program loaded from a PC file: input-lock block of entry 0, then both channels.
// Refused while not connected.
int QueueProgramFromPc(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// Recall of program n (1..30) into the working program, as one operation: the recall write, the
// program's input-lock read (whose answer becomes the working program's input lock), the read-back
// of the program in use, then the follow-up: both channel reads and the input-lock read of program
// nLockProgram (0 = the working program, as the program buttons do; n from the program dialog).
// Queued together so nothing queued meanwhile can come between the recall and its read-back.
// Refused while not connected or for n outside 1..30.
int QueueProgramRecall(CAudioData& audio, CCommand& command, int n, int nLockProgram = 0,
                       uint64_t* pOperation = nullptr);


// The channel levels changed but not yet sent, as one operation: one write for each channel with a
// change (it carries all three blocks), its changes then taken as sent. 0 frames when none.
int QueueChannelEdits(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// Stores the working program under n (1..30): the channel writes of levels changed but not yet
// sent, name write, store action, input-lock block of entry 0 copied to entry n and written.
// Returns the number of frames queued.
int QueueStoreProgram(CAudioData& audio, CCommand& command, int n, uint64_t* pOperation = nullptr);

// Deletes program n (1..30).
int QueueDeleteProgram(CAudioData& audio, CCommand& command, int n, uint64_t* pOperation = nullptr);

// Probes ids 1..250 on the RS485 bus (step = id) after emptying gDeviceIdList.
int QueueDeviceIdSearch(CAudioData& audio, CCommand& command, uint64_t* pOperation = nullptr);

// One request as an operation of its own (a setting, a lock block, a device-id change): kind
// Normal, step 0. Returns its operation id, 0 when pFrame is null.
uint64_t QueueSingleRequest(CCommand& command, std::unique_ptr<CSendData> pFrame);
