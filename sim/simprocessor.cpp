/*
 * Answers request frames from an in-memory model of the device and takes firmware images through a
 * small loader state machine. Stream frames and USB reports come in by different entry points,
 * which check them, take the mutex and meet in HandleFrameLocked; from there a frame goes to the
 * loader, system or channel handler. An empty reply means the request was refused or stays
 * unanswered. Helpers that run under the lock must not call the public getters, which would lock
 * the same non-recursive mutex again. The working levels, name and input lock are copies, separate
 * from the program table.
 */
#include "sim/simprocessor.h"

#include <algorithm>
#include <cstring>

#include "protocol/fixedtext.h"
#include "protocol/frame.h"
#include "sim/simframe.h"
#include "sim/simlog.h"

namespace {

constexpr uint16_t METER_LEVEL_MIN = 60;
constexpr uint16_t METER_LEVEL_MAX = 125;
constexpr uint16_t METER_PERCENT_MAX = 100;
constexpr uint16_t METER_BAR_MAX = 24;
constexpr uint16_t STATUS_RUNNING = 1;
constexpr uint16_t STATUS_FIRMWARE = 0x0100;
constexpr uint16_t IP_OCTET_MAX = 255;

SimName MakeName(const char* psz) {
    SimName name{};
    StoreFixedText(name.data(), PROGRAM_NAME_SIZE, psz);
    return name;
}

// Takes int so that a meter stepped below zero is still negative here and lands on lo, instead of
// wrapping to a large word first.
uint16_t Clamp(int v, int lo, int hi) { return static_cast<uint16_t>(std::clamp(v, lo, hi)); }

SimLevels Limited(SimLevels v) {
    // The front panel never goes past the top of a block's range; neither does the processor.
    return {std::min(v.wAfc, AFC_MAX), std::min(v.wAeq, AEQ_MAX), std::min(v.wAnr, ANR_MAX)};
}

}  // namespace

// With n = 0 the loop never touches p and the start value comes back, so an empty image has a
// nonzero hash.
uint64_t SimImageHash(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A zero seed is replaced because Random() only shifts and xors its state: from 0 it would return
// 0 for good, and every meter would sink to its lower limit.
CSimProcessor::CSimProcessor(uint8_t byDeviceId, uint32_t nSeed)
    : m_byDeviceId(byDeviceId), m_nRandom(nSeed == 0 ? 0x9E3779B9u : nSeed) {
    struct Preset {
        const char* pszName;
        SimLevels ch0, ch1;
    };
    static const Preset kPresets[] = {
        {"Speech", {3, 2, 5}, {3, 2, 5}},
        {"Music", {1, 4, 2}, {1, 4, 2}},
        {"Conference", {4, 3, 8}, {4, 3, 8}},
        {"Lecture", {5, 1, 12}, {2, 1, 6}},
    };
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        m_programs[static_cast<size_t>(n)].name = MakeName("");
    // Counting starts at 1 because entry 0 is unused: the presets fill programs 1 to 4, the others
    // keep an empty name and zero levels.
    size_t n = 1;
    for (const Preset& p : kPresets) {
        SimProgram& prog = m_programs[n++];
        prog.name = MakeName(p.pszName);
        prog.ch[0] = p.ch0;
        prog.ch[1] = p.ch1;
    }
    // The working state starts as if program 1 had been recalled, so levels, name and program
    // number agree. The input locks already match, all zero.
    m_ch[0] = m_programs[1].ch[0];
    m_ch[1] = m_programs[1].ch[1];
    m_workingName = m_programs[1].name;
    m_nProgramInUse = 1;
    m_meters = {90, 50, 10, 6, 84, 42, 8, 4};
}

// Xorshift: the value returned is also the next state, so the same seed gives the same run of
// meter values. The caller holds m_mutex.
uint32_t CSimProcessor::Random() {
    uint32_t x = m_nRandom;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_nRandom = x;
    return x;
}

void CSimProcessor::AdvanceMeters() {
    // With nSpan 4 the remainder is 0 to 8, so the step is -4 to 4, both ends included. A level of
    // 124 that steps by 4 is held at 125.
    auto step = [this](int nSpan) { return static_cast<int>(Random() % static_cast<uint32_t>(2 * nSpan + 1)) - nSpan; };
    for (size_t c = 0; c < CHANNEL_COUNT; ++c) {
        // Each channel owns four consecutive words, so channel 1 starts at m_meters[4].
        uint16_t* w = &m_meters[c * 4];
        w[0] = Clamp(w[0] + step(4), METER_LEVEL_MIN, METER_LEVEL_MAX);
        w[1] = Clamp(w[1] + step(5), 0, METER_PERCENT_MAX);
        w[2] = Clamp(w[2] + step(2), 0, METER_BAR_MAX);
        w[3] = Clamp(w[3] + step(2), 0, METER_BAR_MAX);
    }
}

// Link type, index, group, code and sub are echoed from the request, so the sender can match the
// answer to its question. The device id is our own at the time of the call, not the one in the
// request. The result is nPayload + FRAME_OVERHEAD bytes long.
std::vector<uint8_t> CSimProcessor::Reply(const uint8_t* pReq, uint8_t byOp, const uint8_t* pPayload,
                                          int nPayload) const {
    FrameHeader h;
    h.byOp = byOp;
    h.nLinkType = pReq[FRAME_OFS_LINK];
    h.byDeviceId = m_byDeviceId;
    h.wIndex = ReadLe16(pReq + FRAME_OFS_INDEX);
    h.byGroup = pReq[FRAME_OFS_GROUP];
    h.byCode = pReq[FRAME_OFS_CODE];
    h.bySub = pReq[FRAME_OFS_SUB];
    h.wLength = static_cast<uint16_t>(nPayload);
    std::vector<uint8_t> out(static_cast<size_t>(nPayload + FRAME_OVERHEAD));
    ComposeFrame(out.data(), h, pPayload, nPayload);
    return out;
}

std::vector<uint8_t> CSimProcessor::Words(const uint8_t* pReq, std::array<uint16_t, 4> w) const {
    uint8_t payload[8];
    for (size_t i = 0; i < 4; ++i)
        WriteLe16(payload + 2 * i, w[i]);
    return Reply(pReq, OP_REPLY_DATA, payload, 8);
}

std::vector<uint8_t> CSimProcessor::Ack(const uint8_t* pReq, uint8_t byOp) const {
    return Reply(pReq, byOp, nullptr, 0);
}

// The caller holds m_mutex. While renumbering is accepted, device 1 takes a device-id write with
// header id 5 and first payload byte 5, but not one with header id 5 and payload byte 6.
bool CSimProcessor::AcceptsLocked(const uint8_t* p, int n) const {
    if (n < FRAME_OVERHEAD)
        return false;
    const uint8_t byId = p[FRAME_OFS_DEVICE];
    if (byId == m_byDeviceId || SimIsUpgradeGroup(p[FRAME_OFS_GROUP]))
        return true;
    // The program addresses a device-id change to the new id already.
    return m_bAcceptRenumber && p[FRAME_OFS_OP] == OP_WRITE && p[FRAME_OFS_GROUP] == GROUP_SYSTEM &&
           p[FRAME_OFS_CODE] == CODE_SYS_DEVICE_ID && n > FRAME_OVERHEAD && p[FRAME_OFS_PAYLOAD] == byId;
}

bool CSimProcessor::Accepts(const uint8_t* pFrame, int nLen) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return AcceptsLocked(pFrame, nLen);
}

namespace {
// The length test comes first so that the later checks have at least a whole header to read. The
// size must equal n exactly: a frame with extra bytes behind it is refused, so callers have to cut
// the stream into frames beforehand.
bool WellFormed(const uint8_t* p, int n) {
    return n >= FRAME_OVERHEAD && SimHasStartMark(p, static_cast<size_t>(n)) && SimFrameSize(p) == n &&
           SimFrameIntact(p, n);
}
}  // namespace

// The format check needs only the caller's bytes and runs before the lock; the address check reads
// the device id and must run under it.
CSimResult CSimProcessor::HandleFrame(const uint8_t* pFrame, int nLen) {
    if (!WellFormed(pFrame, nLen))
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!AcceptsLocked(pFrame, nLen))
        return {};
    return HandleFrameLocked(pFrame, nLen, false);
}

// Skips AcceptsLocked, so the header id is not compared. HandleSystem still refuses a new id of 0
// or above DEVICE_ID_MAX, and in loader mode the write is ignored.
CSimResult CSimProcessor::HandleRenumber(const uint8_t* pFrame, int nLen) {
    if (!WellFormed(pFrame, nLen) || pFrame[FRAME_OFS_OP] != OP_WRITE ||
        pFrame[FRAME_OFS_GROUP] != GROUP_SYSTEM || pFrame[FRAME_OFS_CODE] != CODE_SYS_DEVICE_ID)
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    return HandleFrameLocked(pFrame, nLen, false);
}

CSimResult CSimProcessor::HandleUsbReport(const uint8_t* pData, int nLen) {
    uint8_t buf[SIM_USB_DATA] = {};
    // A negative length copies nothing and bytes past 64 are dropped.
    const int nCopy = std::clamp(nLen, 0, SIM_USB_DATA);
    if (nCopy > 0)
        std::memcpy(buf, pData, static_cast<size_t>(nCopy));

    std::lock_guard<std::mutex> lock(m_mutex);
    const bool bFrameStart = SimHasStartMark(buf, SIM_USB_DATA);
    // The size stays 0 without a start mark, which makes bFrame false. The range test before
    // SimFrameIntact keeps that check from running past the end of buf.
    const int nSize = bFrameStart ? SimFrameSize(buf) : 0;
    const bool bFrame = nSize > 0 && nSize <= SIM_USB_DATA && SimFrameIntact(buf, nSize);

    // Data mode lasts only while the open block is short of its announced length. Once it is full,
    // the next report is read as a frame again, normally the DATAEND.
    if (m_bLoader && m_nBlockExpected >= 0 && static_cast<int>(m_block.size()) < m_nBlockExpected) {
        // Raw image bytes, unless the report is a whole upgrade command: a head sent again (its
        // reply was lost) or an end that came before all the data. Taking those as data would
        // let a short block pass as complete; image bytes that form an intact command are unlikely.
        const bool bCommand = bFrame && buf[FRAME_OFS_OP] == OP_WRITE && SimIsUpgradeGroup(buf[FRAME_OFS_GROUP]);
        if (!bCommand) {
            // The last report of a block is usually padded, and only the missing bytes are taken.
            // A block of 100 takes 64 bytes from the first report and 36 from the second; the
            // other 28 are dropped.
            const size_t nTake = std::min<size_t>(SIM_USB_DATA, static_cast<size_t>(m_nBlockExpected) - m_block.size());
            m_block.insert(m_block.end(), buf, buf + nTake);
            m_bLastWasDataEnd = false;
            return {};
        }
    }
    if (!bFrame || !AcceptsLocked(buf, nSize)) {
        if (SimLogEnabled())
            SimLogFrame("usb", "ignored", buf, SIM_USB_DATA);
        return {};
    }
    return HandleFrameLocked(buf, nSize, true);
}

// The caller holds m_mutex and has checked the frame. Every frame that gets here is counted, even
// one that is then refused. Upgrade commands are sorted out first because they are the only ones
// that work in both modes.
CSimResult CSimProcessor::HandleFrameLocked(const uint8_t* p, int n, bool bUsb) {
    ++m_nFrames;
    const uint8_t byGroup = p[FRAME_OFS_GROUP];
    CSimResult r;
    if (SimIsUpgradeGroup(byGroup)) {
        if (!bUsb || p[FRAME_OFS_OP] != OP_WRITE)
            return r;
        if (m_bLoader) {
            r = HandleLoaderFrame(p);
            // The command has already taken effect; only its answer is dropped. To the sender this
            // looks like a lost reply, while the loader has moved on.
            if (byGroup == m_byLoaderMute)
                r.reply.clear();
            return r;
        }
        if (byGroup == GROUP_UPDATE_START) {
            // The application jumps into its loader: no answer, the USB device goes away.
            m_bLoader = true;
            // Clears whatever an earlier upgrade left half done. m_image is not touched, so the
            // last finished image stays readable until the next END.
            m_nBlockExpected = -1;
            m_block.clear();
            m_pendingImage.clear();
            m_nLastBlockLen = -1;
            m_bLastWasDataEnd = false;
            r.bAppJump = true;
        }
        return r;
    }
    if (m_bLoader)
        return r;   // the loader speaks only the upgrade commands
    const int nPayload = n - FRAME_OVERHEAD;
    if (byGroup == GROUP_SYSTEM)
        r.reply = HandleSystem(p, nPayload);
    else if (byGroup == GROUP_CH_WRITE || byGroup == GROUP_CH_READ)
        r.reply = HandleChannel(p, nPayload);
    return r;
}

// The code byte is the channel and the index is the program number, with 0 for the working levels.
// A write to program n leaves the working levels alone, even when n is the program in use.
std::vector<uint8_t> CSimProcessor::HandleChannel(const uint8_t* p, int nPayload) {
    const uint8_t byOp = p[FRAME_OFS_OP];
    const int ch = p[FRAME_OFS_CODE];
    const int n = ReadLe16(p + FRAME_OFS_INDEX);
    // Both values come from unsigned fields and cannot be negative, so the upper limits are enough
    // to protect the array accesses below.
    if (ch >= CHANNEL_COUNT || n > PROGRAM_COUNT)
        return {};
    SimLevels& levels = n == 0 ? m_ch[ch] : m_programs[static_cast<size_t>(n)].ch[ch];
    const uint8_t* pay = p + FRAME_OFS_PAYLOAD;
    if (p[FRAME_OFS_GROUP] == GROUP_CH_WRITE) {
        if (byOp != OP_WRITE || nPayload < 6)
            return {};
        // Values over the limit are cut and still acknowledged, so a sender sees what was really
        // stored only by reading it back.
        levels = Limited({ReadLe16(pay), ReadLe16(pay + 2), ReadLe16(pay + 4)});
        return Ack(p, OP_ACK_51);
    }
    if (byOp != OP_READ)
        return {};
    return Words(p, {levels.wAfc, levels.wAeq, levels.wAnr, 0});
}

std::vector<uint8_t> CSimProcessor::HandleSystem(const uint8_t* p, int nPayload) {
    const uint8_t byOp = p[FRAME_OFS_OP];
    const bool bRead = byOp == OP_READ;
    if (!bRead && byOp != OP_WRITE)
        return {};
    const int n = ReadLe16(p + FRAME_OFS_INDEX);
    const uint8_t* pay = p + FRAME_OFS_PAYLOAD;
    // Reads payload bytes 2i and 2i + 1 without a length check, so each case must test nPayload
    // before it calls this.
    auto word = [&](int i) { return ReadLe16(pay + 2 * i); };

    switch (p[FRAME_OFS_CODE]) {
    case CODE_SYS_REALTIME: {
        if (!bRead)
            return {};
        // The meters move once per read and not with time: a client that polls faster sees them
        // change faster, and Meters() stays the same between reads.
        AdvanceMeters();
        uint8_t payload[16];
        for (size_t i = 0; i < m_meters.size(); ++i)
            WriteLe16(payload + 2 * i, m_meters[i]);
        return Reply(p, OP_REPLY_DATA, payload, 16);
    }
    case CODE_SYS_STATUS:
        if (!bRead)
            return {};
        // The second word carries the low 16 bits of the check counter, so after 65535 checks it
        // starts again at 0.
        return Words(p, {STATUS_RUNNING, static_cast<uint16_t>(m_nAeqChecks & 0xFFFF), STATUS_FIRMWARE, 0});
    case CODE_SYS_AEQ_CHECK:
        if (bRead)
            return {};
        ++m_nAeqChecks;
        return Ack(p, OP_ACK_52);
    case CODE_SYS_DEVICE_ID:
        if (bRead)
            return Words(p, {m_byDeviceId, 0, 0, 0});
        if (nPayload < 1 || pay[0] == 0 || pay[0] > DEVICE_ID_MAX)
            return {};
        m_byDeviceId = pay[0];
        return Ack(p, OP_ACK_52);   // already from the new id
    case CODE_SYS_IP_ADDRESS:
        if (bRead)
            return Words(p, m_ip);
        if (nPayload < 8)
            return {};
        // All four words are tested before the first is stored, so a write of 10, 0, 300, 1 is
        // refused with the old address still whole.
        for (int i = 0; i < 4; ++i)
            if (word(i) > IP_OCTET_MAX)
                return {};
        for (int i = 0; i < 4; ++i)
            m_ip[static_cast<size_t>(i)] = word(i);
        return Ack(p, OP_ACK_52);
    case CODE_SYS_PROGRAM: {
        if (bRead)
            return Words(p, {0, 0, static_cast<uint16_t>(m_nProgramInUse), 0});
        if (nPayload < 2 || n < 1 || n > PROGRAM_COUNT)
            return {};
        SimProgram& prog = m_programs[static_cast<size_t>(n)];
        // Payload word 0 picks the direction: 0 stores the working levels and input lock into
        // program n, 1 recalls them from it. Both make n the program in use; any other word
        // returns before anything changes. The system lock takes no part.
        if (word(0) == 0) {
            prog.ch[0] = m_ch[0];
            prog.ch[1] = m_ch[1];
            prog.inputLock = m_inputLock;
            // The working program is program n from now on, under n's name.
            m_workingName = prog.name;
        } else if (word(0) == 1) {
            m_ch[0] = prog.ch[0];
            m_ch[1] = prog.ch[1];
            m_inputLock = prog.inputLock;
            m_workingName = prog.name;
        } else {
            return {};
        }
        m_nProgramInUse = n;
        return Ack(p, OP_ACK_54);
    }
    case CODE_SYS_BAUD_RATE:
        if (bRead)
            return Words(p, {static_cast<uint16_t>(m_nBaudIndex), 0, 0, 0});
        if (nPayload < 2 || word(0) >= BAUD_RATE_COUNT)
            return {};
        m_nBaudIndex = word(0);
        return Ack(p, OP_ACK_52);
    case CODE_SYS_SEARCH_DEVICE_ID:
        if (!bRead)
            return {};
        return Words(p, {m_byDeviceId, 0, 0, 0});
    case CODE_SYS_PROGRAM_NAME: {
        if (n > PROGRAM_COUNT)
            return {};
        // Renaming program n does not touch the working name, even when n is in use; the next
        // store to or recall of n copies it over.
        SimName& name = n == 0 ? m_workingName : m_programs[static_cast<size_t>(n)].name;
        if (bRead)
            return Reply(p, OP_REPLY_DATA, name.data(), PROGRAM_NAME_SIZE);
        if (nPayload < PROGRAM_NAME_SIZE)
            return {};
        std::copy(pay, pay + PROGRAM_NAME_SIZE, name.begin());
        return Ack(p, OP_ACK_54);
    }
    case CODE_SYS_STARTUP:
        if (bRead)
            return Words(p, {static_cast<uint16_t>(m_nStartup), 0, 0, 0});
        if (nPayload < 2 || word(0) > PROGRAM_COUNT)
            return {};
        m_nStartup = word(0);
        return Ack(p, OP_ACK_52);
    case CODE_SYS_PROGRAM_DELETE:
        if (bRead || n < 1 || n > PROGRAM_COUNT)
            return {};
        // Only the name is cleared. The levels and input lock stay in the entry, and recalling it
        // still loads them.
        m_programs[static_cast<size_t>(n)].name = MakeName("");
        return Ack(p, OP_ACK_54);
    case CODE_SYS_LOCK_BLOCK: {
        const int nPart = p[FRAME_OFS_SUB];
        // The index must be in range even for the system lock, although it then selects nothing.
        if (n > PROGRAM_COUNT || (nPart != LOCK_INPUT && nPart != LOCK_SYSTEM))
            return {};
        // One system lock for the device; an input lock per program and one for the working program.
        SimLockBlock& block = nPart == LOCK_SYSTEM ? m_systemLock
                              : n == 0             ? m_inputLock
                                                   : m_programs[static_cast<size_t>(n)].inputLock;
        if (bRead)
            return Reply(p, OP_REPLY_DATA, block.data(), LOCK_BLOCK_SIZE);
        if (nPayload < LOCK_BLOCK_SIZE)
            return {};
        std::copy(pay, pay + LOCK_BLOCK_SIZE, block.begin());
        return Ack(p, OP_ACK_54);
    }
    default:
        return {};
    }
}

// An upgrade runs START, then DATAHEAD, raw data and DATAEND for each block, then END. The data
// itself is collected in HandleUsbReport, not here. A refused step gets no reply and is counted in
// m_nBlockErrors.
CSimResult CSimProcessor::HandleLoaderFrame(const uint8_t* p) {
    CSimResult r;
    const int nLen = ReadLe16(p + FRAME_OFS_LENGTH);
    // The flag is read and cleared before the switch, so any other loader command in between ends
    // the chance to repeat a DATAEND. The branches that accept one set it again.
    const bool bWasDataEnd = m_bLastWasDataEnd;
    m_bLastWasDataEnd = false;
    switch (p[FRAME_OFS_GROUP]) {
    case GROUP_UPDATE_START:
        m_nBlockExpected = -1;
        m_block.clear();
        m_pendingImage.clear();
        m_nLastBlockLen = -1;
        r.reply = Ack(p, OP_ACK_51);
        break;
    case GROUP_UPDATE_DATAHEAD:
        // A repeated head starts its block over: data that arrived before it is dropped, not
        // joined to the new data.
        m_block.clear();
        // The image limit is checked against the announced length, before any data is taken. With
        // 10484000 bytes pending, a head of 2048 would give 10486048, over the 10485760 allowed.
        // Refusing closes the block, so the reports that follow are not collected as data.
        if (nLen < 1 || nLen > SIM_LOADER_BLOCK_MAX ||
            m_pendingImage.size() + static_cast<size_t>(nLen) > SIM_LOADER_IMAGE_MAX) {
            m_nBlockExpected = -1;
            ++m_nBlockErrors;
            break;
        }
        m_nBlockExpected = nLen;
        r.reply = Ack(p, OP_ACK_51);
        break;
    case GROUP_UPDATE_DATAEND:
        // Three lengths must agree: the head's, the end's and the bytes received. With head and
        // end both 100 but only one report in between, the block holds 64 bytes and is refused.
        if (m_nBlockExpected >= 0 && nLen == m_nBlockExpected && static_cast<int>(m_block.size()) == nLen) {
            m_pendingImage.insert(m_pendingImage.end(), m_block.begin(), m_block.end());
            m_nLastBlockLen = nLen;
            m_nBlockExpected = -1;
            m_block.clear();
            m_bLastWasDataEnd = true;
            r.reply = Ack(p, OP_ACK_51);
        } else if (m_nBlockExpected < 0 && bWasDataEnd && nLen == m_nLastBlockLen) {
            // The same end again: our reply was lost. Answer, but keep the block only once.
            m_bLastWasDataEnd = true;
            r.reply = Ack(p, OP_ACK_51);
        } else {
            if (SimLogEnabled())
                SimLog("loader: block refused, head " + std::to_string(m_nBlockExpected) + " end " +
                       std::to_string(nLen) + " received " + std::to_string(m_block.size()));
            // Only this block is lost. The blocks committed earlier stay in m_pendingImage, so the
            // sender can go on with a new head for the same block.
            ++m_nBlockErrors;
            m_nBlockExpected = -1;
            m_block.clear();
        }
        break;
    case GROUP_UPDATE_END:
        // Only committed blocks reach the image; a block still open is dropped. An END with no
        // block committed replaces the old image with an empty one. There is no reply: the caller
        // learns of it from bLoaderDone.
        m_image = std::move(m_pendingImage);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
        // upgrade.
        m_pendingImage.clear();
        m_nBlockExpected = -1;
        m_block.clear();
        m_bLoader = false;
        r.bLoaderDone = true;
        break;
    default:
        break;
    }
    return r;
}

void CSimProcessor::SetAcceptRenumber(bool b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAcceptRenumber = b;
}
uint8_t CSimProcessor::DeviceId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byDeviceId;
}
void CSimProcessor::SetDeviceId(uint8_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_byDeviceId = id;
}
// A channel out of range gives zero levels, which look the same as a channel really set to zero.
SimLevels CSimProcessor::Channel(int ch) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ch >= 0 && ch < CHANNEL_COUNT ? m_ch[ch] : SimLevels{};
}
void CSimProcessor::SetChannel(int ch, SimLevels v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ch >= 0 && ch < CHANNEL_COUNT)
        m_ch[ch] = Limited(v);
}
// Returns a copy, so later changes do not show in it. Number 0 gives an empty program, never the
// unused entry.
SimProgram CSimProcessor::Program(int n) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return n >= 1 && n <= PROGRAM_COUNT ? m_programs[static_cast<size_t>(n)] : SimProgram{};
}
void CSimProcessor::SetProgram(int n, const SimProgram& p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (n >= 1 && n <= PROGRAM_COUNT) {
        SimProgram& dst = m_programs[static_cast<size_t>(n)];
        // The plain copy brings the name and input lock over; the levels are then replaced by
        // limited ones, so a direct set obeys the same ranges as a channel write.
        dst = p;
        dst.ch[0] = Limited(p.ch[0]);
        dst.ch[1] = Limited(p.ch[1]);
    }
}
SimName CSimProcessor::WorkingName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workingName;
}
SimLockBlock CSimProcessor::InputLock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputLock;
}
void CSimProcessor::SetInputLock(const SimLockBlock& b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputLock = b;
}
SimLockBlock CSimProcessor::SystemLock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_systemLock;
}
void CSimProcessor::SetSystemLock(const SimLockBlock& b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_systemLock = b;
}
int CSimProcessor::ProgramInUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nProgramInUse;
}
int CSimProcessor::BaudIndex() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBaudIndex;
}
int CSimProcessor::Startup() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nStartup;
}
std::array<uint16_t, 4> CSimProcessor::IpAddress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ip;
}
// Builds the same four words as the CODE_SYS_STATUS reply; the two must be changed together.
std::array<uint16_t, 4> CSimProcessor::Status() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {STATUS_RUNNING, static_cast<uint16_t>(m_nAeqChecks & 0xFFFF), STATUS_FIRMWARE, 0};
}
int CSimProcessor::AeqChecks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nAeqChecks;
}
std::array<uint16_t, 8> CSimProcessor::Meters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_meters;
}
int CSimProcessor::FramesHandled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFrames;
}
SimState CSimProcessor::State() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    SimState s;
    // Skips the unused entry 0, so programs[0] in the result is program 1.
    std::copy(m_programs.begin() + 1, m_programs.end(), s.programs.begin());
    s.nProgramInUse = m_nProgramInUse;
    s.workingName = m_workingName;
    std::copy(std::begin(m_ch), std::end(m_ch), std::begin(s.ch));
    s.inputLock = m_inputLock;
    s.systemLock = m_systemLock;
    s.byDeviceId = m_byDeviceId;
    s.ip = m_ip;
    s.nBaudIndex = m_nBaudIndex;
    s.nStartup = m_nStartup;
    s.nAeqChecks = m_nAeqChecks;
    s.bInLoader = m_bLoader;
    // The hash runs over the whole image with the mutex held, so transports wait while a large one
    // is being hashed.
    s.nLoaderImageHash = SimImageHash(m_image.data(), m_image.size());
    return s;
}
bool CSimProcessor::InLoader() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bLoader;
}
std::vector<uint8_t> CSimProcessor::LoaderImage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}
uint64_t CSimProcessor::LoaderImageHash() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SimImageHash(m_image.data(), m_image.size());
}
// The setting outlives an upgrade: neither START nor END resets it.
void CSimProcessor::SetLoaderMute(uint8_t byGroup) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_byLoaderMute = byGroup;
}

int CSimProcessor::LoaderBlockErrors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBlockErrors;
}
