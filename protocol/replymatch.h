#pragma once
// Which reply answers which request. The processor answers only what it was sent, but a reply can
// arrive late (after its request was resent, answered or given up): taken as the answer to the
// request in flight it would store one request's data under another's name. A reply therefore
// answers a request only when it carries what that request asked about.

#include <cstddef>
#include <cstdint>

// True when the intact reply frame pReply answers the request frame pRequest (both whole frames).
//  - A write (OP_WRITE) is answered by an acknowledgement (0x51, 0x52, 0x54); a read (OP_READ) by a
//    data reply (0x53) and never by an acknowledgement.
//  - A data reply carries the request's Group and Code; the program-name and channel reads also
//    their Index (the program), the lock-block read its Index and Sub (the part), and the device-id
//    probe its DeviceId (the probed id).
//  - An acknowledgement that carries a Group (not 0) must carry the request's Group, Code, Index and
//    Sub; one with Group 0 names nothing and answers any write.
bool ReplyAnswers(const uint8_t* pRequest, int nRequestLen, const uint8_t* pReply, int nReplyLen);

// The rule above as data, for what must apply it elsewhere (the Wireshark dissector is written from
// it): the header fields a reply repeats of its request beyond the Op.
enum : uint8_t {
    REPLY_KEY_GROUP = 1,
    REPLY_KEY_CODE = 2,
    REPLY_KEY_INDEX = 4,
    REPLY_KEY_SUB = 8,
    REPLY_KEY_DEVICE = 16,
};
// What an acknowledgement with a Group (not 0) repeats of the write it answers.
inline constexpr uint8_t WRITE_ACK_KEYS = REPLY_KEY_GROUP | REPLY_KEY_CODE | REPLY_KEY_INDEX | REPLY_KEY_SUB;
// A read's data reply repeats its Group and Code, and for some blocks more: one row per such block,
// nCode -1 for every code of the group.
struct SReadReplyKeys {
    uint8_t byGroup;
    int nCode;
    uint8_t byKeys;
};
const SReadReplyKeys* ReadReplyKeyRows(size_t* pnRows);
// The keys of a read's data reply (Group and Code, and what its block's row adds).
uint8_t ReadReplyKeys(uint8_t byGroup, uint8_t byCode);
