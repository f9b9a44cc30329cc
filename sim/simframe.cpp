#include "sim/simframe.h"

#include "protocol/frame.h"

bool SimIsUpgradeGroup(uint8_t byGroup) {
    return byGroup >= GROUP_UPDATE_START && byGroup <= GROUP_UPDATE_END;
}

int SimFrameSize(const uint8_t* p) {
    if (p[FRAME_OFS_OP] == OP_WRITE && SimIsUpgradeGroup(p[FRAME_OFS_GROUP]))
        return FRAME_OVERHEAD;
    const int nPayload = ReadLe16(p + FRAME_OFS_LENGTH);
    if (nPayload > FRAME_MAX_PAYLOAD)
        return 0;
    return nPayload + FRAME_OVERHEAD;
}

bool SimHasStartMark(const uint8_t* p, size_t n) {
    return n >= 4 && p[0] == FRAME_START_0 && p[1] == FRAME_START_0 && p[2] == FRAME_START_0 &&
           p[3] == FRAME_START_3;
}

bool SimFrameIntact(const uint8_t* p, int nSize) {
    if (nSize < FRAME_OVERHEAD)
        return false;
    if (p[nSize - 1] != FRAME_END)
        return false;
    return FrameChecksum(p, nSize - FRAME_OVERHEAD) == p[nSize - 2];
}
