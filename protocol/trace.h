#pragma once
// Diagnostic trace lines. The engine and the links hand their lines to one process-wide hook
// (the program maps it onto its logging categories, tests record it). Lines are only
// formatted while a hook is installed, so tracing costs nothing when nobody listens.
// No line ever carries a password byte: frames go through FormatFrameBytes, which masks them.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

enum class TraceArea { Protocol, Usb, Serial, Network, Update };

class CTraceHook {
public:
    virtual ~CTraceHook() = default;
    virtual void Trace(TraceArea area, std::string_view line) = 0;
};

void SetTraceHook(CTraceHook* pHook);   // nullptr switches tracing off
namespace trace_detail {
extern std::atomic<CTraceHook*> gHook;
}
inline bool TraceEnabled() { return trace_detail::gHook.load(std::memory_order_relaxed) != nullptr; }
void TraceLine(TraceArea area, std::string_view line);
void TraceF(TraceArea area, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "5A 5A 5A CC ..." : two upper-case hex digits and one space per byte; the six password
// bytes of a lock-block frame and its check byte are written as "**".
std::string FormatFrameBytes(const uint8_t* pData, int nLen);

// Prefix of a written frame by link and send kind, e.g. "(Hid -- PC To MCU:)".
const char* SendTracePrefix(int nLinkType, int nKind);

// Label of a send kind ("Normal", "ConnectDevice", ...); "Unknown" for others.
const char* SendKindLabel(int nKind);

// The whole line for a written frame: prefix, "(%dByte)", the masked bytes.
std::string FormatSendTrace(int nLinkType, int nKind, const uint8_t* pData, int nLen);

// Every frame written and every reply frame received, for the communication log. One
// process-wide observer (nullptr: none); it is called under the engine's lock, possibly from a
// link's own thread, so it only records.
// What the engine did besides writing a frame once or reading one whole: the log shows these
// too, since they are what a person looking for a fault needs to see.
enum class EFrameNote : uint8_t {
    None,
    Resend,   // a request written again (its answer did not come, or came damaged)
    GiveUp,   // a request abandoned after its resends (pData: the request; nothing was written)
    Stray,    // received bytes that begin no frame (noise, bytes between frames), dropped
    Broken,   // received bytes that began a frame that can never be read whole, dropped
};

class CFrameObserver {
public:
    virtual ~CFrameObserver() = default;
    // bOut: written by the program; bIntact false: a received frame with a wrong check or end byte.
    virtual void OnFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) = 0;
    // A resend, a give-up or dropped bytes (see EFrameNote); bOut as in OnFrame.
    virtual void OnNote(EFrameNote, bool, int, const uint8_t*, int) {}
};
void SetFrameObserver(CFrameObserver* pObserver);
// Removes pObserver if it is the one installed (a later one stays).
void RemoveFrameObserver(CFrameObserver* pObserver);
void NotifyFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact = true);
void NotifyNote(EFrameNote eNote, bool bOut, int nLinkType, const uint8_t* pData, int nLen);

// What a frame is, from its header: "SYS_REALTIME read", "CH_PARAM_WRITE write",
// "SYS_PROGRAM reply", "UPDATE_DATAHEAD write", ...
std::string FrameKindText(const uint8_t* pData, int nLen);
