#pragma once
// The command catalogue as data: every (Group, Code) the program and the processor exchange, what
// the header fields mean for it and the payload layouts of its request and its data reply, as
// named and typed fields. The frame decoder, the kind names of the trace and the log, the
// password masking and the generated Wireshark dissector all read this one table.

#include <cstddef>
#include <cstdint>

enum class FieldType : uint8_t {
    Word,   // unsigned 16-bit little-endian
    Byte,
    Flags,      // a byte of item bits
    Text,       // nSize bytes of characters, zero-padded
    Password,   // nSize secret bytes: never shown, never kept
    Reserved,   // nSize bytes the protocol leaves unused
};

struct SField {
    const char* pszName;   // lower case, [a-z0-9_]: also the dissector's field name
    FieldType type;
    uint8_t nSize;       // bytes
    uint16_t nMin = 0;   // range the protocol gives; checked only when bRange
    uint16_t nMax = 0;
    bool bRange = false;
    const char* const* ppValueNames = nullptr;   // names of the values 0..nValueNames-1
    uint8_t nValueNames = 0;
};

struct SLayout {
    const SField* pFields = nullptr;
    uint8_t nFields = 0;
    int Size() const;   // bytes the fields cover
    bool Empty() const { return nFields == 0; }
};

// What Index, Code and Sub of a frame mean for one catalogue entry.
// Program: the frame is about program Index; Default: Index carries the current program by
// habit only; Unused: always 0 (the upgrade frames).
enum class IndexUse : uint8_t { Program, Default, Unused };
enum class SubUse : uint8_t { Unused, LockPart };

struct SCatalogueEntry {
    const char* pszKind;    // "SYS_REALTIME", "CH_PARAM_WRITE", "UPDATE_DATAHEAD", ...
    const char* pszBlock;   // what it addresses, in words: "realtime block", "lock block", ...
    uint8_t byGroup;
    uint8_t byCode;   // for the channel groups: any code, it is the channel
    bool bCodeIsChannel;
    IndexUse index;
    SubUse sub;
    bool bRead;                  // the PC reads it (OP_READ)
    bool bWrite;                 // the PC writes it (OP_WRITE)
    bool bLengthIsBlockLength;   // Length carries an upgrade block length; the payload is empty
    SLayout request;             // payload of the write (and of the channel read's eight zero bytes)
    SLayout reply;               // payload of the data reply
    SLayout readRequest;         // payload of the read request (empty except for the channel read)
};

// The whole table, and lookup by header. FindEntry returns nullptr for an unknown pair.
const SCatalogueEntry* CatalogueEntries(size_t* pnCount);
const SCatalogueEntry* FindEntry(uint8_t byGroup, uint8_t byCode);

// Payload layout a frame with this Op carries for the entry (empty for acks and plain reads).
const SLayout& LayoutFor(const SCatalogueEntry& entry, uint8_t byOp);

// Op names: "read", "write", "reply", "ack"; nullptr for an Op the protocol does not have.
const char* OpName(uint8_t byOp);
bool IsReplyOp(uint8_t byOp);
bool IsAckOp(uint8_t byOp);

// The link type's name as the log writes it: "USB", "RS485", "WIFI", "TCP"; "-" for others.
const char* LinkTypeName(int nLinkType);

// Names of the lock parts carried in Sub: "input lock", "system lock".
const char* LockPartName(int nSub);

// The bytes of a frame that must never be shown: the password of a lock block and the check byte
// (the XOR of everything, so with the rest in clear it gives the password's XOR away).
struct SSecretSpan {
    int nFirst = -1;   // first password byte, -1 when the frame carries none
    int nCount = 0;
    int nCheck = -1;   // offset of the check byte, -1 when none needs hiding
    bool Any() const { return nFirst >= 0; }
    bool Covers(int i) const { return (nFirst >= 0 && i >= nFirst && i < nFirst + nCount) || i == nCheck; }
};
// For the nLen bytes at p (a whole frame or its start): which of them are secret. Reads only
// the header bytes it has.
SSecretSpan FrameSecretSpan(const uint8_t* p, int nLen);

// The size of the frame whose header starts at p (n bytes there, at least 18), taking the
// upgrade frames' block length into account; 0 when the announced payload is above 400.
int FrameSizeFromHeader(const uint8_t* p, size_t n);

// The network search on UDP: the request's bytes.
inline constexpr char SEARCH_REQUEST[] = "QM3V1.0";
inline constexpr int SEARCH_REQUEST_SIZE = 7;
inline constexpr int SEARCH_UDP_PORT = 5000;
// What the program reads of the answers: datagrams of at most 255 bytes (a longer one is a receive
// error), as text up to a zero byte, for ten seconds after the request.
inline constexpr int SEARCH_REPLY_MAX = 255;
inline constexpr int SEARCH_WINDOW_MS = 10000;
inline constexpr int TCP_NETWORK_PORT = 5000;
inline constexpr int TCP_WIFI_PORT = 8899;
