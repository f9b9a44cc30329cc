#include "protocol/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "protocol/frame.h"

namespace trace_detail {
std::atomic<CTraceHook*> gHook{nullptr};
}
using trace_detail::gHook;

void SetTraceHook(CTraceHook* pHook) { gHook.store(pHook, std::memory_order_release); }

void TraceLine(TraceArea area, std::string_view line) {
    if (CTraceHook* hook = gHook.load(std::memory_order_acquire))
        hook->Trace(area, line);
}

void TraceF(TraceArea area, const char* fmt, ...) {
    CTraceHook* hook = gHook.load(std::memory_order_acquire);
    if (!hook)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    hook->Trace(area, std::string_view(buf, len));
}

std::string FormatFrameBytes(const uint8_t* p, int nLen) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool mask = FrameCarriesPassword(p, nLen);
    constexpr int kPwFirst = FRAME_OFS_PAYLOAD + 4;
    constexpr int kPwLast = kPwFirst + 5;
    // The check byte XORs the password bytes into the rest of the frame: with the rest in
    // clear text it gives their XOR away, so it is masked with them.
    const int nCheck = mask ? FRAME_OFS_PAYLOAD + ReadLe16(p + FRAME_OFS_LENGTH) : -1;
    std::string s;
    s.reserve(static_cast<size_t>(nLen > 0 ? nLen : 0) * 3);
    for (int i = 0; i < nLen; ++i) {
        if (mask && ((i >= kPwFirst && i <= kPwLast) || i == nCheck)) {
            s += "** ";
            continue;
        }
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 0x0F];
        s += ' ';
    }
    return s;
}

const char* SendKindLabel(int nKind) {
    switch (nKind) {
    case KIND_NORMAL: return "Normal";
    case KIND_CONNECT_DEVICE: return "ConnectDevice";
    case KIND_UPDATE_NORMAL: return "QM_HID_UPDATE_NORMAL";
    case KIND_UPDATE_START: return "QM_HID_UPDATE_START";
    case KIND_UPDATE_DATAHEAD: return "QM_HID_UPDATE_DATAHEAD";
    case KIND_UPDATE_DATAEND: return "QM_HID_UPDATE_DATAEND";
    case KIND_UPDATE_END: return "QM_HID_UPDATE_END";
    case KIND_UPDATE_APP_JUMP: return "QM_HID_UPDATE_START App Jump";
    case KIND_LOAD_DEVICEPROGRAM1: return "BT_LOAD_DEVICEPROGRAM1";
    case KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE: return "BT_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE";
    case KIND_READ_30PROGRAM_PCFILE: return "BT_READ_30PROGRAM_PCFILE";
    default: return "Unknown";
    }
}

const char* SendTracePrefix(int nLinkType, int nKind) {
    switch (nKind) {
    case KIND_NORMAL:
        return nLinkType == LINK_USB_HID ? "(Hid -- PC To MCU:)" : "(Normal -- PC To MCU:)";
    case KIND_CONNECT_DEVICE: return "ConnectDevice -- (PC To MCU:)";
    case KIND_LOAD_DEVICEPROGRAM1: return "BT_LOAD_DEVICEPROGRAM1 -- (PC To MCU:)";
    case KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE:
        return "BT_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE -- (PC To MCU:)";
    case KIND_READ_30PROGRAM_PCFILE: return "BT_READ_30PROGRAM_PCFILE -- (PC To MCU:)";
    case KIND_UPDATE_NORMAL: return "QM_HID_UPDATE_NORMAL -- (PC To MCU:)";
    case KIND_UPDATE_START: return "QM_HID_UPDATE_START -- (PC To MCU:)";
    case KIND_UPDATE_DATAHEAD: return "QM_HID_UPDATE_DATAHEAD -- (PC To MCU:)";
    case KIND_UPDATE_DATAEND: return "QM_HID_UPDATE_DATAEND -- (PC To MCU:)";
    case KIND_UPDATE_END: return "QM_HID_UPDATE_END -- (PC To MCU:)";
    case KIND_UPDATE_APP_JUMP: return "QM_HID_UPDATE_START App Jump -- (PC To MCU:)";
    default: return "(PC To MCU:)";
    }
}

std::string FormatSendTrace(int nLinkType, int nKind, const uint8_t* pData, int nLen) {
    char size[24];
    std::snprintf(size, sizeof size, "(%dByte)", nLen);
    std::string line = SendTracePrefix(nLinkType, nKind);
    line.append(size);
    line.append(FormatFrameBytes(pData, nLen));
    return line;
}

namespace {
std::atomic<CFrameObserver*> gFrameObserver{nullptr};

const char* SystemCodeName(int nCode) {
    switch (nCode) {
    case CODE_SYS_REALTIME: return "SYS_REALTIME";
    case CODE_SYS_STATUS: return "SYS_STATUS";
    case CODE_SYS_AEQ_CHECK: return "SYS_AEQ_CHECK";
    case CODE_SYS_DEVICE_ID: return "SYS_DEVICE_ID";
    case CODE_SYS_IP_ADDRESS: return "SYS_IP_ADDRESS";
    case CODE_SYS_PROGRAM: return "SYS_PROGRAM";
    case CODE_SYS_BAUD_RATE: return "SYS_BAUD_RATE";
    case CODE_SYS_SEARCH_DEVICE_ID: return "SYS_SEARCH_DEVICE_ID";
    case CODE_SYS_PROGRAM_NAME: return "SYS_PROGRAM_NAME";
    case CODE_SYS_STARTUP: return "SYS_STARTUP";
    case CODE_SYS_PROGRAM_DELETE: return "SYS_PROGRAM_DELETE";
    case CODE_SYS_LOCK_BLOCK: return "SYS_LOCK_BLOCK";
    default: return "SYS_?";
    }
}
}  // namespace

void SetFrameObserver(CFrameObserver* pObserver) { gFrameObserver.store(pObserver, std::memory_order_release); }

void RemoveFrameObserver(CFrameObserver* pObserver) {
    gFrameObserver.compare_exchange_strong(pObserver, nullptr, std::memory_order_acq_rel);
}

void NotifyFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) {
    if (CFrameObserver* p = gFrameObserver.load(std::memory_order_acquire))
        p->OnFrame(bOut, nLinkType, pData, nLen, bIntact);
}

std::string FrameKindText(const uint8_t* p, int nLen) {
    if (!p || nLen <= FRAME_OFS_SUB)
        return "?";
    std::string s;
    switch (p[FRAME_OFS_GROUP]) {
    case GROUP_SYSTEM: s = SystemCodeName(p[FRAME_OFS_CODE]); break;
    case GROUP_CH_WRITE: s = "CH_PARAM_WRITE"; break;
    case GROUP_CH_READ: s = "CH_PARAM_READ"; break;
    case GROUP_UPDATE_START: s = "UPDATE_START"; break;
    case GROUP_UPDATE_DATAHEAD: s = "UPDATE_DATAHEAD"; break;
    case GROUP_UPDATE_DATAEND: s = "UPDATE_DATAEND"; break;
    case GROUP_UPDATE_END: s = "UPDATE_END"; break;
    default: s = "?"; break;
    }
    switch (p[FRAME_OFS_OP]) {
    case OP_WRITE: return s + " write";
    case OP_READ: return s + " read";
    case OP_REPLY_DATA: return s + " reply";
    case OP_ACK_51:
    case OP_ACK_52:
    case OP_ACK_54: return s + " ack";
    default: return s;
    }
}
