#include "protocol/catalogue.h"

#include <algorithm>

#include "protocol/frame.h"
#include "protocol/protocoldefs.h"

namespace {

template <size_t N>
constexpr SLayout Layout(const SField (&fields)[N]) {
    return SLayout{fields, static_cast<uint8_t>(N)};
}

const char* const kProgramActions[] = {"store", "recall"};
const char* const kBaudRates[] = {"1200",  "2400",  "4800",  "9600",   "14400", "19200",
                                  "38400", "56000", "57600", "115200", "194000"};
static_assert(sizeof kBaudRates / sizeof kBaudRates[0] == BAUD_RATE_COUNT);
const char* const kStartup[] = {"current program"};
const char* const kPasswordSet[] = {"no", "yes"};

const SField kMeters[] = {
    {"ch0_meter1", FieldType::Word, 2}, {"ch0_meter2", FieldType::Word, 2}, {"ch0_meter3", FieldType::Word, 2},
    {"ch0_meter4", FieldType::Word, 2}, {"ch1_meter1", FieldType::Word, 2}, {"ch1_meter2", FieldType::Word, 2},
    {"ch1_meter3", FieldType::Word, 2}, {"ch1_meter4", FieldType::Word, 2},
};
// Four words whose meaning the processor keeps to itself (status, the program read-back).
const SField kFourWords[] = {
    {"word1", FieldType::Word, 2},
    {"word2", FieldType::Word, 2},
    {"word3", FieldType::Word, 2},
    {"word4", FieldType::Word, 2},
};
const SField kDeviceId[] = {
    {"id_value", FieldType::Word, 2, 1, DEVICE_ID_MAX, true},
    {"reserved", FieldType::Reserved, 6},
};
const SField kIpAddress[] = {
    {"ip_octet1", FieldType::Word, 2, 0, 255, true},
    {"ip_octet2", FieldType::Word, 2, 0, 255, true},
    {"ip_octet3", FieldType::Word, 2, 0, 255, true},
    {"ip_octet4", FieldType::Word, 2, 0, 255, true},
};
const SField kProgramAction[] = {
    {"action", FieldType::Word, 2, 0, 1, true, kProgramActions, 2},
    {"reserved", FieldType::Reserved, 6},
};
const SField kBaudRate[] = {
    {"baud_index", FieldType::Word, 2, 0, BAUD_RATE_COUNT - 1, true, kBaudRates, BAUD_RATE_COUNT},
    {"reserved", FieldType::Reserved, 6},
};
const SField kStartupSetting[] = {
    {"startup", FieldType::Word, 2, 0, PROGRAM_COUNT, true, kStartup, 1},
    {"reserved", FieldType::Reserved, 6},
};
const SField kProgramName[] = {
    {"program_name", FieldType::Text, PROGRAM_NAME_SIZE},
};
// The 10-byte lock block, the same for both locks.
const SField kLockBlock[] = {
    {"lock_items", FieldType::Flags, 1},
    {"lock_reserved", FieldType::Reserved, 2},
    {"password_set", FieldType::Byte, 1, 0, 1, true, kPasswordSet, 2},
    {"password", FieldType::Password, 6},
};
const SField kLevels[] = {
    {"afc", FieldType::Word, 2, 0, AFC_MAX, true},
    {"aeq", FieldType::Word, 2, 0, AEQ_MAX, true},
    {"anr", FieldType::Word, 2, 0, ANR_MAX, true},
    {"reserved", FieldType::Reserved, 2},
};
const SField kEightZeros[] = {
    {"reserved", FieldType::Reserved, 8},
};

constexpr SLayout kNone{};
constexpr bool R = true, W = true, _ = false;

// clang-format off
const SCatalogueEntry kEntries[] = {
    // kind                    block                    group                  code                       chan index               sub               read write blockLen request                  reply                     readRequest
    {"SYS_REALTIME",         "realtime block",        GROUP_SYSTEM,          CODE_SYS_REALTIME,          _, IndexUse::Default, SubUse::Unused,   R, _, _, kNone,                    Layout(kMeters),          kNone},
    {"SYS_STATUS",           "status",                GROUP_SYSTEM,          CODE_SYS_STATUS,            _, IndexUse::Default, SubUse::Unused,   R, _, _, kNone,                    Layout(kFourWords),       kNone},
    {"SYS_AEQ_CHECK",        "AEQ check",             GROUP_SYSTEM,          CODE_SYS_AEQ_CHECK,         _, IndexUse::Default, SubUse::Unused,   _, W, _, kNone,                    kNone,                    kNone},
    {"SYS_DEVICE_ID",        "device id",             GROUP_SYSTEM,          CODE_SYS_DEVICE_ID,         _, IndexUse::Default, SubUse::Unused,   R, W, _, Layout(kDeviceId),        Layout(kDeviceId),        kNone},
    {"SYS_IP_ADDRESS",       "IP address",            GROUP_SYSTEM,          CODE_SYS_IP_ADDRESS,        _, IndexUse::Default, SubUse::Unused,   R, W, _, Layout(kIpAddress),       Layout(kIpAddress),       kNone},
    {"SYS_PROGRAM",          "program store/recall",  GROUP_SYSTEM,          CODE_SYS_PROGRAM,           _, IndexUse::Program, SubUse::Unused,   R, W, _, Layout(kProgramAction),   Layout(kFourWords),       kNone},
    {"SYS_BAUD_RATE",        "RS485 baud rate",       GROUP_SYSTEM,          CODE_SYS_BAUD_RATE,         _, IndexUse::Default, SubUse::Unused,   R, W, _, Layout(kBaudRate),        Layout(kBaudRate),        kNone},
    {"SYS_SEARCH_DEVICE_ID", "device id search",      GROUP_SYSTEM,          CODE_SYS_SEARCH_DEVICE_ID,  _, IndexUse::Default, SubUse::Unused,   R, _, _, kNone,                    Layout(kFourWords),       kNone},
    {"SYS_PROGRAM_NAME",     "program name",          GROUP_SYSTEM,          CODE_SYS_PROGRAM_NAME,      _, IndexUse::Program, SubUse::Unused,   R, W, _, Layout(kProgramName),     Layout(kProgramName),     kNone},
    {"SYS_STARTUP",          "start-up setting",      GROUP_SYSTEM,          CODE_SYS_STARTUP,           _, IndexUse::Default, SubUse::Unused,   R, W, _, Layout(kStartupSetting),  Layout(kStartupSetting),  kNone},
    {"SYS_PROGRAM_DELETE",   "program delete",        GROUP_SYSTEM,          CODE_SYS_PROGRAM_DELETE,    _, IndexUse::Program, SubUse::Unused,   _, W, _, kNone,                    kNone,                    kNone},
    {"SYS_LOCK_BLOCK",       "lock block",            GROUP_SYSTEM,          CODE_SYS_LOCK_BLOCK,        _, IndexUse::Program, SubUse::LockPart, R, W, _, Layout(kLockBlock),       Layout(kLockBlock),       kNone},
    {"CH_PARAM_WRITE",       "channel parameters",    GROUP_CH_WRITE,        0,                          R, IndexUse::Program, SubUse::Unused,   _, W, _, Layout(kLevels),          kNone,                    kNone},
    {"CH_PARAM_READ",        "channel parameters",    GROUP_CH_READ,         0,                          R, IndexUse::Program, SubUse::Unused,   R, _, _, kNone,                    Layout(kLevels),          Layout(kEightZeros)},
    {"UPDATE_START",         "firmware upgrade start", GROUP_UPDATE_START,   0,                          _, IndexUse::Unused,  SubUse::Unused,   _, W, _, kNone,                    kNone,                    kNone},
    {"UPDATE_DATAHEAD",      "firmware block head",   GROUP_UPDATE_DATAHEAD, 0,                          _, IndexUse::Unused,  SubUse::Unused,   _, W, R, kNone,                    kNone,                    kNone},
    {"UPDATE_DATAEND",       "firmware block end",    GROUP_UPDATE_DATAEND,  0,                          _, IndexUse::Unused,  SubUse::Unused,   _, W, R, kNone,                    kNone,                    kNone},
    {"UPDATE_END",           "firmware upgrade end",  GROUP_UPDATE_END,      0,                          _, IndexUse::Unused,  SubUse::Unused,   _, W, _, kNone,                    kNone,                    kNone},
};
// clang-format on

}   // namespace

int SLayout::Size() const {
    int n = 0;
    for (uint8_t i = 0; i < nFields; ++i)
        n += pFields[i].nSize;
    return n;
}

const SCatalogueEntry* CatalogueEntries(size_t* pnCount) {
    if (pnCount)
        *pnCount = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}

const SCatalogueEntry* FindEntry(uint8_t byGroup, uint8_t byCode) {
    for (const SCatalogueEntry& e : kEntries)
        if (e.byGroup == byGroup && (e.bCodeIsChannel || e.byCode == byCode))
            return &e;
    return nullptr;
}

const SLayout& LayoutFor(const SCatalogueEntry& entry, uint8_t byOp) {
    switch (byOp) {
    case OP_WRITE: return entry.request;
    case OP_READ: return entry.readRequest;
    case OP_REPLY_DATA: return entry.reply;
    default: return kNone;
    }
}

const char* OpName(uint8_t byOp) {
    switch (byOp) {
    case OP_WRITE: return "write";
    case OP_READ: return "read";
    case OP_REPLY_DATA: return "reply";
    case OP_ACK_51:
    case OP_ACK_52:
    case OP_ACK_54: return "ack";
    default: return nullptr;
    }
}

bool IsAckOp(uint8_t byOp) { return byOp == OP_ACK_51 || byOp == OP_ACK_52 || byOp == OP_ACK_54; }
bool IsReplyOp(uint8_t byOp) { return byOp == OP_REPLY_DATA || IsAckOp(byOp); }

const char* LinkTypeName(int nLinkType) {
    switch (nLinkType) {
    case LINK_USB_HID: return "USB";
    case LINK_RS485: return "RS485";
    case LINK_WIFI: return "WIFI";
    case LINK_NETWORK: return "TCP";
    default: return "-";
    }
}

const char* LockPartName(int nSub) {
    switch (nSub) {
    case LOCK_INPUT: return "input lock";
    case LOCK_SYSTEM: return "system lock";
    default: return "lock part ?";
    }
}

SSecretSpan FrameSecretSpan(const uint8_t* p, int nLen) {
    SSecretSpan span;
    if (!p || nLen <= FRAME_OFS_CODE)
        return span;
    const SCatalogueEntry* e = FindEntry(p[FRAME_OFS_GROUP], p[FRAME_OFS_CODE]);
    if (!e)
        return span;
    const SLayout& layout = LayoutFor(*e, p[FRAME_OFS_OP]);
    int nOfs = FRAME_OFS_PAYLOAD;
    for (uint8_t i = 0; i < layout.nFields; ++i) {
        const SField& f = layout.pFields[i];
        if (f.type == FieldType::Password) {
            span.nFirst = nOfs;
            span.nCount = f.nSize;
        }
        nOfs += f.nSize;
    }
    // Without the Length field the check byte's place is unknown: the frame is cut before it anyway.
    if (span.Any() && nLen >= FRAME_HEADER_SIZE) {
        // A short payload ends the password early: the check and end bytes follow at once.
        span.nCheck = FRAME_OFS_PAYLOAD + ReadLe16(p + FRAME_OFS_LENGTH);
        span.nCount = std::max(0, std::min(span.nCount, span.nCheck - span.nFirst));
        if (span.nCount == 0)
            span = SSecretSpan{};
    }
    return span;
}

int FrameSizeFromHeader(const uint8_t* p, size_t n) {
    if (n < static_cast<size_t>(FRAME_HEADER_SIZE))
        return 0;
    const SCatalogueEntry* e = FindEntry(p[FRAME_OFS_GROUP], p[FRAME_OFS_CODE]);
    if (e && e->bLengthIsBlockLength)
        return FRAME_OVERHEAD;
    const int nPayload = ReadLe16(p + FRAME_OFS_LENGTH);
    return nPayload > FRAME_MAX_PAYLOAD ? 0 : nPayload + FRAME_OVERHEAD;
}
