#pragma once
// The multi-frame request sequences. Each appends exactly its frames, kinds and progress
// steps under the engine's lock, so no send tick sees half a sequence. The windows only call
// these. Each returns the number of frames queued (0 when refused).

#include "protocol/audiodata.h"
#include "protocol/command.h"

// Empties the queue, then the 40 reads of the connect sequence (kind ConnectDevice,
// steps 0..39). A new connection never inherits a stuck bulk read.
int QueueConnectSequence(CAudioData& audio, CCommand& command);

// Programs 1..30 from the device for a PC file: 30 input-lock reads, then channel 0/1 reads of
// every program with Index = program; gBulkReadPending is set first and the current program
// is back to 0 afterwards. Refused while not connected.
int QueueReadAllPrograms(CAudioData& audio, CCommand& command);

// Programs 1..30 from gProgramBank, gProgramNames and gLockRecords to the device.
// Refused while not connected.
int QueueWriteAllPrograms(CAudioData& audio, CCommand& command);

// One program loaded from a PC file: input-lock block of entry 0, then both channels.
// Refused while not connected.
int QueueProgramFromPc(CAudioData& audio, CCommand& command);

// Recall of program n (1..30) into the working program: the recall write, the program's
// input-lock read with gLoadProgramPending set, and the read-back of the program in use.
// Refused while not connected or for n outside 1..30.
int QueueProgramRecall(CAudioData& audio, CCommand& command, int n);

// What the main window queues once a recall was announced: both channel reads and the
// input-lock read of program n (0 = the working program).
int QueueRecallFollowUp(CAudioData& audio, CCommand& command, int n);

// Stores the working program under n (1..30): name write, store action, input-lock block of
// entry 0 copied to entry n and written.
int QueueStoreProgram(CAudioData& audio, CCommand& command, int n);

// Deletes program n (1..30).
int QueueDeleteProgram(CAudioData& audio, CCommand& command, int n);

// Probes ids 1..250 on the RS485 bus (step = id) after emptying gDeviceIdList.
int QueueDeviceIdSearch(CAudioData& audio, CCommand& command);
