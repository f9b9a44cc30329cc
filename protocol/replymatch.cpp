#include "protocol/replymatch.h"

#include <iterator>

#include "protocol/catalogue.h"
#include "protocol/frame.h"

namespace {
constexpr SReadReplyKeys kReadRows[] = {
    {GROUP_CH_READ, -1, REPLY_KEY_INDEX},
    {GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, REPLY_KEY_INDEX},
    {GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK, REPLY_KEY_INDEX | REPLY_KEY_SUB},
    {GROUP_SYSTEM, CODE_SYS_SEARCH_DEVICE_ID, REPLY_KEY_DEVICE},
};

bool SameKeys(const uint8_t* q, const uint8_t* r, uint8_t keys) {
    return (!(keys & REPLY_KEY_GROUP) || r[FRAME_OFS_GROUP] == q[FRAME_OFS_GROUP]) &&
           (!(keys & REPLY_KEY_CODE) || r[FRAME_OFS_CODE] == q[FRAME_OFS_CODE]) &&
           (!(keys & REPLY_KEY_INDEX) || ReadLe16(r + FRAME_OFS_INDEX) == ReadLe16(q + FRAME_OFS_INDEX)) &&
           (!(keys & REPLY_KEY_SUB) || r[FRAME_OFS_SUB] == q[FRAME_OFS_SUB]) &&
           (!(keys & REPLY_KEY_DEVICE) || r[FRAME_OFS_DEVICE] == q[FRAME_OFS_DEVICE]);
}
}   // namespace

const SReadReplyKeys* ReadReplyKeyRows(size_t* pnRows) {
    *pnRows = std::size(kReadRows);
    return kReadRows;
}

uint8_t ReadReplyKeys(uint8_t byGroup, uint8_t byCode) {
    uint8_t keys = REPLY_KEY_GROUP | REPLY_KEY_CODE;
    for (const SReadReplyKeys& row : kReadRows)
        if (row.byGroup == byGroup && (row.nCode < 0 || row.nCode == byCode))
            return keys | row.byKeys;
    return keys;
}

bool ReplyAnswers(const uint8_t* q, int nRequestLen, const uint8_t* r, int nReplyLen) {
    if (!q || !r || nRequestLen < FRAME_OVERHEAD || nReplyLen < FRAME_OVERHEAD)
        return false;
    const uint8_t opQ = q[FRAME_OFS_OP];
    const uint8_t opR = r[FRAME_OFS_OP];
    if (opQ == OP_WRITE) {
        if (!IsAckOp(opR))
            return false;
        return r[FRAME_OFS_GROUP] == 0 || SameKeys(q, r, WRITE_ACK_KEYS);
    }
    if (opQ != OP_READ || opR != OP_REPLY_DATA)
        return false;
    return SameKeys(q, r, ReadReplyKeys(q[FRAME_OFS_GROUP], q[FRAME_OFS_CODE]));
}
