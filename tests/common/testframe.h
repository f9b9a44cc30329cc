#pragma once
// One frame builder for every test that needs a frame the request builders cannot make: a
// processor's reply, a request with a bad id or an odd payload. Composed by the engine's own
// ComposeFrame, so the bytes are what the wire carries.

#include <cstdint>
#include <vector>

#include "protocol/frame.h"
#include "protocol/protocoldefs.h"

struct TestFrameFields {
    uint8_t byOp = 0;
    uint8_t byGroup = 0;
    uint8_t byCode = 0;
    uint16_t wIndex = 0;
    uint8_t bySub = 0;
    uint8_t byDeviceId = 1;
    int nLinkType = LINK_NETWORK;
};

inline std::vector<uint8_t> TestFrame(const TestFrameFields& f, const std::vector<uint8_t>& payload = {}) {
    FrameHeader h;
    h.byOp = f.byOp;
    h.nLinkType = f.nLinkType;
    h.byDeviceId = f.byDeviceId;
    h.wIndex = f.wIndex;
    h.byGroup = f.byGroup;
    h.byCode = f.byCode;
    h.bySub = f.bySub;
    h.wLength = static_cast<uint16_t>(payload.size());
    std::vector<uint8_t> out(payload.size() + FRAME_OVERHEAD);
    ComposeFrame(out.data(), h, payload.data(), static_cast<int>(payload.size()));
    return out;
}

// The reply the processor gives to a request (a whole frame): an acknowledgement (byAck) for a
// write, a data reply carrying the request's group, code, index, sub and device id for a read.
inline std::vector<uint8_t> ReplyTo(const uint8_t* pRequest, const std::vector<uint8_t>& payload = {},
                                    uint8_t byAck = OP_ACK_51) {
    const bool bWrite = pRequest[FRAME_OFS_OP] == OP_WRITE;
    return TestFrame({bWrite ? byAck : OP_REPLY_DATA, pRequest[FRAME_OFS_GROUP], pRequest[FRAME_OFS_CODE],
                      ReadLe16(pRequest + FRAME_OFS_INDEX), pRequest[FRAME_OFS_SUB], pRequest[FRAME_OFS_DEVICE]},
                     bWrite ? std::vector<uint8_t>{} : payload);
}
