#pragma once
// The simulated audio processor: its state, its answers to every request of the command
// catalogue, its meters and its firmware loader. Transports feed it whole frames (or, on USB,
// whole reports) and send back what it returns. Thread-safe: one mutex guards everything, since
// the fake hidapi calls it from a reader thread and the UI thread at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/protocoldefs.h"

struct SimLevels {
    uint16_t wAfc = 0;
    uint16_t wAeq = 0;
    uint16_t wAnr = 0;
    bool operator==(const SimLevels&) const = default;
};

using SimLockBlock = std::array<uint8_t, LOCK_BLOCK_SIZE>;
using SimName = std::array<uint8_t, PROGRAM_NAME_SIZE>;

struct SimProgram {
    SimLevels ch[CHANNEL_COUNT];
    SimName name{};
    SimLockBlock inputLock{};
    bool operator==(const SimProgram&) const = default;
};

// Everything the processor keeps, taken under one lock: a consistent picture even while a
// transport is changing it.
struct SimState {
    std::array<SimProgram, PROGRAM_COUNT> programs{};   // programs 1..30
    int nProgramInUse = 0;
    SimName workingName{};
    SimLevels ch[CHANNEL_COUNT];
    SimLockBlock inputLock{};
    SimLockBlock systemLock{};
    uint8_t byDeviceId = 0;
    std::array<uint16_t, 4> ip{};
    int nBaudIndex = 0;
    int nStartup = 0;
    int nAeqChecks = 0;
    bool bInLoader = false;
    uint64_t nLoaderImageHash = 0;   // SimImageHash of the image kept by the last END
};

struct CSimResult {
    std::vector<uint8_t> reply;   // empty: no answer
    bool bAppJump = false;        // START in normal mode: the USB device re-enumerates as loader
    bool bLoaderDone = false;     // END in loader mode: image kept, back to normal mode
};

constexpr int SIM_LOADER_BLOCK_MAX = 2048;
constexpr size_t SIM_LOADER_IMAGE_MAX = 0xA00000;   // the program never sends more
constexpr int SIM_USB_DATA = 64;                     // report data bytes, without the report id

class CSimProcessor {
public:
    explicit CSimProcessor(uint8_t byDeviceId = 1, uint32_t nSeed = 1);

    // One complete, intact frame from a byte stream (TCP, WiFi, RS485). Upgrade commands are
    // ignored there: the loader lives on USB only.
    CSimResult HandleFrame(const uint8_t* pFrame, int nLen);
    // One USB output report without its report id (up to 64 bytes; shorter counts as zero-filled).
    CSimResult HandleUsbReport(const uint8_t* pData, int nLen);
    // Takes a SYS_DEVICE_ID write whatever its header id says (the bus decides who renumbers).
    CSimResult HandleRenumber(const uint8_t* pFrame, int nLen);

    // Addressed to this device: its own id; a SYS_DEVICE_ID write addressed to its new id while
    // renumbering is accepted (a device alone on its link); or an upgrade command (always id 1).
    bool Accepts(const uint8_t* pFrame, int nLen) const;
    void SetAcceptRenumber(bool b);

    uint8_t DeviceId() const;
    void SetDeviceId(uint8_t id);
    SimLevels Channel(int ch) const;
    void SetChannel(int ch, SimLevels v);
    SimProgram Program(int n) const;                 // n = 1..30
    void SetProgram(int n, const SimProgram& p);
    SimName WorkingName() const;
    SimLockBlock InputLock() const;                  // of the working program
    void SetInputLock(const SimLockBlock& b);
    SimLockBlock SystemLock() const;
    void SetSystemLock(const SimLockBlock& b);
    int ProgramInUse() const;
    int BaudIndex() const;
    int Startup() const;
    std::array<uint16_t, 4> IpAddress() const;
    std::array<uint16_t, 4> Status() const;
    int AeqChecks() const;
    std::array<uint16_t, 8> Meters() const;          // the words of the last SYS_REALTIME reply
    int FramesHandled() const;
    SimState State() const;

    bool InLoader() const;
    std::vector<uint8_t> LoaderImage() const;        // kept by the last END
    uint64_t LoaderImageHash() const;
    int LoaderBlockErrors() const;
    // The loader takes this upgrade command (group 0xC1..0xC4) but never answers it; 0 answers all.
    void SetLoaderMute(uint8_t byGroup);

private:
    CSimResult HandleFrameLocked(const uint8_t* p, int n, bool bUsb);
    std::vector<uint8_t> HandleSystem(const uint8_t* p, int nPayload);
    std::vector<uint8_t> HandleChannel(const uint8_t* p, int nPayload);
    CSimResult HandleLoaderFrame(const uint8_t* p);
    bool AcceptsLocked(const uint8_t* p, int n) const;
    void AdvanceMeters();
    uint32_t Random();

    std::vector<uint8_t> Reply(const uint8_t* pReq, uint8_t byOp, const uint8_t* pPayload, int nPayload) const;
    std::vector<uint8_t> Words(const uint8_t* pReq, std::array<uint16_t, 4> w) const;
    std::vector<uint8_t> Ack(const uint8_t* pReq, uint8_t byOp) const;

    mutable std::mutex m_mutex;
    uint8_t m_byDeviceId;
    bool m_bAcceptRenumber = true;
    SimLevels m_ch[CHANNEL_COUNT];
    SimName m_workingName{};
    SimLockBlock m_inputLock{};
    SimLockBlock m_systemLock{};
    std::array<SimProgram, PROGRAM_TABLE_SIZE> m_programs{};   // entry 0 unused
    int m_nProgramInUse = 0;
    int m_nBaudIndex = DEFAULT_BAUD_INDEX;
    int m_nStartup = 0;
    std::array<uint16_t, 4> m_ip{10, 10, 100, 254};
    int m_nAeqChecks = 0;
    std::array<uint16_t, 8> m_meters{};
    uint32_t m_nRandom;
    int m_nFrames = 0;

    // Loader
    bool m_bLoader = false;
    int m_nBlockExpected = -1;    // -1: no block open
    std::vector<uint8_t> m_block;
    std::vector<uint8_t> m_pendingImage;
    std::vector<uint8_t> m_image;
    int m_nLastBlockLen = -1;     // length of the block the last DATAEND committed
    bool m_bLastWasDataEnd = false;
    int m_nBlockErrors = 0;
    uint8_t m_byLoaderMute = 0;
};

// FNV-1a, 64 bit.
uint64_t SimImageHash(const uint8_t* p, size_t n);
