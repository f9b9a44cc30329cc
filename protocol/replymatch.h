#pragma once
// Which reply answers which request. The processor answers only what it was sent, but a reply can
// arrive late (after its request was resent, answered or given up): taken as the answer to the
// request in flight it would store one request's data under another's name. A reply therefore
// answers a request only when it carries what that request asked about.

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
