#include "protocol/frame.h"

#include <cstring>

const int gBaudRates[BAUD_RATE_COUNT] = {1200, 2400, 4800, 9600, 14400, 19200,
                                         38400, 56000, 57600, 115200, 194000};

uint8_t EffectiveLinkType(int nLinkType) {
    switch (nLinkType) {
    case LINK_RS485:
    case LINK_WIFI:
    case LINK_NETWORK:
        return static_cast<uint8_t>(nLinkType);
    default:
        return LINK_USB_HID;
    }
}

uint8_t FrameChecksum(const uint8_t* pFrame, int nPayload) {
    // XOR bytes 0 .. 17+L eight at a time (the parser runs this on every reply), then take
    // the three bytes before the checked range back out.
    const uint8_t* p = pFrame;
    size_t n = static_cast<size_t>(FRAME_HEADER_SIZE + nPayload);
    uint64_t acc = 0;
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        acc ^= w;
    }
    if (n >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        acc ^= w;
        n -= 4;
        p += 4;
    }
    acc ^= acc >> 32;
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    auto x = static_cast<uint8_t>(acc ^ pFrame[0] ^ pFrame[1] ^ pFrame[2]);
    while (n--)
        x = static_cast<uint8_t>(x ^ *p++);
    return x;
}

int ComposeFrame(uint8_t* pOut, const FrameHeader& h, const uint8_t* pPayload, int nPayload) {
    if (nPayload < 0 || nPayload > FRAME_MAX_PAYLOAD)
        return 0;
    pOut[0] = pOut[1] = pOut[2] = FRAME_START_0;
    pOut[3] = FRAME_START_3;
    pOut[FRAME_OFS_OP] = h.byOp;
    pOut[FRAME_OFS_LINK] = EffectiveLinkType(h.nLinkType);
    pOut[6] = pOut[7] = pOut[8] = 0;
    pOut[FRAME_OFS_DEVICE] = h.byDeviceId;
    WriteLe16(pOut + FRAME_OFS_INDEX, h.wIndex);
    pOut[FRAME_OFS_GROUP] = h.byGroup;
    pOut[FRAME_OFS_CODE] = h.byCode;
    pOut[FRAME_OFS_SUB] = h.bySub;
    pOut[15] = 0;
    WriteLe16(pOut + FRAME_OFS_LENGTH, h.wLength);
    if (nPayload > 0)
        std::memcpy(pOut + FRAME_OFS_PAYLOAD, pPayload, static_cast<size_t>(nPayload));
    const int n = nPayload + FRAME_OVERHEAD;
    pOut[n - 2] = FrameChecksum(pOut, nPayload);
    pOut[n - 1] = FRAME_END;
    return n;
}

FrameStatus ValidateFrame(const uint8_t* p, int n, int* pnFrameLen) {
    if (n < FRAME_HEADER_SIZE)
        return FrameStatus::NeedMore;
    if (p[0] != FRAME_START_0 || p[1] != FRAME_START_0 || p[2] != FRAME_START_0 || p[3] != FRAME_START_3)
        return FrameStatus::BadStart;
    const int nPayload = ReadLe16(p + FRAME_OFS_LENGTH);
    if (nPayload > FRAME_MAX_PAYLOAD)
        return FrameStatus::TooLong;
    const int nFrame = nPayload + FRAME_OVERHEAD;
    if (n < nFrame)
        return FrameStatus::NeedMore;
    if (p[nFrame - 1] != FRAME_END)
        return FrameStatus::BadEnd;
    if (FrameChecksum(p, nPayload) != p[nFrame - 2])
        return FrameStatus::BadCheck;
    if (pnFrameLen)
        *pnFrameLen = nFrame;
    return FrameStatus::Ok;
}
