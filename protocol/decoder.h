#pragma once
// What a frame means, from its bytes alone: request or reply, kind, addressed block, device,
// channel, program, the payload's fields by name, and what is wrong with it. Reads the catalogue
// (catalogue.h), never reads outside the bytes it is given, never shows a password byte.
//
//   SDecodedFrame d = DecodeFrame(p, n);
//   d.summary   -> "read realtime block, device 1"
//   d.fields    -> {"afc", "3"}, {"aeq", "2"}, ...; a password as "******"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"

enum class DecodeStatus : uint8_t {
    Ok,
    BadCheck,       // the check byte does not match
    BadEnd,         // the end byte is not CC
    LengthBeyond,   // the Length field announces more bytes than were given
    BadStart,       // the first four bytes are not 5A 5A 5A CC
    UnknownKind,    // an Op, or a Group/Code pair, the protocol does not have
    Truncated,      // fewer than the 18 header bytes
    TooLong,        // the Length field announces more than 400 payload bytes
};
// "ok", "bad check", "bad end", "length beyond the bytes", "bad start", "unknown kind",
// "truncated", "too long": also the dissector's and qm3ctl's words.
const char* DecodeStatusText(DecodeStatus status);

enum class FrameDirection : uint8_t { Unknown, Request, Reply };
const char* DirectionText(FrameDirection direction);   // "request", "reply", "?"

struct SDecodedField {
    std::string name;       // the catalogue's name: "afc", "program_name", "password", ...
    std::string value;      // as shown: "3", "\"Hall A\"", "******", "0x05 (AFC ANR)", "1 (recall)"
    uint32_t nValue = 0;    // the number, for words, bytes and flags
    bool bNumber = false;   // nValue is meaningful
    bool bOutOfRange = false;
    bool bReserved = false;   // bytes the protocol leaves unused (not in the summary)
};

struct SDecodedFrame {
    DecodeStatus status = DecodeStatus::Truncated;
    FrameDirection direction = FrameDirection::Unknown;
    uint8_t byOp = 0;
    const char* pszOp = "?";   // "read", "write", "reply", "ack", "?"
    const SCatalogueEntry* pEntry = nullptr;
    std::string kind;    // "SYS_REALTIME", "CH_PARAM_WRITE", "?" when unknown
    std::string block;   // "realtime block", "channel parameters", ...
    int nLinkType = -1;
    int nDeviceId = -1;
    int nChannel = -1;   // channel groups only
    int nProgram = -1;   // Index, where it is a program number
    int nIndex = -1;     // Index as carried
    int nSub = -1;
    int nLockPart = -1;           // lock blocks: Sub
    int nLength = -1;             // the Length field
    int nBlockLength = -1;        // upgrade head and end: the block length in Length
    int nPayload = 0;             // payload bytes present
    size_t nFrameSize = 0;        // bytes the frame takes (announced), 0 when unknown
    bool bCheckUnknown = false;   // the check byte was masked in the input: not verified
    bool bExtraPayload = false;   // more payload than the layout describes
    std::vector<SDecodedField> fields;
    std::string summary;   // one line, English

    bool Ok() const { return status == DecodeStatus::Ok; }
    const SDecodedField* Field(const std::string& name) const;
};

// Decodes the frame at p (n bytes; bytes after the frame are ignored). pMasked, when given, has
// n flags: a set flag marks a byte whose value is unknown (a saved log's "**"). Masked bytes at
// the password or check positions decode as a masked password; anywhere else the frame is
// reported as garbled (BadCheck with bCheckUnknown).
SDecodedFrame DecodeFrame(const uint8_t* p, size_t n, const uint8_t* pMasked = nullptr);

// A frame as the communication log keeps it: the bytes FrameSecretSpan names are blanked, so they
// decode as masked (not as a bad check). bIntact false (the receiver found the check or end byte
// wrong before the blanking) makes a lock block whose check was blanked a bad check.
SDecodedFrame DecodeBlankedFrame(const uint8_t* p, size_t n, bool bIntact = true);

// DecodeFrame with the receiver's word on the check byte: bIntact false makes a frame whose
// check was masked in the input (and so could not be verified) a bad check. Frames whose check
// could be verified keep what their bytes say.
SDecodedFrame DecodeLoggedFrame(const uint8_t* p, size_t n, const uint8_t* pMasked, bool bIntact);

// Finds frames in a byte stream fed piece by piece: bytes between frames are garbage, a frame
// split over two pieces is joined. Masks travel with the bytes as in DecodeFrame.
class CFrameScanner {
public:
    struct SItem {
        bool bFrame = false;   // false: garbage bytes (or a cut frame at Finish)
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> masked;   // same size as bytes
    };

    void Feed(const uint8_t* p, size_t n, const uint8_t* pMasked = nullptr);
    // The next complete item, or false when the rest may still grow into a frame.
    bool Next(SItem* pItem);
    // Ends the stream: what is left comes out as one last item (a cut frame is not a frame).
    bool Finish(SItem* pItem);
    size_t Pending() const { return m_Bytes.size() - m_nFirst; }

private:
    void Take(size_t n, bool bFrame, SItem* pItem);
    // Items are taken from the front by moving m_nFirst; the bytes before it are dropped only
    // once they are half the buffer, so that a long input is scanned in time linear in its length.
    std::vector<uint8_t> m_Bytes;
    std::vector<uint8_t> m_Masked;
    size_t m_nFirst = 0;
};
