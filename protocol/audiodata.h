#pragma once
// The PC-side model of the processor's two input channels, the device address and program
// number used in every frame, and the builders of every request the program sends.

#include <array>
#include <cstdint>
#include <memory>

#include "protocol/archive.h"
#include "protocol/frame.h"
#include "protocol/lockrecord.h"
#include "protocol/protocoldefs.h"
#include "protocol/senddata.h"
#include "protocol/tables.h"

// One input channel: levels as the user chose them, bypass flags and what is still to be sent.
class CAudioInData {
public:
    explicit CAudioInData(int nChannel = 0) : m_nChannel(nChannel) {}

    uint16_t GetAfc() const { return m_wAfc; }
    uint16_t GetAeq() const { return m_wAeq; }
    uint16_t GetAnr() const { return m_wAnr; }
    int IsAfcBypass() const { return m_bAfcBypass; }
    int IsAeqBypass() const { return m_bAeqBypass; }
    int IsAnrBypass() const { return m_bAnrBypass; }
    int IsAfcDirty() const { return m_bAfcDirty; }
    int IsAeqDirty() const { return m_bAeqDirty; }
    int IsAnrDirty() const { return m_bAnrDirty; }
    int GetChannel() const { return m_nChannel; }

    // Store the level, mark it for sending, mirror it into gChannelParams; level 0 bypasses
    // the block and any other level un-bypasses it.
    void SetAfc(uint16_t v);
    void SetAeq(uint16_t v);
    void SetAnr(uint16_t v);
    // Store the flag and mark the block for sending; level and table stay as they are.
    void SetAfcBypass(int b);
    void SetAeqBypass(int b);
    void SetAnrBypass(int b);

    // The word sent for a block: 0 while bypassed, the stored level otherwise.
    uint16_t EffectiveAfc() const { return m_bAfcBypass ? 0 : m_wAfc; }
    uint16_t EffectiveAeq() const { return m_bAeqBypass ? 0 : m_wAeq; }
    uint16_t EffectiveAnr() const { return m_bAnrBypass ? 0 : m_wAnr; }

    // Levels from entry m_nChannel of the table; bypass = (level == 0); dirty flags untouched.
    void LoadFromTable(const ChannelParamRecord* pTable);
    // The same for the blocks not waiting to be sent; a block the user changed since keeps its
    // level and bypass and puts its level back into the table, so the edit is sent on top.
    void LoadFromTableKeepingEdits(ChannelParamRecord* pTable);
    // Forgets the changes not yet sent (the working program is about to be replaced).
    void DiscardEdits() { m_bAfcDirty = m_bAeqDirty = m_bAnrDirty = 0; }

    // Clears the first dirty flag (AFC, AEQ, ANR order); returns 1 when one was set.
    int TakeDirty();

    // 22 bytes: AFC, AEQ, ANR as u16, then AFC/AEQ/ANR bypass and the channel as u32.
    // Loading reads all seven fields first and applies nothing if the archive runs short;
    // levels are limited to their ranges, bypass flags to 0/1, and the object keeps its own
    // channel number (it indexes gChannelParams, so a file must never move it).
    // Returns 1 on success.
    int Serialize(CArchive& ar);

private:
    uint16_t m_wAfc = 0;
    uint16_t m_wAeq = 0;
    uint16_t m_wAnr = 0;
    int m_bAfcBypass = 0;
    int m_bAeqBypass = 0;
    int m_bAnrBypass = 0;
    int m_bAfcDirty = 0;
    int m_bAeqDirty = 0;
    int m_bAnrDirty = 0;
    int m_nChannel = 0;
};

// Always exactly the two channels, element i being channel i.
class CAudioInRoute {
public:
    CAudioInRoute() : m_Channels{CAudioInData(0), CAudioInData(1)} {}
    int GetSize() const { return CHANNEL_COUNT; }
    CAudioInData& GetAt(int i) { return m_Channels[static_cast<size_t>(i & 1)]; }
    const CAudioInData& GetAt(int i) const { return m_Channels[static_cast<size_t>(i & 1)]; }
    int Serialize(CArchive& ar);   // channel 0 then channel 1, nothing of its own

private:
    std::array<CAudioInData, CHANNEL_COUNT> m_Channels;
};

class CAudioData {
public:
    CAudioInData& GetChannel(int ch) { return m_Route.GetAt(ch); }
    const CAudioInData& GetChannel(int ch) const { return m_Route.GetAt(ch); }
    CAudioInRoute& GetRoute() { return m_Route; }
    void SetDeviceId(uint8_t id) { m_nDeviceId = id; }
    uint8_t GetDeviceId() const { return m_nDeviceId; }
    void SetCurrentProgram(uint16_t n) { m_nCurrentProgram = n; }
    uint16_t GetCurrentProgram() const { return m_nCurrentProgram; }

    void LoadFromTable(const ChannelParamRecord* pTable);
    void LoadFromTableKeepingEdits(ChannelParamRecord* pTable);
    void DiscardEdits();
    // Next frame for an empty queue: a channel write for the first dirty flag (channel 0
    // first, one flag per call), else a real-time poll. Never returns null.
    std::unique_ptr<CSendData> MakeNextPending();
    int Serialize(CArchive& ar) { return m_Route.Serialize(ar); }

    // Request builders. Each returns a new frame with the CSendData defaults (kind Normal,
    // step 0, to be sent). Builders taking a program number accept 0..30, channels 0..1, lock
    // parts 0..1, operations OP_READ/OP_WRITE; anything else returns null.
    std::unique_ptr<CSendData> MakeSysRealtime() const;
    std::unique_ptr<CSendData> MakeSysStatus() const;
    std::unique_ptr<CSendData> MakeSysAeqCheck() const;
    std::unique_ptr<CSendData> MakeSysDeviceId(uint8_t op, uint8_t id) const;
    std::unique_ptr<CSendData> MakeSysIpAddress(uint8_t op) const;
    std::unique_ptr<CSendData> MakeSysProgram(uint8_t op, int n) const;
    std::unique_ptr<CSendData> MakeSysBaudRate(uint8_t op) const;
    std::unique_ptr<CSendData> MakeSysSearchDeviceId(uint8_t id) const;
    std::unique_ptr<CSendData> MakeSysProgramNameRead(int n) const;
    std::unique_ptr<CSendData> MakeSysProgramNameWrite(int n) const;
    std::unique_ptr<CSendData> MakeSysStartup(uint8_t op) const;
    std::unique_ptr<CSendData> MakeSysProgramDelete(int n) const;
    std::unique_ptr<CSendData> MakeSysLockBlock(uint8_t op, int n, int part) const;
    std::unique_ptr<CSendData> MakeChannelWrite(int ch) const;
    std::unique_ptr<CSendData> MakeChannelBankWrite(int ch, int n) const;
    std::unique_ptr<CSendData> MakeChannelRead(int ch) const;
    std::unique_ptr<CSendData> MakeUpdateStart() const;
    std::unique_ptr<CSendData> MakeUpdateDataHead(uint16_t len) const;
    std::unique_ptr<CSendData> MakeUpdateDataEnd(uint16_t len) const;
    std::unique_ptr<CSendData> MakeUpdateEnd() const;

private:
    // Header with the defaults: link from gLinkType, our device id, the current program.
    FrameHeader DefaultHeader(uint8_t op, uint8_t group, uint8_t code) const;
    std::unique_ptr<CSendData> Build(const FrameHeader& h, const uint8_t* pPayload, int nPayload) const;
    std::unique_ptr<CSendData> BuildFourWords(uint8_t op, uint8_t code, const uint16_t* pWords,
                                              uint16_t wIndex) const;
    std::unique_ptr<CSendData> BuildUpdate(uint8_t group, uint16_t len) const;

    CAudioInRoute m_Route;
    uint8_t m_nDeviceId = 1;
    uint16_t m_nCurrentProgram = 0;
};
