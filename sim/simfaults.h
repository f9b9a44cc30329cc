#pragma once
// Faults the simulated processor can put on its replies, per transport, and the counting state
// that applies them on one connection (or USB handle, or bus).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class SimTransport { Tcp, Wifi, Udp, Pty, Usb };
constexpr int SIM_TRANSPORT_COUNT = 5;

struct CSimFaults {
    int nDropEvery = 0;       // 0 off, 1 every reply, N every Nth reply
    int nDelayMs = 0;         // each reply this late
    int nBadCheckEvery = 0;   // corrupt the check byte: 0 off, 1 every reply, N every Nth
    int nBadEndEvery = 0;     // end byte 0xCD
    int nStrayEvery = 0;      // one stray byte in front of the reply
    int nSplitPauseMs = -1;   // -1 off; else the reply goes out in two pieces this far apart
    int nCloseAfter = 0;      // 0 off; else close / unplug after answering the Nth request frame

    bool Any() const;
    bool operator==(const CSimFaults&) const = default;
};

constexpr uint8_t SIM_STRAY_BYTE = 0xEE;
constexpr uint8_t SIM_BAD_END = 0xCD;

struct SimChunk {
    std::vector<uint8_t> bytes;
    int nDelayMs = 0;   // wait before this piece, counted from the previous one
};

struct CSimFaultOutcome {
    std::vector<SimChunk> chunks;   // empty: nothing is sent
    bool bClose = false;            // close the connection / unplug after the chunks
    std::string note;               // what was done to the reply, for the log ("" = nothing)
};

class CSimFaultState {
public:
    // Call once per request frame with its reply (empty when the device does not answer).
    CSimFaultOutcome Apply(const CSimFaults& f, std::vector<uint8_t> reply);
    int Frames() const { return m_nFrames; }
    int Replies() const { return m_nReplies; }

private:
    int m_nFrames = 0;
    int m_nReplies = 0;
};

class CSimFaultTable {
public:
    // "[TRANSPORT:]KIND[=VALUE]"; TRANSPORT tcp, wifi, udp, pty, usb or all (default all).
    bool Add(const std::string& text, std::string* pError = nullptr);
    CSimFaults For(SimTransport t) const { return m_faults[static_cast<size_t>(t)]; }
    void Set(SimTransport t, const CSimFaults& f) { m_faults[static_cast<size_t>(t)] = f; }

private:
    std::array<CSimFaults, SIM_TRANSPORT_COUNT> m_faults{};
};
