#pragma once
// Frames built from fuzz input. Random bytes almost never carry a start mark, a matching Length
// and a correct check at once, so without help the fuzzers never get past frame checking into
// the code that acts on a frame.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frame.h"

// Piece byte 0 says what to make of the rest: 0 the bytes as they are; 1 and 2 a frame with op
// byOp1 or byOp2, 3 a frame with the op given. A frame's fields come from the rest in this order:
// op (read but replaced for 1 and 2), device, index (2 bytes), group, code, sub, link type, then
// the payload. An upgrade write's Length is a block length, not its payload: the first two
// payload bytes give it and the frame carries no payload.
inline void ShapePiece(std::vector<uint8_t>& piece, uint8_t byOp1, uint8_t byOp2) {
    if (piece.empty())
        return;
    const int nKind = piece[0] & 3;
    std::vector<uint8_t> rest(piece.begin() + 1, piece.end());
    if (nKind == 0) {
        piece = std::move(rest);
        return;
    }
    constexpr size_t kFields = 8;
    rest.resize(std::max(rest.size(), kFields));
    FrameHeader h;
    h.byOp = nKind == 1 ? byOp1 : nKind == 2 ? byOp2 : rest[0];
    h.byDeviceId = rest[1];
    h.wIndex = ReadLe16(&rest[2]);
    h.byGroup = rest[4];
    h.byCode = rest[5];
    h.bySub = rest[6];
    h.nLinkType = rest[7];
    std::vector<uint8_t> payload(rest.begin() + kFields, rest.end());
    if (h.byOp == OP_WRITE && h.byGroup >= GROUP_UPDATE_START && h.byGroup <= GROUP_UPDATE_END) {
        payload.resize(std::max<size_t>(payload.size(), 2));
        h.wLength = ReadLe16(payload.data());
        payload.clear();
    } else {
        payload.resize(std::min<size_t>(payload.size(), FRAME_MAX_PAYLOAD));
        h.wLength = static_cast<uint16_t>(payload.size());
    }
    piece.assign(payload.size() + FRAME_OVERHEAD, 0);
    ComposeFrame(piece.data(), h, payload.data(), static_cast<int>(payload.size()));
}
