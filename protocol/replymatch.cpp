#include "protocol/replymatch.h"

#include "protocol/frame.h"

namespace {
bool IsAck(uint8_t op) { return op == OP_ACK_51 || op == OP_ACK_52 || op == OP_ACK_54; }

bool SameIndex(const uint8_t* a, const uint8_t* b) {
    return ReadLe16(a + FRAME_OFS_INDEX) == ReadLe16(b + FRAME_OFS_INDEX);
}
}   // namespace

bool ReplyAnswers(const uint8_t* q, int nRequestLen, const uint8_t* r, int nReplyLen) {
    if (!q || !r || nRequestLen < FRAME_OVERHEAD || nReplyLen < FRAME_OVERHEAD)
        return false;
    const uint8_t opQ = q[FRAME_OFS_OP];
    const uint8_t opR = r[FRAME_OFS_OP];
    const uint8_t group = q[FRAME_OFS_GROUP];
    const uint8_t code = q[FRAME_OFS_CODE];

    if (opQ == OP_WRITE) {
        if (!IsAck(opR))
            return false;
        if (r[FRAME_OFS_GROUP] == 0)
            return true;
        return r[FRAME_OFS_GROUP] == group && r[FRAME_OFS_CODE] == code && SameIndex(q, r) &&
               r[FRAME_OFS_SUB] == q[FRAME_OFS_SUB];
    }
    if (opQ != OP_READ || opR != OP_REPLY_DATA)
        return false;
    if (r[FRAME_OFS_GROUP] != group || r[FRAME_OFS_CODE] != code)
        return false;
    if (group == GROUP_CH_READ)
        return SameIndex(q, r);
    if (group != GROUP_SYSTEM)
        return true;
    switch (code) {
    case CODE_SYS_PROGRAM_NAME: return SameIndex(q, r);
    case CODE_SYS_LOCK_BLOCK: return SameIndex(q, r) && r[FRAME_OFS_SUB] == q[FRAME_OFS_SUB];
    case CODE_SYS_SEARCH_DEVICE_ID: return r[FRAME_OFS_DEVICE] == q[FRAME_OFS_DEVICE];
    default: return true;
    }
}
