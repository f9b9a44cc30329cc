#pragma once
// The firmware upgrade's queue of frames: START, then per 2048-byte block a head frame, the raw
// 64-byte data reports and an end frame, then END. Built in advance, on a worker thread.

#include <cstddef>
#include <cstdint>

class CAudioData;
class CCommand;

constexpr int UPDATE_BLOCK_SIZE = 2048;
constexpr int UPDATE_CHUNK_SIZE = 64;
constexpr int UPDATE_CHUNKS_PER_BLOCK = UPDATE_BLOCK_SIZE / UPDATE_CHUNK_SIZE;
constexpr size_t UPDATE_IMAGE_MAX = 0xA00000;   // 10 MiB: larger files are refused

// Reply waits of the loader commands, in ticks of the upgrade's send timer, and the resend
// budget of a whole upgrade.
constexpr int UPDATE_WAIT_START = 10;
constexpr int UPDATE_WAIT_DATA = 60;
constexpr int UPDATE_RETRY_MAX = 5;

extern size_t gImageSize;   // bytes of the chosen file
extern int gBlockCount;     // blocks of the queued upgrade

// Appends the whole upgrade for the nSize bytes at pImage under the engine's lock, every frame
// to be sent: START (step 0); per block k = 1..B: DATAHEAD(len), the data reports, DATAEND(len),
// all with step k; END with step B + 1. Returns B + 1. Reads only pImage[0..nSize); an image
// over UPDATE_IMAGE_MAX, or a null image with a size, queues nothing and returns 0.
int BuildUpdateQueue(CCommand& command, CAudioData& audio, const uint8_t* pImage, size_t nSize);
