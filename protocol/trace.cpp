#include "protocol/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "protocol/catalogue.h"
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
    // The password, and the check byte with it: the check XORs the password bytes into the
    // rest of the frame, so with the rest in clear text it gives their XOR away.
    const SSecretSpan secret = FrameSecretSpan(p, nLen);
    std::string s;
    s.reserve(static_cast<size_t>(nLen > 0 ? nLen : 0) * 3);
    for (int i = 0; i < nLen; ++i) {
        if (secret.Covers(i)) {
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

}  // namespace

void SetFrameObserver(CFrameObserver* pObserver) { gFrameObserver.store(pObserver, std::memory_order_release); }

void RemoveFrameObserver(CFrameObserver* pObserver) {
    gFrameObserver.compare_exchange_strong(pObserver, nullptr, std::memory_order_acq_rel);
}

void NotifyFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) {
    if (CFrameObserver* p = gFrameObserver.load(std::memory_order_acquire))
        p->OnFrame(bOut, nLinkType, pData, nLen, bIntact);
}

void NotifyNote(EFrameNote eNote, bool bOut, int nLinkType, const uint8_t* pData, int nLen) {
    if (nLen <= 0)
        return;
    if (CFrameObserver* p = gFrameObserver.load(std::memory_order_acquire))
        p->OnNote(eNote, bOut, nLinkType, pData, nLen);
}

std::string FrameKindText(const uint8_t* p, int nLen) {
    if (!p || nLen <= FRAME_OFS_SUB)
        return "?";
    const SCatalogueEntry* e = FindEntry(p[FRAME_OFS_GROUP], p[FRAME_OFS_CODE]);
    std::string s = e ? e->pszKind : p[FRAME_OFS_GROUP] == GROUP_SYSTEM ? "SYS_?" : "?";
    if (const char* op = OpName(p[FRAME_OFS_OP]))
        return s + " " + op;
    return s;
}
