// The processor against the command catalogue: every request answered as the reply table says,
// every write changing the state as a processor would, addressing, meters, the loader and the
// state as qm3sim prints it.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <numeric>

#include "protocol/fixedtext.h"
#include "protocol/sequences.h"
#include "sim/simbus.h"
#include "sim/simfaults.h"
#include "sim/simframe.h"
#include "sim/simstate.h"
#include "simtestutil.h"

using namespace simtest;

namespace {

// Checks a simulated processor from the outside: requests are built from the process-wide tables,
// passed to the device as frames, and the reply bytes and the device's getters are compared with
// fixed values. The fixture serves the tests of single requests; those on the bus, the frame
// reader, the faults, the USB loader and the JSON state stand alone and build their own devices.
// Since the gSys tables, gProgramNames and gLinkType outlive a test, they are reset before
// requests are built from them. A test that writes a setting fills the table first and builds the
// request afterwards.
class ProcessorTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so values one test left in the tables cannot end up in
    // the next one's requests.
    void SetUp() override {
        ResetProcessTables();
        gLinkType = LINK_NETWORK;
    }
    // Id 1 and meter seed 7. The id has to match the one CAudioData addresses after construction,
    // or the requests would get no answer.
    CSimProcessor sim{1, 7};
    CAudioData audio;
};

struct Expect {
    // In the catalogue test 0 stands for "any acknowledgement"; it is replaced by the received op
    // before CheckHeader sees it.
    uint8_t byOp;
    uint8_t byGroup;
    uint8_t byCode;
    uint16_t wIndex;
    uint8_t bySub;
    // Payload bytes only: a reply with 8 is 28 bytes long in total, as the frame adds 20.
    int nPayload;
};

// Compares everything but the payload and the link byte. The device id is fixed at 1, so replies
// of a renumbered device cannot be checked with it. A failed ASSERT leaves only this function; the
// calling test goes on.
void CheckHeader(const std::vector<uint8_t>& r, const Expect& e) {
    // The size comes first because the lines below read at fixed offsets and would run past a
    // short or empty reply.
    ASSERT_EQ(r.size(), static_cast<size_t>(e.nPayload + FRAME_OVERHEAD));
    int nLen = 0;
    EXPECT_EQ(ValidateFrame(r.data(), static_cast<int>(r.size()), &nLen), FrameStatus::Ok);
    EXPECT_EQ(r[FRAME_OFS_OP], e.byOp);
    EXPECT_EQ(r[FRAME_OFS_DEVICE], 1);
    EXPECT_EQ(r[FRAME_OFS_GROUP], e.byGroup);
    EXPECT_EQ(r[FRAME_OFS_CODE], e.byCode);
    EXPECT_EQ(ReadLe16(r.data() + FRAME_OFS_INDEX), e.wIndex);
    EXPECT_EQ(r[FRAME_OFS_SUB], e.bySub);
    EXPECT_EQ(ReadLe16(r.data() + FRAME_OFS_LENGTH), e.nPayload);
}

// Splits the payload into little-endian words. It expects a whole frame: the last two bytes, the
// check byte and the end mark, are taken off the size, so an 8-byte payload gives exactly four
// words.
std::vector<uint16_t> Words(const std::vector<uint8_t>& r) {
    std::vector<uint16_t> w;
    for (size_t i = FRAME_OFS_PAYLOAD; i + 1 < r.size() - 2; i += 2)
        w.push_back(ReadLe16(r.data() + i));
    return w;
}

// The field has a fixed width and needs no terminator, so p must point at PROGRAM_NAME_SIZE
// readable bytes. The padding does not show up in the result, which lets names be compared with
// plain literals.
std::string Name(const uint8_t* p) { return LoadFixedText(p, PROGRAM_NAME_SIZE); }

}  // namespace

// The requests are built before the first one is sent, so they carry the values of the freshly
// reset tables. Reads stand before writes because their expected words are the device's starting
// values.
TEST_F(ProcessorTest, AnswersEveryRequestOfTheCatalogue) {
    // With current program 0 a channel read addresses the working program and carries Index 0; any
    // other value would appear as the Index of the reply.
    audio.SetCurrentProgram(0);
    struct Case {
        const char* pszName;
        std::unique_ptr<CSendData> req;
        Expect e;
        std::vector<uint16_t> words;   // expected payload words, empty: not compared here
    };
    std::vector<Case> cases;
    // Takes over the request. A Case can only be moved, since it holds a unique_ptr, which is why
    // the list is filled here and not by an initializer list.
    auto add = [&](const char* n, std::unique_ptr<CSendData> r, Expect e, std::vector<uint16_t> w = {}) {
        cases.push_back({n, std::move(r), e, std::move(w)});
    };
    // No words are given for the meters, as they move from one request to the next; their ranges
    // have a test of their own.
    add("realtime", audio.MakeSysRealtime(), {OP_REPLY_DATA, 0xD0, 0x00, 0, 0, 16});
    add("status", audio.MakeSysStatus(), {OP_REPLY_DATA, 0xD0, 0x01, 0, 0, 8});
    add("device id read", audio.MakeSysDeviceId(OP_READ, 1), {OP_REPLY_DATA, 0xD0, 0x03, 0, 0, 8}, {1, 0, 0, 0});
    add("ip read", audio.MakeSysIpAddress(OP_READ), {OP_REPLY_DATA, 0xD0, 0x04, 0, 0, 8}, {10, 10, 100, 254});
    // The third word is the program in use, 1 on a new device.
    add("program read", audio.MakeSysProgram(OP_READ, 0), {OP_REPLY_DATA, 0xD0, 0x05, 0, 0, 8}, {0, 0, 1, 0});
    add("baud read", audio.MakeSysBaudRate(OP_READ), {OP_REPLY_DATA, 0xD0, 0x06, 0, 0, 8}, {3, 0, 0, 0});
    // Only the device with the searched id replies, so the search has to name this device's own id
    // to get an answer.
    add("search own id", audio.MakeSysSearchDeviceId(1), {OP_REPLY_DATA, 0xD0, 0x07, 0, 0, 8});
    add("name read 2", audio.MakeSysProgramNameRead(2), {OP_REPLY_DATA, 0xD0, 0x08, 2, 0, 12});
    add("startup read", audio.MakeSysStartup(OP_READ), {OP_REPLY_DATA, 0xD0, 0x09, 0, 0, 8}, {0, 0, 0, 0});
    // Index is the program whose lock is meant, and Sub tells an input lock (0) from the system
    // lock (1).
    add("input lock read 5", audio.MakeSysLockBlock(OP_READ, 5, LOCK_INPUT), {OP_REPLY_DATA, 0xD0, 0xFF, 5, 0, 10});
    add("system lock read", audio.MakeSysLockBlock(OP_READ, 0, LOCK_SYSTEM), {OP_REPLY_DATA, 0xD0, 0xFF, 0, 1, 10});
    // On channel requests the code is the channel, counted from 0. The words are the AFC, AEQ and
    // ANR levels, followed by a zero.
    add("channel 1 read", audio.MakeChannelRead(1), {OP_REPLY_DATA, 0x03, 0x01, 0, 0, 8}, {3, 2, 5, 0});
    // From here on the requests only expect an acknowledgement, marked by op 0 and a payload of 0.
    add("aeq check", audio.MakeSysAeqCheck(), {0, 0xD0, 0x02, 0, 0, 0});
    add("device id write", audio.MakeSysDeviceId(OP_WRITE, 1), {0, 0xD0, 0x03, 0, 0, 0});
    add("ip write", audio.MakeSysIpAddress(OP_WRITE), {0, 0xD0, 0x04, 0, 0, 0});
    add("baud write", audio.MakeSysBaudRate(OP_WRITE), {0, 0xD0, 0x06, 0, 0, 0});
    add("name write 4", audio.MakeSysProgramNameWrite(4), {0, 0xD0, 0x08, 4, 0, 0});
    add("startup write", audio.MakeSysStartup(OP_WRITE), {0, 0xD0, 0x09, 0, 0, 0});
    add("delete 6", audio.MakeSysProgramDelete(6), {0, 0xD0, 0x0A, 6, 0, 0});
    add("lock write 3", audio.MakeSysLockBlock(OP_WRITE, 3, LOCK_INPUT), {0, 0xD0, 0xFF, 3, 0, 0});
    add("channel 0 write", audio.MakeChannelWrite(0), {0, 0x01, 0x00, 0, 0, 0});
    add("bank write 9", audio.MakeChannelBankWrite(1, 9), {0, 0x01, 0x01, 9, 0, 0});
    // The reset table holds action 0, so this write stores the working program to program 2
    // instead of recalling it.
    add("program store 2", audio.MakeSysProgram(OP_WRITE, 2), {0, 0xD0, 0x05, 2, 0, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::vector<uint8_t> r = Ask(sim, c.req);
        if (c.e.byOp == 0) {   // writes: any of the three acknowledgements, no payload
            ASSERT_FALSE(r.empty());
            const uint8_t op = r[FRAME_OFS_OP];
            EXPECT_TRUE(op == OP_ACK_51 || op == OP_ACK_52 || op == OP_ACK_54) << int(op);
            // The op is known to be an acknowledgement by now, so it is passed as its own expected
            // value and the remaining header fields are checked as for a read.
            CheckHeader(r, {op, c.e.byGroup, c.e.byCode, c.e.wIndex, c.e.bySub, 0});
            continue;
        }
        CheckHeader(r, c.e);
        if (!c.words.empty()) {
            EXPECT_EQ(Words(r), c.words);
        }
    }
}

// The link byte is taken from gLinkType when the request is built, so the type is switched before
// each request and the same device has to follow it from frame to frame.
TEST_F(ProcessorTest, RepliesEchoTheLinkTypeOfTheRequest) {
    for (int link : {LINK_USB_HID, LINK_RS485, LINK_WIFI, LINK_NETWORK}) {
        gLinkType = link;
        const auto r = Ask(sim, audio.MakeSysStatus());
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[FRAME_OFS_LINK], link);
    }
}

TEST_F(ProcessorTest, ConnectSequenceFillsTheProgramsTables) {
    CCommand cmd;
    ASSERT_EQ(QueueConnectSequence(audio, cmd), CONNECT_SEQUENCE_FRAMES);
    // Drive passes the queued requests to the device and lets the replies fill the tables, which
    // the lines below then read. The queue must be empty afterwards.
    EXPECT_EQ(Drive(cmd, sim), CONNECT_SEQUENCE_FRAMES);
    EXPECT_EQ(cmd.GetSendDataCount(), 0);
    EXPECT_EQ(gSysDeviceId[0], 1);
    EXPECT_EQ(gSysIpAddress[3], 254);
    EXPECT_EQ(gSysProgram[2], 1);
    EXPECT_EQ(gSysBaudRate[0], DEFAULT_BAUD_INDEX);
    // Names are indexed by program number from 1, while gChannelParams below counts channels from
    // 0.
    EXPECT_EQ(Name(gProgramNames[1]), "Speech");
    EXPECT_EQ(Name(gProgramNames[3]), "Conference");
    // A program without a name holds only padding, which reads as an empty string.
    EXPECT_EQ(Name(gProgramNames[30]), "");
    EXPECT_EQ(gChannelParams[0].wAfc, 3);
    EXPECT_EQ(gChannelParams[1].wAnr, 5);
}

// The steps build on each other: program 7 is named and stored, another program is recalled over
// the working one, the name of 7 is deleted, and 7 is recalled again to show that its levels and
// lock outlived the deletion.
TEST_F(ProcessorTest, StoreRecallDeleteAndNames) {
    sim.SetChannel(0, {5, 5, 15});
    sim.SetChannel(1, {1, 0, 2});
    // Byte 3 is the "password set" flag and the last six bytes are the password.
    SimLockBlock lock{1, 0, 0, 1, 'a', 'b', 'c', 'd', 'e', 'f'};
    sim.SetInputLock(lock);

    StoreFixedText(gProgramNames[7], PROGRAM_NAME_SIZE, "Choir");
    // The name goes to program 7 ahead of the store, so the check further down also shows that
    // storing leaves it in place.
    ASSERT_FALSE(Ask(sim, audio.MakeSysProgramNameWrite(7)).empty());
    gSysProgram[0] = 0;   // store
    ASSERT_FALSE(Ask(sim, audio.MakeSysProgram(OP_WRITE, 7)).empty());
    // A copy, so the comparisons are not touched by later requests.
    SimProgram p7 = sim.Program(7);
    EXPECT_EQ(p7.ch[0], (SimLevels{5, 5, 15}));
    EXPECT_EQ(p7.ch[1], (SimLevels{1, 0, 2}));
    EXPECT_EQ(p7.inputLock, lock);
    EXPECT_EQ(Name(p7.name.data()), "Choir");
    // Storing also makes the target the program in use.
    EXPECT_EQ(sim.ProgramInUse(), 7);

    gSysProgram[0] = 1;   // recall program 2 into the working program
    ASSERT_FALSE(Ask(sim, audio.MakeSysProgram(OP_WRITE, 2)).empty());
    EXPECT_EQ(sim.Channel(0), sim.Program(2).ch[0]);
    // Program 2 has no lock, and its empty block must replace the one set above; a recall that
    // copied only the levels would leave the old lock active.
    EXPECT_EQ(sim.InputLock(), SimLockBlock{});
    EXPECT_EQ(sim.ProgramInUse(), 2);
    EXPECT_EQ(Name(sim.WorkingName().data()), "Music");

    ASSERT_FALSE(Ask(sim, audio.MakeSysProgramDelete(7)).empty());
    EXPECT_EQ(Name(sim.Program(7).name.data()), "");
    EXPECT_EQ(sim.Program(7).ch[0], (SimLevels{5, 5, 15}));   // only the name goes

    // Recall of a program with a lock brings its lock into the working program.
    gSysProgram[0] = 1;
    ASSERT_FALSE(Ask(sim, audio.MakeSysProgram(OP_WRITE, 7)).empty());
    EXPECT_EQ(sim.InputLock(), lock);
}

// Each write is checked through a getter that bypasses the protocol, so a reply that merely looks
// right is not enough.
TEST_F(ProcessorTest, LockBlocksAndSystemWrites) {
    const uint8_t block[10] = {5, 0, 0, 1, 'p', 'a', 's', 's', 'w', 'd'};
    // Record 0 is used for the system lock, records from 1 up for the input lock of the program
    // with that number.
    gLockRecords[0].SetBlock(LOCK_SYSTEM, block);
    ASSERT_FALSE(Ask(sim, audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_SYSTEM)).empty());
    EXPECT_EQ(0, std::memcmp(sim.SystemLock().data(), block, 10));
    gLockRecords[12].SetBlock(LOCK_INPUT, block);
    ASSERT_FALSE(Ask(sim, audio.MakeSysLockBlock(OP_WRITE, 12, LOCK_INPUT)).empty());
    // Index 12 selects the stored program, so the block must turn up there and nowhere in the
    // working program.
    EXPECT_EQ(0, std::memcmp(sim.Program(12).inputLock.data(), block, 10));
    EXPECT_EQ(sim.InputLock(), SimLockBlock{});   // the working program's stays

    const auto r = Ask(sim, audio.MakeSysLockBlock(OP_READ, 12, LOCK_INPUT));
    // 20 bytes of frame around the 10-byte block; the size is checked before the payload is read.
    ASSERT_EQ(r.size(), 30u);
    EXPECT_EQ(0, std::memcmp(r.data() + FRAME_OFS_PAYLOAD, block, 10));

    gSysIpAddress[0] = 192;
    gSysIpAddress[1] = 168;
    gSysIpAddress[2] = 1;
    gSysIpAddress[3] = 20;
    ASSERT_FALSE(Ask(sim, audio.MakeSysIpAddress(OP_WRITE)).empty());
    EXPECT_EQ(sim.IpAddress(), (std::array<uint16_t, 4>{192, 168, 1, 20}));
    // 10 is the highest baud index accepted and 30, below, the highest startup value; 11 and 31
    // are refused in the test of bad requests.
    gSysBaudRate[0] = 10;
    ASSERT_FALSE(Ask(sim, audio.MakeSysBaudRate(OP_WRITE)).empty());
    EXPECT_EQ(sim.BaudIndex(), 10);
    gSysStartup[0] = 30;
    ASSERT_FALSE(Ask(sim, audio.MakeSysStartup(OP_WRITE)).empty());
    EXPECT_EQ(sim.Startup(), 30);
    ASSERT_FALSE(Ask(sim, audio.MakeSysAeqCheck()).empty());
    EXPECT_EQ(sim.AeqChecks(), 1);
    EXPECT_EQ(Words(Ask(sim, audio.MakeSysStatus()))[1], 1);
}

TEST_F(ProcessorTest, ChannelWritesReachWorkingOrStoredProgramAndAreLimited) {
    // The bank is indexed by program, then channel. Index 9 sends the levels to the stored program
    // 9.
    gProgramBank[9][1] = {2, 3, 4, {}};
    ASSERT_FALSE(Ask(sim, audio.MakeChannelBankWrite(1, 9)).empty());
    EXPECT_EQ(sim.Program(9).ch[1], (SimLevels{2, 3, 4}));
    EXPECT_EQ(sim.Channel(1), (SimLevels{3, 2, 5}));   // working program untouched

    audio.SetCurrentProgram(9);   // bulk read: channel reads carry Index = program
    const auto r = Ask(sim, audio.MakeChannelRead(1));
    CheckHeader(r, {OP_REPLY_DATA, 0x03, 0x01, 9, 0, 8});
    // The same three levels written through the bank come back, which shows that read and write
    // address the same stored channel.
    EXPECT_EQ(Words(r), (std::vector<uint16_t>{2, 3, 4, 0}));

    // Levels beyond a block's range are held at its top.
    Ask(sim, Frame(OP_WRITE, GROUP_CH_WRITE, 0, 0, {9, 0, 9, 0, 99, 0, 0, 0}));
    // The payload holds the little-endian words 9, 9 and 99, and Index 0 aims at the working
    // program. Levels that are too high are limited and accepted, unlike the out-of-range settings
    // in the next test, which are refused.
    EXPECT_EQ(sim.Channel(0), (SimLevels{AFC_MAX, AEQ_MAX, ANR_MAX}));
}

// A refusal is silence, not an error reply. The settings are compared with their starting values
// afterwards, since a device could stay silent and still have stored the bad value.
TEST_F(ProcessorTest, RequestsOutsideTheTablesGetNoAnswerAndChangeNothing) {
    // The arguments of Frame are op, group, code, index and payload, then device id and Sub.
    // Payload words are little-endian, so the bytes 0, 1 in the address row are 0 + 1 * 256 = 256,
    // one above the largest octet.
    const std::vector<std::vector<uint8_t>> bad = {
        Frame(OP_READ, GROUP_CH_READ, 2, 0, std::vector<uint8_t>(8)),                  // channel 2
        Frame(OP_WRITE, GROUP_CH_WRITE, 0, 31, {1, 0, 1, 0, 1, 0, 0, 0}),              // program 31
        Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 31),                       // name 31
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM, 0, {1, 0, 0, 0, 0, 0, 0, 0}),  // recall 0
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM, 3, {7, 0, 0, 0, 0, 0, 0, 0}),  // unknown action
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_BAUD_RATE, 0, {11, 0, 0, 0, 0, 0, 0, 0}),
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_STARTUP, 0, {31, 0, 0, 0, 0, 0, 0, 0}),
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_IP_ADDRESS, 0, {0, 1, 0, 0, 0, 0, 0, 0}),  // octet 256
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_DEVICE_ID, 0, {0, 0, 0, 0, 0, 0, 0, 0}), // id 0
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK, 0, std::vector<uint8_t>(10), 1, 2),  // part 2
        Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 3, {'x'}),                // short name
        Frame(OP_READ, GROUP_SYSTEM, 0x0B),                                            // unknown code
        Frame(0x99, GROUP_SYSTEM, CODE_SYS_STATUS),                                    // unknown op
        Frame(OP_WRITE, GROUP_UPDATE_START, 0),                                        // loader jump, not on TCP
    };
    // The device is shared by the whole list, so a case that wrongly took effect would also change
    // the state for the cases after it.
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_TRUE(Ask(sim, bad[i]).empty()) << "case " << i;
    EXPECT_EQ(sim.BaudIndex(), DEFAULT_BAUD_INDEX);
    EXPECT_EQ(sim.Startup(), 0);
    EXPECT_EQ(sim.DeviceId(), 1);
    EXPECT_EQ(sim.ProgramInUse(), 1);
    EXPECT_FALSE(sim.InLoader());
}

TEST_F(ProcessorTest, AnswersOnlyItsOwnIdUntilRenumbered) {
    // The last argument addresses the frame to device 2; the frame is otherwise one that device 1
    // answers.
    EXPECT_TRUE(Ask(sim, Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS, 0, {}, 2)).empty());
    EXPECT_TRUE(Ask(sim, audio.MakeSysSearchDeviceId(37)).empty());

    // The device-id dialog addresses the change to the new id already.
    audio.SetDeviceId(37);
    // The write is accepted although it carries 37 while the device is still 1: it has to be an
    // exception to the id check, or a device could not be renumbered this way. The acknowledgement
    // already bears the new id.
    const auto ack = Ask(sim, audio.MakeSysDeviceId(OP_WRITE, 37));
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(ack[FRAME_OFS_DEVICE], 37);
    EXPECT_EQ(sim.DeviceId(), 37);

    const auto search = Ask(sim, audio.MakeSysSearchDeviceId(37));
    ASSERT_FALSE(search.empty());
    EXPECT_EQ(search[FRAME_OFS_DEVICE], 37);
    audio.SetDeviceId(1);
    // The old id has to be dead after the change, or two devices could answer to it on a shared
    // line.
    EXPECT_TRUE(Ask(sim, audio.MakeSysStatus()).empty());
    // A frame that fails its check is never answered.
    audio.SetDeviceId(37);
    auto f = Bytes(audio.MakeSysStatus());
    // The last but one byte is the check byte. Flipping one bit makes it wrong for certain, and as
    // the frame is addressed to the right id, the silence can only come from the check.
    f[f.size() - 2] ^= 1;
    EXPECT_TRUE(Ask(sim, f).empty());
}

TEST_F(ProcessorTest, MetersStayInRangeAndFollowTheSeed) {
    // a and b share a seed and must give the same values; c has another one and must differ from a
    // at some point.
    CSimProcessor a(1, 42), b(1, 42), c(1, 43);
    bool bMoved = false;
    bool bDiffers = false;
    std::array<uint16_t, 8> first{};
    for (int i = 0; i < 500; ++i) {
        const auto r = Words(Ask(a, audio.MakeSysRealtime()));
        // Each device is asked exactly once per round, so a and b stay at the same step of their
        // sequences.
        ASSERT_EQ(r, Words(Ask(b, audio.MakeSysRealtime())));
        // One difference in 500 rounds is enough; single rounds may agree by chance.
        bDiffers |= r != Words(Ask(c, audio.MakeSysRealtime()));
        // The reply holds four words per channel, so channel 0 uses words 0 to 3 and channel 1
        // words 4 to 7.
        for (size_t ch = 0; ch < 2; ++ch) {
            EXPECT_GE(r[ch * 4], 60);
            EXPECT_LE(r[ch * 4], 125);
            EXPECT_LE(r[ch * 4 + 1], 100);
            EXPECT_LE(r[ch * 4 + 2], 24);
            EXPECT_LE(r[ch * 4 + 3], 24);
        }
        // The first sample is kept as the reference; a later one that differs proves that the
        // meters are not frozen.
        if (i == 0)
            std::copy(r.begin(), r.end(), first.begin());
        else
            bMoved |= !std::equal(r.begin(), r.end(), first.begin());
    }
    EXPECT_TRUE(bMoved);
    EXPECT_TRUE(bDiffers);
}

// ---- two devices on one line

TEST(SimBus, EachDeviceAnswersItsOwnIdAndRenumberGoesToTheLastHeard) {
    ResetProcessTables();
    gLinkType = LINK_RS485;
    // Held by shared pointers, so the test can still look at a device after handing it to the bus.
    auto d1 = std::make_shared<CSimProcessor>(1);
    auto d3 = std::make_shared<CSimProcessor>(3);
    CSimBus bus;
    bus.Add(d1);
    bus.Add(d3);
    CAudioData audio;

    std::vector<uint8_t> stream;
    // The three searches go into one buffer, so the bus has to separate the frames itself. No
    // device has id 2.
    for (uint8_t id : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        const auto f = Bytes(audio.MakeSysSearchDeviceId(id));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const auto x = bus.Feed(stream.data(), stream.size());
    // One entry per frame, also for the unanswered one, whose reply is empty. That keeps replies
    // and requests in step by position.
    ASSERT_EQ(x.size(), 3u);
    ASSERT_FALSE(x[0].reply.empty());
    EXPECT_EQ(x[0].reply[FRAME_OFS_DEVICE], 1);
    EXPECT_TRUE(x[1].reply.empty());
    ASSERT_FALSE(x[2].reply.empty());
    EXPECT_EQ(x[2].reply[FRAME_OFS_DEVICE], 3);

    // Talking to 3, then moving it to 9: only device 3 changes.
    audio.SetDeviceId(3);
    auto f = Bytes(audio.MakeSysStatus());
    // This exchange makes device 3 the last one heard. It must come before the renumbering,
    // because that is addressed to 9, an id neither device has, and the bus can only pick the
    // device by who spoke last.
    ASSERT_EQ(bus.Feed(f.data(), f.size()).size(), 1u);
    audio.SetDeviceId(9);
    f = Bytes(audio.MakeSysDeviceId(OP_WRITE, 9));
    const auto r = bus.Feed(f.data(), f.size());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].reply.empty());
    EXPECT_EQ(d3->DeviceId(), 9);
    EXPECT_EQ(d1->DeviceId(), 1);
}

// ---- stream reassembly

TEST(SimFrameReader, DropsGarbageBrokenAndOversizeFramesAndResynchronises) {
    const auto good = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS);
    auto badEnd = good;
    badEnd.back() = 0xCD;
    auto oversize = good;
    // The reader has to reject this length as soon as it sees it. Waiting for 401 payload bytes
    // would swallow both good frames that follow.
    WriteLe16(oversize.data() + FRAME_OFS_LENGTH, 401);
    struct Case {
        const char* pszName;
        std::vector<uint8_t> before;
    };
    const std::vector<Case> cases = {
        {"garbage", {0x00, 0x11, 0x5A, 0x5A, 0xFF}},
        {"bad end", badEnd},
        {"oversize length", oversize},
        {"half a frame", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"start mark only", {0x5A, 0x5A, 0x5A, 0xCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimFrameReader reader;
        std::vector<uint8_t> stream = c.before;
        // Two good frames follow the broken start because the first may be lost: after half a
        // frame of 10 bytes, the beginning of the next one is taken for the missing rest. The
        // second has to get through.
        stream.insert(stream.end(), good.begin(), good.end());
        stream.insert(stream.end(), good.begin(), good.end());
        // Fed a byte at a time, as a slow serial line would.
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> frame;
        for (uint8_t b : stream) {
            reader.Feed(&b, 1);
            // Drained after each byte, since one byte can complete a frame and Next returns one
            // frame per call.
            while (reader.Next(frame))
                frames.push_back(frame);
        }
        ASSERT_GE(frames.size(), 1u);
        EXPECT_EQ(frames.back(), good);
        // A frame may be missing, but none may be delivered damaged.
        for (const auto& fr : frames)
            EXPECT_EQ(fr, good);
        // Three bytes are less than the four-byte start mark 5A 5A 5A CC, so no more than the
        // beginning of a mark may be left waiting.
        EXPECT_LE(reader.Buffered(), 3u);
    }
}

TEST(SimFrameReader, EndlessStreamStaysBounded) {
    CSimFrameReader reader;
    // Each 5A could begin a start mark, so a reader that keeps possible starts has the most reason
    // here to keep everything.
    std::vector<uint8_t> junk(10000, 0x5A);
    reader.Feed(junk.data(), junk.size());
    std::vector<uint8_t> frame;
    EXPECT_FALSE(reader.Next(frame));
    EXPECT_LE(reader.Buffered(), CSimFrameReader::kMaxBuffered);
    // The upgrade head's Length is a block length, not its payload: still one 20-byte frame.
    CAudioData audio;
    const auto head = Bytes(audio.MakeUpdateDataHead(2048));
    ASSERT_EQ(head.size(), 20u);
    // Bytes kept from the junk would otherwise stand in front of the head.
    reader.Clear();
    reader.Feed(head.data(), head.size());
    ASSERT_TRUE(reader.Next(frame));
    // Were the 2048 taken as a payload length, Next would wait for data or reject the frame
    // instead of returning these 20 bytes.
    EXPECT_EQ(frame, head);
}

TEST(SimFrameReader, RandomInputNeverBreaksTheDevice) {
    // Noise with start marks and real requests mixed in: nothing crashes, the buffer stays
    // bounded, and the intact requests in between are still answered.
    ResetProcessTables();
    CAudioData audio;
    const auto good = Bytes(audio.MakeSysStatus());
    CSimBus bus;
    auto dev = std::make_shared<CSimProcessor>(1);
    bus.Add(dev);
    // A fixed start value makes a failure repeatable. It must not be 0, because shifts and XORs of
    // 0 stay 0 and the noise would consist of zeros only.
    uint32_t x = 12345;
    auto rnd = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 2000; ++round) {
        // 0 to 63 bytes, so empty chunks are fed as well.
        std::vector<uint8_t> chunk(rnd() % 64);
        for (auto& b : chunk)
            b = static_cast<uint8_t>(rnd());
        // A start mark at the front in about one chunk out of four gets the noise past the search
        // for a mark and into the header checks.
        if (rnd() % 4 == 0 && chunk.size() >= 4)
            std::memcpy(chunk.data(), "\x5A\x5A\x5A\xCC", 4);
        // Bytes 16 and 17 are the Length field when the chunk starts with a mark, so this tries
        // random lengths; 18 bytes are needed to hold it.
        if (rnd() % 8 == 0 && chunk.size() >= 18)
            WriteLe16(chunk.data() + 16, static_cast<uint16_t>(rnd()));
        bus.Feed(chunk.data(), chunk.size());
        // Once silence has pushed every half frame out, a real request is answered again.
        if (round % 50 == 49) {
            // Zeros contain no start mark, and there are more of them than the buffer limit plus
            // the largest frame, so no half frame can still be waiting for the request that
            // follows.
            const std::vector<uint8_t> flush(CSimFrameReader::kMaxBuffered + FRAME_MAX_SIZE, 0);
            bus.Feed(flush.data(), flush.size());
            const auto r = bus.Feed(good.data(), good.size());
            // Exactly one exchange, so nothing from the noise is left to be joined with the real
            // request.
            ASSERT_EQ(r.size(), 1u);
            EXPECT_FALSE(r[0].reply.empty());
        }
        ASSERT_LE(bus.Reader().Buffered(), CSimFrameReader::kMaxBuffered);
    }
}

// ---- faults

TEST(SimFaults, EachKindShapesTheReply) {
    const std::vector<uint8_t> reply = Frame(OP_ACK_51, GROUP_SYSTEM, 2);
    // One fault state is kept for the whole run because the "every Nth" counters live in it; a
    // fresh state for each reply would never reach the second one.
    auto run = [&](const CSimFaults& f, int nReplies) {
        CSimFaultState st;
        std::vector<CSimFaultOutcome> outs;
        for (int i = 0; i < nReplies; ++i)
            outs.push_back(st.Apply(f, reply));
        return outs;
    };
    {
        CSimFaults f;
        // Counting starts at 1, so with 2 the second and fourth replies are dropped, which are
        // o[1] and o[3].
        f.nDropEvery = 2;
        const auto o = run(f, 4);
        EXPECT_EQ(o[0].chunks.size(), 1u);
        EXPECT_TRUE(o[1].chunks.empty());
        EXPECT_EQ(o[2].chunks.size(), 1u);
        EXPECT_TRUE(o[3].chunks.empty());
    }
    {
        CSimFaults f;
        // Several faults on one reply have to combine without hiding each other, so each is looked
        // for separately.
        f.nBadCheckEvery = 1;
        f.nBadEndEvery = 1;
        f.nStrayEvery = 1;
        f.nDelayMs = 30;
        const auto o = run(f, 1);
        ASSERT_EQ(o[0].chunks.size(), 1u);
        const auto& b = o[0].chunks[0].bytes;
        // The stray byte goes in front and shifts the rest by one: 21 bytes for a 20-byte reply.
        // The check byte is therefore at 19 in b and at 18 in the reply, and counting from the end
        // finds it in both.
        ASSERT_EQ(b.size(), reply.size() + 1);
        EXPECT_EQ(b[0], SIM_STRAY_BYTE);
        EXPECT_EQ(b.back(), SIM_BAD_END);
        EXPECT_NE(b[b.size() - 2], reply[reply.size() - 2]);
        EXPECT_EQ(o[0].chunks[0].nDelayMs, 30);
    }
    {
        CSimFaults f;
        // The pause belongs to the second chunk, and the two joined must give the reply unchanged:
        // a split delays bytes but loses none.
        f.nSplitPauseMs = 15;
        const auto o = run(f, 1);
        ASSERT_EQ(o[0].chunks.size(), 2u);
        EXPECT_EQ(o[0].chunks[1].nDelayMs, 15);
        std::vector<uint8_t> joined = o[0].chunks[0].bytes;
        joined.insert(joined.end(), o[0].chunks[1].bytes.begin(), o[0].chunks[1].bytes.end());
        EXPECT_EQ(joined, reply);
    }
    {
        CSimFaults f;
        f.nCloseAfter = 2;
        CSimFaultState st;
        EXPECT_FALSE(st.Apply(f, {}).bClose);   // unanswered frames count too
        const auto o = st.Apply(f, reply);
        EXPECT_TRUE(o.bClose);
        EXPECT_EQ(o.chunks.size(), 1u);          // the Nth reply still goes out first
    }
}

// One table takes the entries one after the other. Without a prefix an entry holds for the
// transports in general, with one only for the transport named.
TEST(SimFaults, FaultSyntax) {
    CSimFaultTable t;
    std::string err;
    EXPECT_TRUE(t.Add("drop=3", &err)) << err;
    EXPECT_TRUE(t.Add("tcp:delay=250", &err)) << err;
    // Here the number may be left out and means every reply, while "drop" and "split" without one
    // are refused below.
    EXPECT_TRUE(t.Add("usb:badcheck", &err)) << err;
    EXPECT_TRUE(t.Add("wifi:drop=all", &err)) << err;
    EXPECT_TRUE(t.Add("pty:split=20", &err)) << err;
    EXPECT_TRUE(t.Add("rs485:stray=4", &err)) << err;
    EXPECT_TRUE(t.Add("udp:close=7", &err)) << err;
    // UDP has no drop entry of its own and gets the general value 3; on WiFi the later "all"
    // replaces it with 1.
    EXPECT_EQ(t.For(SimTransport::Udp).nDropEvery, 3);
    EXPECT_EQ(t.For(SimTransport::Tcp).nDelayMs, 250);
    EXPECT_EQ(t.For(SimTransport::Wifi).nDelayMs, 0);
    EXPECT_EQ(t.For(SimTransport::Usb).nBadCheckEvery, 1);
    EXPECT_EQ(t.For(SimTransport::Wifi).nDropEvery, 1);
    EXPECT_EQ(t.For(SimTransport::Pty).nSplitPauseMs, 20);
    // The "rs485" prefix sets the same entry as "pty".
    EXPECT_EQ(t.For(SimTransport::Pty).nStrayEvery, 4);

    for (const char* bad : {"drop", "drop=0", "drop=x", "delay=-1", "split", "close=0", "nope=1", "serial:drop=1",
                            "badend=0", "delay=5ms", ""}) {
        // A new table for each text, so nothing accepted earlier plays a part.
        CSimFaultTable u;
        EXPECT_FALSE(u.Add(bad, &err)) << bad;
        EXPECT_FALSE(err.empty());
    }
}

// ---- firmware loader

namespace {

// A test pattern that shows up misplaced blocks. i * 7 alone repeats every 256 bytes; adding i /
// 256 moves each page by one, so byte 0 is 0, byte 256 is 1 and byte 2048, the start of the second
// block, is 8.
std::vector<uint8_t> Image(size_t n) {
    std::vector<uint8_t> img(n);
    for (size_t i = 0; i < n; ++i)
        img[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return img;
}

// The upload as the upgrade dialog queues it: START, then per block DATAHEAD, the data reports
// (64 bytes each, the last one shorter), DATAEND; END. Returns the replies to the framed commands.
struct Upload {
    int nAcks = 0;
    int nSilent = 0;   // framed commands that got no answer
};

// A report has a fixed size: shorter data is filled with zeros and longer data cut off. The device
// cannot tell the filling from data and has to rely on the length announced in DATAHEAD.
std::vector<uint8_t> UsbReport(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> r(SIM_USB_DATA, 0);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), SIM_USB_DATA)),
              r.begin());
    return r;
}

bool SendFrame(CSimProcessor& sim, const std::unique_ptr<CSendData>& p, Upload& u) {
    const auto r = sim.HandleUsbReport(UsbReport(Bytes(p)).data(), SIM_USB_DATA);
    // Only OP_ACK_51 counts here; any other reply is booked as silent.
    const bool bAck = !r.reply.empty() && r.reply[FRAME_OFS_OP] == OP_ACK_51;
    (bAck ? u.nAcks : u.nSilent)++;
    return bAck;
}

// The device must already be in the loader, so Jump comes first. The START sent here is a second
// one, answered by the loader itself.
Upload SendImage(CSimProcessor& sim, const std::vector<uint8_t>& img) {
    CAudioData audio;
    Upload u;
    SendFrame(sim, audio.MakeUpdateStart(), u);
    for (size_t ofs = 0; ofs < img.size(); ofs += 2048) {
        // The last block takes what is left: 4100 bytes give blocks of 2048, 2048 and 4.
        const auto nBlock = static_cast<uint16_t>(std::min<size_t>(2048, img.size() - ofs));
        SendFrame(sim, audio.MakeUpdateDataHead(nBlock), u);
        for (size_t j = 0; j < nBlock; j += 64) {
            const size_t n = std::min<size_t>(64, nBlock - j);
            std::vector<uint8_t> chunk(img.begin() + static_cast<std::ptrdiff_t>(ofs + j),
                                       img.begin() + static_cast<std::ptrdiff_t>(ofs + j + n));
            // Data reports are not acknowledged one by one; only DATAEND tells whether the block
            // arrived.
            EXPECT_TRUE(sim.HandleUsbReport(UsbReport(chunk).data(), SIM_USB_DATA).reply.empty());
        }
        SendFrame(sim, audio.MakeUpdateDataEnd(nBlock), u);
    }
    const auto end = Bytes(audio.MakeUpdateEnd());
    // END does not go through SendFrame because it is judged by bLoaderDone and must not be
    // counted.
    const auto r = sim.HandleUsbReport(UsbReport(end).data(), SIM_USB_DATA);
    EXPECT_TRUE(r.bLoaderDone);
    return u;
}

// Outside the loader the START command only switches the device over and stays unanswered. A
// silent reply therefore means success here, while in the loader the same command is acknowledged.
void Jump(CSimProcessor& sim) {
    CAudioData audio;
    const auto r = sim.HandleUsbReport(UsbReport(Bytes(audio.MakeUpdateStart())).data(), SIM_USB_DATA);
    EXPECT_TRUE(r.bAppJump);
    EXPECT_TRUE(r.reply.empty());
    EXPECT_TRUE(sim.InLoader());
}

}  // namespace

// The size leaves a last block of 4 bytes, so the zeros that fill up its report would show in the
// image if the device kept them.
TEST(SimLoader, TakesAnImageOf4100BytesExactly) {
    ResetProcessTables();
    CSimProcessor sim(1);
    Jump(sim);
    // The loader answers nothing but its own commands.
    CAudioData audio;
    // The id is right and the request valid, so the silence comes from the loader mode; the same
    // request is answered again at the end.
    EXPECT_TRUE(sim.HandleUsbReport(UsbReport(Bytes(audio.MakeSysStatus())).data(), SIM_USB_DATA).reply.empty());

    const auto img = Image(4100);
    const Upload u = SendImage(sim, img);
    EXPECT_EQ(u.nAcks, 7);   // START + 3 x (DATAHEAD, DATAEND)
    EXPECT_EQ(u.nSilent, 0);
    EXPECT_FALSE(sim.InLoader());
    EXPECT_EQ(sim.LoaderImage(), img);
    EXPECT_EQ(sim.LoaderImageHash(), SimImageHash(img.data(), img.size()));
    EXPECT_EQ(sim.LoaderBlockErrors(), 0);
    // Back in normal mode: the catalogue is answered again.
    EXPECT_FALSE(sim.HandleUsbReport(UsbReport(Bytes(audio.MakeSysStatus())).data(), SIM_USB_DATA).reply.empty());
}

// Blocks with deliberate mistakes are mixed with good ones in one session. A refused block must
// not end the session, and its bytes must not reach the image.
TEST(SimLoader, ChecksEveryBlockAgainstItsHeadAndEnd) {
    ResetProcessTables();
    CAudioData audio;
    CSimProcessor sim(5);   // the upgrade commands carry id 1 whatever the device's id is
    Jump(sim);
    Upload u;
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateStart(), u));

    // Head says 128, end says 64: refused.
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateDataHead(128), u));
    sim.HandleUsbReport(UsbReport(Image(64)).data(), SIM_USB_DATA);
    sim.HandleUsbReport(UsbReport(Image(64)).data(), SIM_USB_DATA);
    // 128 bytes arrived as the head announced, so only the differing end length is wrong.
    EXPECT_FALSE(SendFrame(sim, audio.MakeUpdateDataEnd(64), u));
    EXPECT_EQ(sim.LoaderBlockErrors(), 1);

    // A data report missing: the end comes too early and is refused.
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateDataHead(128), u));
    sim.HandleUsbReport(UsbReport(Image(64)).data(), SIM_USB_DATA);
    // Head and end agree on 128 this time, but only 64 bytes arrived.
    EXPECT_FALSE(SendFrame(sim, audio.MakeUpdateDataEnd(128), u));
    EXPECT_EQ(sim.LoaderBlockErrors(), 2);

    // A head above 2048 bytes is refused.
    EXPECT_FALSE(SendFrame(sim, audio.MakeUpdateDataHead(2049), u));

    // A good block whose end is repeated (its reply was lost) is acknowledged again but kept once.
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateDataHead(100), u));
    sim.HandleUsbReport(UsbReport(Image(64)).data(), SIM_USB_DATA);
    // 64 + 36 = 100, so the filling of the second report has to be left out.
    sim.HandleUsbReport(UsbReport(Image(36)).data(), SIM_USB_DATA);
    EXPECT_TRUE(SendFrame(sim, audio.MakeUpdateDataEnd(100), u));
    EXPECT_TRUE(SendFrame(sim, audio.MakeUpdateDataEnd(100), u));
    // A head repeated before any data (its reply was lost) restarts the block instead of becoming data.
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateDataHead(10), u));
    ASSERT_TRUE(SendFrame(sim, audio.MakeUpdateDataHead(10), u));
    sim.HandleUsbReport(UsbReport(Image(10)).data(), SIM_USB_DATA);
    EXPECT_TRUE(SendFrame(sim, audio.MakeUpdateDataEnd(10), u));

    sim.HandleUsbReport(UsbReport(Bytes(audio.MakeUpdateEnd())).data(), SIM_USB_DATA);
    std::vector<uint8_t> expected = Image(64);
    const auto tail = Image(36);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const auto ten = Image(10);
    expected.insert(expected.end(), ten.begin(), ten.end());
    // The accepted blocks alone, each once: 100 + 10 = 110 bytes.
    EXPECT_EQ(sim.LoaderImage(), expected);
}

// The state as one JSON line: every field as the processor holds it, a lock block's six password
// bytes never (also after the password was removed: the bytes stay in the block).
TEST(SimState, RendersTheWholeStateAndNoPassword) {
    ResetProcessTables();
    CSimProcessor sim(1);
    SimProgram p7;
    p7.ch[0] = {1, 2, 3};
    p7.ch[1] = {4, 5, 0};
    // The quote and the backslash need escaping in JSON, 0xB0 is not ASCII, and the spaces at the
    // end are padding.
    p7.name = {'Q', '"', '\\', ' ', 0xB0, 'x', ' ', ' ', ' ', ' ', ' ', ' '};
    p7.inputLock = {0x05, 0xAA, 0xBB, 1, 's', 'e', 'c', 'r', 'e', 't'};
    sim.SetProgram(7, p7);
    SimProgram p9 = sim.Program(9);
    // Byte 3 is 0, so no password is set, yet the six bytes are still there; they have to be
    // masked all the same.
    p9.inputLock = {0x02, 0, 0, 0, 'k', 'e', 'p', 't', '4', '2'};
    sim.SetProgram(9, p9);
    sim.SetSystemLock({0x83, 0, 0, 1, 'h', 'i', 'd', 'd', 'e', 'n'});
    ASSERT_FALSE(Ask(sim, Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM, 7, {1, 0})).empty());   // recall 7
    // Four little-endian words, one per octet: 192, 168, 1 and 20.
    ASSERT_FALSE(
        Ask(sim, Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_IP_ADDRESS, 0, {192, 0, 168, 0, 1, 0, 20, 0})).empty());
    ASSERT_FALSE(Ask(sim, Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_BAUD_RATE, 0, {5, 0})).empty());
    ASSERT_FALSE(Ask(sim, Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_STARTUP, 0, {12, 0})).empty());
    // Sent twice so that the count in the output must be 2.
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(Ask(sim, Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_AEQ_CHECK, 0, {0, 0})).empty());
    Jump(sim);
    const auto img = Image(2100);
    SendImage(sim, img);
    // Renumbered last, because the requests above are addressed to id 1 and would no longer be
    // answered.
    sim.SetDeviceId(42);

    const std::string line = SimStateJson(sim);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // Looks for the passwords both as text and as hex bytes, since lock blocks are printed in hex.
    for (const char* secret : {"secret", "hidden", "kept42", "73 65 63 72 65 74", "68 69 64 64 65 6E", "6B 65 70 74"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;

    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    const QJsonArray programs = o["programs"].toArray();
    ASSERT_EQ(programs.size(), PROGRAM_COUNT);
    // Flattens the channels to AFC, AEQ, ANR in turn. A missing key becomes -1, so it cannot pass
    // for a level of 0.
    auto channels = [](const QJsonValue& v) {
        std::vector<int> levels;
        for (const QJsonValue& c : v.toArray())
            for (const char* key : {"afc", "aeq", "anr"})
                levels.push_back(c[key].toInt(-1));
        return levels;
    };
    const QJsonObject first = programs[0].toObject();
    EXPECT_EQ(first["program"].toInt(), 1);
    EXPECT_EQ(first["name"].toString(), "Speech");
    EXPECT_EQ(channels(first["ch"]), (std::vector<int>{3, 2, 5, 3, 2, 5}));
    // The array starts with program 1, so program n is at index n - 1.
    const QJsonObject seventh = programs[6].toObject();
    EXPECT_EQ(seventh["program"].toInt(), 7);
    // The readable name loses its padding, while nameHex keeps all twelve bytes, including the
    // spaces at the end.
    EXPECT_EQ(seventh["name"].toString(), QString::fromUtf8("Q\"\\ \u00B0x"));
    EXPECT_EQ(seventh["nameHex"].toString(), "51 22 5C 20 B0 78 20 20 20 20 20 20");
    EXPECT_EQ(channels(seventh["ch"]), (std::vector<int>{1, 2, 3, 4, 5, 0}));
    // The first four bytes stay readable and each password byte becomes two stars; whether a
    // password is set is told by passwordSet alone.
    EXPECT_EQ(seventh["inputLock"]["hex"].toString(), "05 AA BB 01 ** ** ** ** ** **");
    EXPECT_TRUE(seventh["inputLock"]["passwordSet"].toBool());
    EXPECT_EQ(programs[8]["inputLock"]["hex"].toString(), "02 00 00 00 ** ** ** ** ** **");
    // The default of true makes a missing key fail the test instead of passing as "not set";
    // inLoader below is read the same way.
    EXPECT_FALSE(programs[8]["inputLock"]["passwordSet"].toBool(true));
    EXPECT_EQ(programs[29]["name"].toString(), "");

    // Recalled: the working program is program 7, its name, levels and input lock.
    const QJsonObject working = o["working"].toObject();
    EXPECT_EQ(working["program"].toInt(), 7);
    // Compared with the output for program 7 itself, so the recall must have copied the name byte
    // for byte, padding included.
    EXPECT_EQ(working["nameHex"], seventh["nameHex"]);
    EXPECT_EQ(channels(working["ch"]), channels(seventh["ch"]));
    EXPECT_EQ(working["inputLock"], seventh["inputLock"]);
    EXPECT_EQ(working["systemLock"]["hex"].toString(), "83 00 00 01 ** ** ** ** ** **");
    EXPECT_TRUE(working["systemLock"]["passwordSet"].toBool());

    const QJsonObject settings = o["settings"].toObject();
    EXPECT_EQ(settings["deviceId"].toInt(), 42);
    EXPECT_EQ(settings["ip"].toString(), "192.168.1.20");
    EXPECT_EQ(settings["baudIndex"].toInt(), 5);
    EXPECT_EQ(settings["startup"].toInt(), 12);
    EXPECT_EQ(o["aeqChecks"].toInt(), 2);
    EXPECT_FALSE(o["loader"]["inLoader"].toBool(true));
    // Sixteen hex digits for 64 bits and the terminating zero.
    char hash[17];
    // Padded with zeros to the full width, so a hash with leading zeros still matches as text.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(SimImageHash(img.data(), img.size())));
    EXPECT_EQ(o["loader"]["imageHash"].toString(), hash);
}
