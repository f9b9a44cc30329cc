#pragma once
// Composing and checking frames: 18 header bytes, the payload, an XOR check and the end byte.

#include <cstdint>

#include "protocol/protocoldefs.h"

struct FrameHeader {
    uint8_t byOp = 0;
    int nLinkType = LINK_NONE;   // turned into the wire value by EffectiveLinkType
    uint8_t byDeviceId = 1;
    uint16_t wIndex = 0;
    uint8_t byGroup = 0;
    uint8_t byCode = 0;
    uint8_t bySub = 0;
    uint16_t wLength = 0;        // the Length field; equals L except for the upgrade head and end
};

// 2, 3 and 4 travel as they are; anything else (no link chosen yet, USB) is sent as 1.
uint8_t EffectiveLinkType(int nLinkType);

// XOR over bytes 3 .. 17+L of a frame whose payload length is nPayload.
uint8_t FrameChecksum(const uint8_t* pFrame, int nPayload);

// Writes header, payload, Check and End into pOut (room for nPayload + 20 bytes).
// Returns the frame length, or 0 when nPayload is outside 0..400.
int ComposeFrame(uint8_t* pOut, const FrameHeader& header, const uint8_t* pPayload, int nPayload);

inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void WriteLe16(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>(w >> 8);
}

enum class FrameStatus {
    NeedMore,    // fewer than 18 bytes, or the announced frame is not complete yet
    BadStart,    // first four bytes are not 5A 5A 5A CC
    TooLong,     // announced payload above 400 bytes
    BadEnd,      // End byte is not CC
    BadCheck,    // Check does not match
    Ok,
};

// Checks the frame at the start of pBuf (n bytes buffered). On Ok, *pnFrameLen is L + 20.
FrameStatus ValidateFrame(const uint8_t* pBuf, int n, int* pnFrameLen);
