/*
 * Holds the levels of two input channels and turns them, together with the shared global tables,
 * into request frames. An edit marks its block dirty; MakeNextPending later clears one such mark
 * and builds a write of that channel, or a real-time poll when nothing is waiting. The builders
 * check their arguments, start from DefaultHeader, adjust the header and end in Build, which
 * allocates the frame. They read the global tables at the moment of the call, so a table must hold
 * its new values before the frame is made.
 */
#include "protocol/audiodata.h"

#include <algorithm>
#include <cstring>

namespace {
bool ValidOp(uint8_t op) { return op == OP_READ || op == OP_WRITE; }
// The upper bound is inclusive: PROGRAM_COUNT itself passes, so every table indexed by a checked n
// needs PROGRAM_COUNT + 1 entries.
bool ValidProgram(int n) { return n >= 0 && n <= PROGRAM_COUNT; }
bool ValidChannel(int ch) { return ch == 0 || ch == 1; }

// Fills exactly 8 bytes, each word low byte first: 3, 0, 2, 0 becomes 03 00 00 00 02 00 00 00.
void PutWords(uint8_t* p, uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    WriteLe16(p, w0);
    WriteLe16(p + 2, w1);
    WriteLe16(p + 4, w2);
    WriteLe16(p + 6, w3);
}
}  // namespace

// ---- CAudioInData ---------------------------------------------------------------------------

void CAudioInData::SetAfc(uint16_t v) {
    m_wAfc = v;
    m_bAfcDirty = 1;
    gChannelParams[m_nChannel].wAfc = v;
    // The bypass follows the level, so a new nonzero level also ends a bypass that was set by
    // hand.
    m_bAfcBypass = (v == 0);
}

void CAudioInData::SetAeq(uint16_t v) {
    m_wAeq = v;
    m_bAeqDirty = 1;
    gChannelParams[m_nChannel].wAeq = v;
    m_bAeqBypass = (v == 0);
}

void CAudioInData::SetAnr(uint16_t v) {
    m_wAnr = v;
    m_bAnrDirty = 1;
    gChannelParams[m_nChannel].wAnr = v;
    m_bAnrBypass = (v == 0);
}

void CAudioInData::SetAfcBypass(int b) {
    // The level is kept so that it can return: with level 5, bypass 1 makes the next channel write
    // carry 0, and bypass 0 makes it carry 5 again.
    m_bAfcBypass = b;
    m_bAfcDirty = 1;
}

void CAudioInData::SetAeqBypass(int b) {
    m_bAeqBypass = b;
    m_bAeqDirty = 1;
}

void CAudioInData::SetAnrBypass(int b) {
    m_bAnrBypass = b;
    m_bAnrDirty = 1;
}

void CAudioInData::LoadFromTable(const ChannelParamRecord* pTable) {
    const ChannelParamRecord& r = pTable[m_nChannel];
    m_wAfc = r.wAfc;
    m_wAeq = r.wAeq;
    m_wAnr = r.wAnr;
    // The table has no bypass field, so a bypass set by hand over a nonzero level is lost here;
    // only level 0 comes back as bypassed.
    m_bAfcBypass = (m_wAfc == 0);
    m_bAeqBypass = (m_wAeq == 0);
    m_bAnrBypass = (m_wAnr == 0);
}

void CAudioInData::LoadFromTableKeepingEdits(ChannelParamRecord* pTable) {
    ChannelParamRecord& r = pTable[m_nChannel];
    // Handles one block. With the level at 3 and the table at 7, a dirty block puts 3 into the
    // table and keeps its bypass, while a block that is not dirty takes 7 and has its bypass
    // cleared. The flag comes in by value and stays set, so the edit is still waiting to be sent
    // afterwards.
    auto take = [](uint16_t& wLevel, int& bBypass, int bDirty, uint16_t& wTable) {
        if (bDirty) {
            wTable = wLevel;
            return;
        }
        wLevel = wTable;
        bBypass = (wLevel == 0);
    };
    take(m_wAfc, m_bAfcBypass, m_bAfcDirty, r.wAfc);
    take(m_wAeq, m_bAeqBypass, m_bAeqDirty, r.wAeq);
    take(m_wAnr, m_bAnrBypass, m_bAnrDirty, r.wAnr);
}

int CAudioInData::TakeDirty() {
    // Stops at the first flag found, so three edited blocks take three calls. The caller's channel
    // write carries all three levels each time, and the later frames repeat whatever has not
    // changed in between.
    for (int* flag : {&m_bAfcDirty, &m_bAeqDirty, &m_bAnrDirty}) {
        if (*flag) {
            *flag = 0;
            return 1;
        }
    }
    return 0;
}

int CAudioInData::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU16(m_wAfc);
        ar.WriteU16(m_wAeq);
        ar.WriteU16(m_wAnr);
        ar.WriteU32(static_cast<uint32_t>(m_bAfcBypass));
        ar.WriteU32(static_cast<uint32_t>(m_bAeqBypass));
        ar.WriteU32(static_cast<uint32_t>(m_bAnrBypass));
        ar.WriteU32(static_cast<uint32_t>(m_nChannel));
        return 1;
    }
    uint16_t afc = 0, aeq = 0, anr = 0;
    uint32_t afcBypass = 0, aeqBypass = 0, anrBypass = 0, channel = 0;
    // The results of the single reads can be ignored because a failed archive stays failed; the
    // one check after the last read covers all seven. Until then only locals are filled.
    ar.ReadU16(afc);
    ar.ReadU16(aeq);
    ar.ReadU16(anr);
    ar.ReadU32(afcBypass);
    ar.ReadU32(aeqBypass);
    ar.ReadU32(anrBypass);
    ar.ReadU32(channel);   // read to keep the layout; the object keeps its own channel
    if (ar.Failed())
        return 0;
    // Loading sets no dirty flag and does not touch gChannelParams, so loaded levels are neither
    // queued for sending nor mirrored by this call.
    m_wAfc = std::min(afc, AFC_MAX);
    m_wAeq = std::min(aeq, AEQ_MAX);
    m_wAnr = std::min(anr, ANR_MAX);
    m_bAfcBypass = afcBypass != 0;
    m_bAeqBypass = aeqBypass != 0;
    m_bAnrBypass = anrBypass != 0;
    return 1;
}

int CAudioInRoute::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        m_Channels[0].Serialize(ar);
        m_Channels[1].Serialize(ar);
        return 1;
    }
    // Load into copies so that a short archive leaves both channels as they were.
    std::array<CAudioInData, CHANNEL_COUNT> loaded = m_Channels;
    if (!loaded[0].Serialize(ar) || !loaded[1].Serialize(ar))
        return 0;
    // The copies began as the current channels, so the dirty flags and channel numbers, which a
    // load leaves alone, survive the assignment.
    m_Channels = loaded;
    return 1;
}

// ---- CAudioData -----------------------------------------------------------------------------

void CAudioData::LoadFromTable(const ChannelParamRecord* pTable) {
    m_Route.GetAt(0).LoadFromTable(pTable);
    m_Route.GetAt(1).LoadFromTable(pTable);
}

void CAudioData::LoadFromTableKeepingEdits(ChannelParamRecord* pTable) {
    m_Route.GetAt(0).LoadFromTableKeepingEdits(pTable);
    m_Route.GetAt(1).LoadFromTableKeepingEdits(pTable);
}

void CAudioData::DiscardEdits() {
    m_Route.GetAt(0).DiscardEdits();
    m_Route.GetAt(1).DiscardEdits();
}

std::unique_ptr<CSendData> CAudioData::MakeNextPending() {
    // Channel 1 gets its turn only when channel 0 has no flag left. The flag is cleared as the
    // frame is built, not when it is answered, so this method does not make a lost frame again by
    // itself.
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        if (m_Route.GetAt(ch).TakeDirty())
            return MakeChannelWrite(ch);
    return MakeSysRealtime();
}

// The length and sub fields keep their FrameHeader defaults; a builder that needs other values
// must set them before it calls Build.
FrameHeader CAudioData::DefaultHeader(uint8_t op, uint8_t group, uint8_t code) const {
    FrameHeader h;
    h.byOp = op;
    h.nLinkType = gLinkType;
    h.byDeviceId = m_nDeviceId;
    h.wIndex = m_nCurrentProgram;
    h.byGroup = group;
    h.byCode = code;
    return h;
}

// Allocates the payload size plus FRAME_OVERHEAD and hands the buffer to the returned object. The
// length field in h is not derived from nPayload or compared with it, because the loader frames
// need the two to differ; other builders must keep them equal themselves.
std::unique_ptr<CSendData> CAudioData::Build(const FrameHeader& h, const uint8_t* pPayload,
                                             int nPayload) const {
    // Each call composes in its own buffer, so builders may run on any thread.
    const int n = nPayload + FRAME_OVERHEAD;
    auto buf = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
    ComposeFrame(buf.get(), h, pPayload, nPayload);
    auto pSend = std::make_unique<CSendData>();
    pSend->SetData(std::move(buf));
    pSend->SetLength(n);
    return pSend;
}

std::unique_ptr<CSendData> CAudioData::BuildFourWords(uint8_t op, uint8_t code, const uint16_t* w,
                                                      uint16_t wIndex) const {
    if (!ValidOp(op))
        return nullptr;
    FrameHeader h = DefaultHeader(op, GROUP_SYSTEM, code);
    h.wIndex = wIndex;
    uint8_t payload[8];
    // The words are packed for a read too, so w must point to four valid words whatever the
    // operation. A read then sends none of them: its length is 0.
    PutWords(payload, w[0], w[1], w[2], w[3]);
    const int nPayload = op == OP_WRITE ? 8 : 0;
    h.wLength = static_cast<uint16_t>(nPayload);
    return Build(h, payload, nPayload);
}

std::unique_ptr<CSendData> CAudioData::MakeSysRealtime() const {
    return Build(DefaultHeader(OP_READ, GROUP_SYSTEM, CODE_SYS_REALTIME), nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeSysStatus() const {
    return Build(DefaultHeader(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS), nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeSysAeqCheck() const {
    return Build(DefaultHeader(OP_WRITE, GROUP_SYSTEM, CODE_SYS_AEQ_CHECK), nullptr, 0);
}

// The frame is still addressed to m_nDeviceId, and the new id travels only in the payload. The
// model's own address does not change here.
std::unique_ptr<CSendData> CAudioData::MakeSysDeviceId(uint8_t op, uint8_t id) const {
    const uint16_t w[4] = {id, 0, 0, 0};   // byte 0 = id, bytes 1..7 = 0
    return BuildFourWords(op, CODE_SYS_DEVICE_ID, w, m_nCurrentProgram);
}

std::unique_ptr<CSendData> CAudioData::MakeSysIpAddress(uint8_t op) const {
    return BuildFourWords(op, CODE_SYS_IP_ADDRESS, gSysIpAddress, m_nCurrentProgram);
}

std::unique_ptr<CSendData> CAudioData::MakeSysProgram(uint8_t op, int n) const {
    if (!ValidProgram(n))
        return nullptr;
    // A write of program 5 has index 5, while a read has index 0 and uses n only for the range
    // check. The payload of a write is gSysProgram as it stands; it is not made from n.
    const uint16_t wIndex = op == OP_WRITE ? static_cast<uint16_t>(n) : 0;
    return BuildFourWords(op, CODE_SYS_PROGRAM, gSysProgram, wIndex);
}

std::unique_ptr<CSendData> CAudioData::MakeSysBaudRate(uint8_t op) const {
    return BuildFourWords(op, CODE_SYS_BAUD_RATE, gSysBaudRate, m_nCurrentProgram);
}

std::unique_ptr<CSendData> CAudioData::MakeSysStartup(uint8_t op) const {
    return BuildFourWords(op, CODE_SYS_STARTUP, gSysStartup, m_nCurrentProgram);
}

std::unique_ptr<CSendData> CAudioData::MakeSysSearchDeviceId(uint8_t id) const {
    FrameHeader h = DefaultHeader(OP_READ, GROUP_SYSTEM, CODE_SYS_SEARCH_DEVICE_ID);
    // Only this frame's address is replaced, so ids can be probed one after another without
    // changing m_nDeviceId.
    h.byDeviceId = id;
    return Build(h, nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeSysProgramNameRead(int n) const {
    if (!ValidProgram(n))
        return nullptr;
    FrameHeader h = DefaultHeader(OP_READ, GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME);
    h.wIndex = static_cast<uint16_t>(n);
    return Build(h, nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeSysProgramNameWrite(int n) const {
    if (!ValidProgram(n))
        return nullptr;
    FrameHeader h = DefaultHeader(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME);
    h.wIndex = static_cast<uint16_t>(n);
    h.wLength = PROGRAM_NAME_SIZE;
    // The whole fixed-size entry is sent, however short the name in it is.
    return Build(h, gProgramNames[n], PROGRAM_NAME_SIZE);
}

std::unique_ptr<CSendData> CAudioData::MakeSysProgramDelete(int n) const {
    if (!ValidProgram(n))
        return nullptr;
    FrameHeader h = DefaultHeader(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM_DELETE);
    // The index alone names the program to delete; it need not be the current one, and there is no
    // payload.
    h.wIndex = static_cast<uint16_t>(n);
    return Build(h, nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeSysLockBlock(uint8_t op, int n, int part) const {
    if (!ValidOp(op) || !ValidProgram(n) || (part != LOCK_INPUT && part != LOCK_SYSTEM))
        return nullptr;
    FrameHeader h = DefaultHeader(op, GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK);
    h.wIndex = static_cast<uint16_t>(n);
    // The part goes into the sub field, since the index already holds the program number.
    h.bySub = static_cast<uint8_t>(part);
    uint8_t block[LOCK_BLOCK_SIZE];
    // Filled for a read as well, but sent only with a write.
    gLockRecords[n].GetBlock(part, block);
    const int nPayload = op == OP_WRITE ? LOCK_BLOCK_SIZE : 0;
    h.wLength = static_cast<uint16_t>(nPayload);
    return Build(h, block, nPayload);
}

std::unique_ptr<CSendData> CAudioData::MakeChannelWrite(int ch) const {
    if (!ValidChannel(ch))
        return nullptr;
    const CAudioInData& c = m_Route.GetAt(ch);
    FrameHeader h = DefaultHeader(OP_WRITE, GROUP_CH_WRITE, static_cast<uint8_t>(ch));
    h.wLength = 8;
    uint8_t payload[8];
    // Bypassed blocks go out as 0: AFC 3, AEQ 4 with bypass on and ANR 2 give the words 3, 0, 2,
    // 0. The index stays the current program.
    PutWords(payload, c.EffectiveAfc(), c.EffectiveAeq(), c.EffectiveAnr(), 0);
    return Build(h, payload, 8);
}

std::unique_ptr<CSendData> CAudioData::MakeChannelBankWrite(int ch, int n) const {
    if (!ValidChannel(ch) || !ValidProgram(n))
        return nullptr;
    // Takes the stored levels of program n from the bank, not the channel objects, so unsent edits
    // and hand-set bypasses have no influence. The index is n instead of the current program.
    const ChannelParamRecord& r = gProgramBank[n][ch];
    FrameHeader h = DefaultHeader(OP_WRITE, GROUP_CH_WRITE, static_cast<uint8_t>(ch));
    h.wIndex = static_cast<uint16_t>(n);
    h.wLength = 8;
    uint8_t payload[8];
    PutWords(payload, r.wAfc, r.wAeq, r.wAnr, 0);
    return Build(h, payload, 8);
}

std::unique_ptr<CSendData> CAudioData::MakeChannelRead(int ch) const {
    if (!ValidChannel(ch))
        return nullptr;
    // The one read that carries a payload: eight zero bytes.
    FrameHeader h = DefaultHeader(OP_READ, GROUP_CH_READ, static_cast<uint8_t>(ch));
    h.wLength = 8;
    const uint8_t payload[8] = {};
    return Build(h, payload, 8);
}

std::unique_ptr<CSendData> CAudioData::BuildUpdate(uint8_t group, uint16_t len) const {
    // Loader commands: always device 1, program 0; head and end carry the block size in
    // Length while the frame itself has no payload.
    FrameHeader h = DefaultHeader(OP_WRITE, group, 0);
    h.byDeviceId = 1;
    h.wIndex = 0;
    h.wLength = len;
    return Build(h, nullptr, 0);
}

std::unique_ptr<CSendData> CAudioData::MakeUpdateStart() const { return BuildUpdate(GROUP_UPDATE_START, 0); }
std::unique_ptr<CSendData> CAudioData::MakeUpdateDataHead(uint16_t len) const {
    return BuildUpdate(GROUP_UPDATE_DATAHEAD, len);
}
// A len of 256 gives a length field of 256 in a frame that is only FRAME_OVERHEAD bytes long.
std::unique_ptr<CSendData> CAudioData::MakeUpdateDataEnd(uint16_t len) const {
    return BuildUpdate(GROUP_UPDATE_DATAEND, len);
}
std::unique_ptr<CSendData> CAudioData::MakeUpdateEnd() const { return BuildUpdate(GROUP_UPDATE_END, 0); }
