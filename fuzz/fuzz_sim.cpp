// The simulated processor's receive side under arbitrary bytes: it answers anyone who reaches
// it, so nothing a peer sends may crash it, read out of bounds, loop or corrupt its state.
//
// Input: one selector byte, the mode's own bytes (device ids), then pieces, each preceded by
// its length (one byte below 0x80, else 15 bits over two bytes).
//   selector bits 0-2  mode (taken modulo the mode count)
//   bit 3              build frames from the pieces (fuzzshape.h): writes, reads or any op
//   bit 4              log hook installed (the --verbose paths)
//   bits 5-6           bus: devices beyond the first two

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzshape.h"
#include "protocol/frame.h"
#include "sim/simbus.h"
#include "sim/simfaults.h"
#include "sim/simframe.h"
#include "sim/simframereader.h"
#include "sim/simlog.h"
#include "sim/simprocessor.h"

namespace {

enum Mode { kStream, kBus, kUsb, kUsbLoader, kWholeFrames, kFaults, kModeCount };

#define CHECK(cond)               \
    do {                          \
        if (!(cond))              \
            __builtin_trap();     \
    } while (0)

struct Input {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;

    bool Byte(uint8_t* pOut) {
        if (pos >= n)
            return false;
        *pOut = p[pos++];
        return true;
    }
    // The next piece, or false at the end of the input.
    bool Piece(std::vector<uint8_t>& piece) {
        uint8_t b = 0;
        if (!Byte(&b))
            return false;
        size_t len = b;
        if (b & 0x80) {
            uint8_t lo = 0;
            Byte(&lo);
            len = static_cast<size_t>(b & 0x7F) << 8 | lo;
        }
        len = std::min(len, n - pos);
        piece.assign(p + pos, p + pos + len);
        pos += len;
        return true;
    }
};

// A reply is one intact frame with a reply op that echoes its request's address fields.
void CheckReply(const std::vector<uint8_t>& reply, const uint8_t* pReq) {
    if (reply.empty())
        return;
    const int n = static_cast<int>(reply.size());
    CHECK(n >= FRAME_OVERHEAD && n <= FRAME_MAX_SIZE);
    CHECK(SimHasStartMark(reply.data(), reply.size()));
    CHECK(ReadLe16(reply.data() + FRAME_OFS_LENGTH) + FRAME_OVERHEAD == n);
    CHECK(SimFrameIntact(reply.data(), n));
    const uint8_t byOp = reply[FRAME_OFS_OP];
    CHECK(byOp == OP_REPLY_DATA || byOp == OP_ACK_51 || byOp == OP_ACK_52 || byOp == OP_ACK_54);
    CHECK(reply[FRAME_OFS_GROUP] == pReq[FRAME_OFS_GROUP] && reply[FRAME_OFS_CODE] == pReq[FRAME_OFS_CODE] &&
          reply[FRAME_OFS_SUB] == pReq[FRAME_OFS_SUB] &&
          ReadLe16(reply.data() + FRAME_OFS_INDEX) == ReadLe16(pReq + FRAME_OFS_INDEX) &&
          reply[FRAME_OFS_LINK] == EffectiveLinkType(pReq[FRAME_OFS_LINK]));
}

bool LevelsInRange(const SimLevels& v) { return v.wAfc <= AFC_MAX && v.wAeq <= AEQ_MAX && v.wAnr <= ANR_MAX; }

// Whatever it was sent, the processor's state stays inside its tables.
void CheckState(const CSimProcessor& sim) {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        CHECK(LevelsInRange(sim.Channel(ch)));
    for (int n = 1; n <= PROGRAM_COUNT; ++n) {
        const SimProgram prog = sim.Program(n);
        CHECK(LevelsInRange(prog.ch[0]) && LevelsInRange(prog.ch[1]));
    }
    CHECK(sim.ProgramInUse() >= 1 && sim.ProgramInUse() <= PROGRAM_COUNT);
    CHECK(sim.BaudIndex() >= 0 && sim.BaudIndex() < BAUD_RATE_COUNT);
    CHECK(sim.Startup() >= 0 && sim.Startup() <= PROGRAM_COUNT);
    for (uint16_t octet : sim.IpAddress())
        CHECK(octet <= 255);
    CHECK(sim.DeviceId() >= 1 && sim.DeviceId() <= DEVICE_ID_MAX);
    const auto m = sim.Meters();
    for (size_t c = 0; c < CHANNEL_COUNT; ++c) {
        CHECK(m[c * 4] >= 60 && m[c * 4] <= 125 && m[c * 4 + 1] <= 100);
        CHECK(m[c * 4 + 2] <= 24 && m[c * 4 + 3] <= 24);
    }
    CHECK(sim.LoaderImage().size() <= SIM_LOADER_IMAGE_MAX);
}

uint8_t DeviceIdFrom(uint8_t b) { return static_cast<uint8_t>(1 + b % DEVICE_ID_MAX); }

// A TCP or WiFi connection: one reader in front of one processor. Every byte fed ends up in a
// frame, dropped or still buffered.
void RunStream(Input& in, bool bShape) {
    uint8_t id = 0;
    in.Byte(&id);
    CSimProcessor sim(DeviceIdFrom(id));
    CSimFrameReader reader;
    std::vector<uint8_t> piece;
    std::vector<uint8_t> frame;
    size_t nFed = 0;
    size_t nFramed = 0;
    while (in.Piece(piece)) {
        if (bShape)
            ShapePiece(piece, OP_WRITE, OP_READ);
        reader.Feed(piece.data(), piece.size());
        nFed += piece.size();
        CHECK(reader.Buffered() <= CSimFrameReader::kMaxBuffered);
        while (reader.Next(frame)) {
            const int n = static_cast<int>(frame.size());
            CHECK(n >= FRAME_OVERHEAD && n <= FRAME_MAX_SIZE && SimFrameIntact(frame.data(), n));
            nFramed += frame.size();
            const CSimResult r = sim.HandleFrame(frame.data(), n);
            CheckReply(r.reply, frame.data());
            if (!r.reply.empty())
                CHECK(r.reply[FRAME_OFS_DEVICE] == sim.DeviceId());
            // The loader lives on USB only.
            CHECK(!r.bAppJump && !r.bLoaderDone && !sim.InLoader());
        }
        CHECK(nFramed + reader.DroppedBytes() + reader.Buffered() == nFed);
    }
    CheckState(sim);
}

// The RS485 bus: several devices behind one reader.
void RunBus(Input& in, bool bShape, int nExtra) {
    CSimBus bus;
    for (int i = 0; i < 2 + nExtra; ++i) {
        uint8_t id = 0;
        in.Byte(&id);
        bus.Add(std::make_shared<CSimProcessor>(DeviceIdFrom(id), static_cast<uint32_t>(i + 1)));
    }
    std::vector<uint8_t> piece;
    size_t nFed = 0;
    size_t nFramed = 0;
    while (in.Piece(piece)) {
        if (bShape)
            ShapePiece(piece, OP_WRITE, OP_READ);
        nFed += piece.size();
        for (const SimExchange& x : bus.Feed(piece.data(), piece.size())) {
            const int n = static_cast<int>(x.request.size());
            CHECK(n >= FRAME_OVERHEAD && SimFrameIntact(x.request.data(), n));
            nFramed += x.request.size();
            CheckReply(x.reply, x.request.data());
            if (!x.reply.empty()) {
                bool bKnown = false;
                for (const auto& dev : bus.Devices())
                    bKnown = bKnown || dev->DeviceId() == x.reply[FRAME_OFS_DEVICE];
                CHECK(bKnown);
            }
        }
        CHECK(nFramed + bus.Reader().DroppedBytes() + bus.Reader().Buffered() == nFed);
    }
    for (const auto& dev : bus.Devices()) {
        CHECK(!dev->InLoader());
        CheckState(*dev);
    }
}

// USB output reports of any length, in normal mode or after the loader jump.
void RunUsb(Input& in, bool bShape, bool bLoader) {
    uint8_t id = 0;
    in.Byte(&id);
    CSimProcessor sim(DeviceIdFrom(id));
    if (bLoader) {
        FrameHeader h;
        h.byOp = OP_WRITE;
        h.byGroup = GROUP_UPDATE_START;
        uint8_t start[FRAME_OVERHEAD];
        ComposeFrame(start, h, nullptr, 0);
        CHECK(sim.HandleUsbReport(start, FRAME_OVERHEAD).bAppJump && sim.InLoader());
    }
    std::vector<uint8_t> piece;
    while (in.Piece(piece)) {
        if (bShape)
            ShapePiece(piece, OP_WRITE, OP_READ);
        const bool bWasLoader = sim.InLoader();
        const CSimResult r = sim.HandleUsbReport(piece.data(), static_cast<int>(piece.size()));
        if (!r.reply.empty()) {
            // What the device answered was a frame within one report.
            CHECK(piece.size() >= static_cast<size_t>(FRAME_OVERHEAD) && r.reply.size() <= SIM_USB_DATA);
            CheckReply(r.reply, piece.data());
        }
        CHECK(!r.bAppJump || (!bWasLoader && sim.InLoader()));
        CHECK(!r.bLoaderDone || (bWasLoader && !sim.InLoader()));
        CHECK(!(r.bAppJump && r.bLoaderDone));
    }
    CheckState(sim);
}

// Whole frames as a transport hands them over, and the bus's renumbering path, with any length.
void RunWholeFrames(Input& in, bool bShape) {
    uint8_t id = 0;
    in.Byte(&id);
    CSimProcessor sim(DeviceIdFrom(id));
    std::vector<uint8_t> piece;
    uint8_t nTurn = 0;
    while (in.Piece(piece)) {
        if (bShape)
            ShapePiece(piece, OP_WRITE, OP_READ);
        const int n = static_cast<int>(piece.size());
        const bool bAccepted = sim.Accepts(piece.data(), n);
        const bool bRenumber = (nTurn++ & 1) != 0;
        const CSimResult r = bRenumber ? sim.HandleRenumber(piece.data(), n) : sim.HandleFrame(piece.data(), n);
        if (!r.reply.empty()) {
            CHECK(n >= FRAME_OVERHEAD && (bRenumber || bAccepted));
            CheckReply(r.reply, piece.data());
        }
        CHECK(!sim.InLoader());
    }
    CheckState(sim);
}

// The --fault option: a refused option changes nothing; the faults it sets shape replies sanely.
void RunFaults(Input& in) {
    CSimFaultTable table;
    std::vector<uint8_t> piece;
    while (in.Piece(piece)) {
        const std::string text(piece.begin(), piece.end());
        std::array<CSimFaults, SIM_TRANSPORT_COUNT> before;
        for (size_t t = 0; t < before.size(); ++t)
            before[t] = table.For(static_cast<SimTransport>(t));
        std::string err;
        if (!table.Add(text, &err)) {
            CHECK(!err.empty());
            for (size_t t = 0; t < before.size(); ++t)
                CHECK(table.For(static_cast<SimTransport>(t)) == before[t]);
        }
    }
    const std::vector<uint8_t> replies[] = {{}, {0x42}, std::vector<uint8_t>(FRAME_OVERHEAD, 0x5A)};
    for (size_t t = 0; t < SIM_TRANSPORT_COUNT; ++t) {
        const CSimFaults f = table.For(static_cast<SimTransport>(t));
        CHECK(f.nDropEvery >= 0 && f.nDelayMs >= 0 && f.nBadCheckEvery >= 0 && f.nBadEndEvery >= 0 &&
              f.nStrayEvery >= 0 && f.nSplitPauseMs >= -1 && f.nCloseAfter >= 0);
        CSimFaultState state;
        for (int i = 0; i < 6; ++i) {
            const std::vector<uint8_t>& reply = replies[static_cast<size_t>(i) % 3];
            const CSimFaultOutcome o = state.Apply(f, reply);
            size_t nBytes = 0;
            for (const SimChunk& c : o.chunks) {
                CHECK(!c.bytes.empty() && c.nDelayMs >= 0);
                nBytes += c.bytes.size();
            }
            CHECK(o.chunks.size() <= 2 && nBytes <= reply.size() + 1);
            CHECK(!reply.empty() || o.chunks.empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    Input in{data, size, 1};
    const bool bShape = (sel & 0x08) != 0;
    size_t nLogLines = 0;
    if (sel & 0x10)
        SetSimLog([&nLogLines](const std::string&) { ++nLogLines; });
    switch ((sel & 7) % kModeCount) {
    case kStream: RunStream(in, bShape); break;
    case kBus: RunBus(in, bShape, (sel >> 5) & 3); break;
    case kUsb: RunUsb(in, bShape, false); break;
    case kUsbLoader: RunUsb(in, bShape, true); break;
    case kWholeFrames: RunWholeFrames(in, bShape); break;
    default: RunFaults(in); break;
    }
    SetSimLog({});
    return 0;
}
