// Reassembly, checking and dispatch of the processor's replies.

#include <chrono>
#include <future>

#include "testsupport.h"

namespace {

// A serial port that hands out scripted reads and records what is written.
class CScriptedPort : public CSerialPortIo {
public:
    bool Open(const std::string&, int, std::string*) override { return true; }
    bool IsOpen() const override { return true; }
    void Close() override {}
    int Read(uint8_t* buf, int nMax, int nTimeout) override {
        EXPECT_EQ(nMax, 400);
        EXPECT_EQ(nTimeout, 5000);
        if (m_Chunks.empty())
            return 0;
        Bytes c = m_Chunks.front();
        m_Chunks.erase(m_Chunks.begin());
        std::copy(c.begin(), c.end(), buf);
        return static_cast<int>(c.size());
    }
    int Write(const uint8_t* p, int n, int) override {
        m_Written.insert(m_Written.end(), p, p + n);
        return n;
    }
    std::vector<Bytes> m_Chunks;
    Bytes m_Written;
};

// The normal-mode entry points: network, WiFi, USB (one report: pad byte, bytes, zero fill)
// and serial (the parser reads the port itself).
enum class Entry { Net, Wifi, Usb, Com };

const char* EntryName(Entry e) {
    switch (e) {
    case Entry::Net: return "network";
    case Entry::Wifi: return "WiFi";
    case Entry::Usb: return "USB";
    default: return "serial";
    }
}

class ParserTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        m_Command.SetSerialPort(&m_Port);
    }
    void Feed(Entry e, const Bytes& b) {
        switch (e) {
        case Entry::Net: Net(b); break;
        case Entry::Wifi: m_Command.OnWifiReceive(b.data(), static_cast<int>(b.size())); break;
        case Entry::Usb: Usb(b); break;
        case Entry::Com:
            m_Port.m_Chunks = {b};
            m_Command.OnComReceive();
            break;
        }
    }
    void Restart(int nQueued) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        m_Command.ClearSendData();
        QueueNormal(nQueued);
    }

    CScriptedPort m_Port;
};

// A reply answering the single queued request: where its data lands and what the window hears.
TEST_F(ParserTest, DataRepliesFillTheirTablesAndCompleteTheRequest) {
    struct Case {
        const char* name;
        Bytes reply;
        std::function<bool()> stored;
        std::vector<RecordedMsg> msgs;
    };
    const Case cases[] = {
        {"realtime",
         Reply(0x53, 0xD0, 0x00, 0, 0, Words({90, 50, 12, 3, 70, 1, 24, 0})),
         [] {
             return gChannelParams[0].wMeter[0] == 90 && gChannelParams[0].wMeter[3] == 3 &&
                    gChannelParams[1].wMeter[0] == 70 && gChannelParams[1].wMeter[2] == 24;
         },
         {{MsgTypeUpdateUIRealData, true, 1}}},
        {"status",
         Reply(0x53, 0xD0, 0x01, 0, 0, Words({1, 2, 3, 4})),
         [] { return gSysStatus[0] == 1 && gSysStatus[3] == 4; },
         {}},
        {"device id", Reply(0x53, 0xD0, 0x03, 0, 0, Words({17, 0, 0, 0})), [] { return gSysDeviceId[0] == 17; }, {}},
        {"ip, now known to be the processor's",
         Reply(0x53, 0xD0, 0x04, 0, 0, Words({192, 168, 0, 9})),
         [] { return gSysIpAddress[0] == 192 && gSysIpAddress[3] == 9 && gSysIpAddressRead == 1; },
         {}},
        {"program", Reply(0x53, 0xD0, 0x05, 0, 0, Words({2, 0, 12, 0})), [] { return gSysProgram[2] == 12; }, {}},
        {"baud", Reply(0x53, 0xD0, 0x06, 0, 0, Words({10, 0, 0, 0})), [] { return gSysBaudRate[0] == 10; }, {}},
        {"startup takes word 0 only",
         Reply(0x53, 0xD0, 0x09, 0, 0, Words({30, 5, 5, 5})),
         [] { return gSysStartup[0] == 30 && gSysStartup[1] == 0; },
         {}},
        {"search answer appends its device id",
         Reply(0x53, 0xD0, 0x07, 0, 0, {}, 17),
         [] { return gDeviceIdList == std::vector<int>{17}; },
         {}},
        {"name 30",
         Reply(0x53, 0xD0, 0x08, 30, 0, Bytes{'M', 'a', 'i', 'n', ' ', 'h', 'a', 'l', 'l', ' ', ' ', ' '}),
         [] { return std::memcmp(gProgramNames[30], "Main hall   ", 12) == 0; },
         {}},
        {"system lock",
         Reply(0x53, 0xD0, 0xFF, 0, 1, Bytes{0xFF, 1, 2, 1, 'a', 'b', 'c', 'd', 'e', 'f'}),
         [] { return gLockRecords[0].m_bySystemItems == 0xFF && gLockRecords[0].m_szSystemPw[5] == 'f'; },
         {}},
        {"lock part 2 stores nothing",
         Reply(0x53, 0xD0, 0xFF, 0, 2, Bytes(10, 0x77)),
         [] { return gLockRecords[0] == LockRecord{}; },
         {}},
        {"channel 0",
         Reply(0x53, 0x03, 0x00, 0, 0, Words({3, 4, 11, 0})),
         [] { return gChannelParams[0].wAfc == 3 && gChannelParams[0].wAeq == 4 && gChannelParams[0].wAnr == 11; },
         {}},
        {"channel 1 completes the connection",
         Reply(0x53, 0x03, 0x01, 0, 0, Words({1, 2, 3, 0})),
         [] { return gChannelParams[1].wAnr == 3; },
         {{MsgTypeConnected, true, 0}}},
        {"ack 51", Ack(0x51), [] { return true; }, {}},
        {"ack 52", Ack(0x52), [] { return true; }, {}},
        {"ack 54", Ack(0x54), [] { return true; }, {}},
    };
    for (const Case& c : cases) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        m_Command.ClearSendData();
        Ask(c.reply);
        QueueNormal(1);
        Net(c.reply);
        EXPECT_TRUE(c.stored()) << c.name;
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << c.name;
        EXPECT_EQ(m_Command.GetRxCount(), 0) << c.name;
        EXPECT_EQ(m_Sink.m_Msgs, c.msgs) << c.name;
    }
}

// Which reply answers the request in flight: only one that carries what that request asked about.
// Any other (a late answer to an earlier request, a duplicate, a reply from another device) is
// dropped without touching a table, on every normal-mode entry point.
TEST_F(ParserTest, AReplyAnswersOnlyTheRequestItMatches) {
    auto request = [this](std::unique_ptr<CSendData> f) {
        f->SetToSend(0);
        m_Command.AddSendData(std::move(f));
    };
    const Bytes name = Bytes(12, 'n');
    const Bytes lock = Bytes(10, 0);
    const Bytes levels = Words({1, 2, 3, 0});
    const struct {
        const char* name;
        std::function<std::unique_ptr<CSendData>(CAudioData&)> make;
        Bytes reply;
        bool answers;
    } cases[] = {
        {"channel 0 read / channel 0", [](CAudioData& a) { return a.MakeChannelRead(0); },
         Reply(0x53, 0x03, 0x00, 0, 0, levels), true},
        {"channel 0 read / channel 1", [](CAudioData& a) { return a.MakeChannelRead(0); },
         Reply(0x53, 0x03, 0x01, 0, 0, levels), false},
        {"channel 1 of program 7 / of program 8",
         [](CAudioData& a) {
             a.SetCurrentProgram(7);
             auto f = a.MakeChannelRead(1);
             a.SetCurrentProgram(0);
             return f;
         },
         Reply(0x53, 0x03, 0x01, 8, 0, levels), false},
        {"name 5 / name 5", [](CAudioData& a) { return a.MakeSysProgramNameRead(5); },
         Reply(0x53, 0xD0, 0x08, 5, 0, name), true},
        {"name 5 / name 4 (the one before, late)", [](CAudioData& a) { return a.MakeSysProgramNameRead(5); },
         Reply(0x53, 0xD0, 0x08, 4, 0, name), false},
        {"lock 3 input / lock 3 input", [](CAudioData& a) { return a.MakeSysLockBlock(OP_READ, 3, LOCK_INPUT); },
         Reply(0x53, 0xD0, 0xFF, 3, 0, lock), true},
        {"lock 3 input / lock 3 system", [](CAudioData& a) { return a.MakeSysLockBlock(OP_READ, 3, LOCK_INPUT); },
         Reply(0x53, 0xD0, 0xFF, 3, 1, lock), false},
        {"lock 3 input / lock 4 input", [](CAudioData& a) { return a.MakeSysLockBlock(OP_READ, 3, LOCK_INPUT); },
         Reply(0x53, 0xD0, 0xFF, 4, 0, lock), false},
        {"probe 17 / device 17", [](CAudioData& a) { return a.MakeSysSearchDeviceId(17); },
         Reply(0x53, 0xD0, 0x07, 0, 0, {}, 17), true},
        {"probe 17 / device 16 (late)", [](CAudioData& a) { return a.MakeSysSearchDeviceId(17); },
         Reply(0x53, 0xD0, 0x07, 0, 0, {}, 16), false},
        {"status / status", [](CAudioData& a) { return a.MakeSysStatus(); }, Reply(0x53, 0xD0, 0x01, 0, 0, levels),
         true},
        {"status / ip address", [](CAudioData& a) { return a.MakeSysStatus(); }, Reply(0x53, 0xD0, 0x04, 0, 0, levels),
         false},
        {"status / acknowledgement", [](CAudioData& a) { return a.MakeSysStatus(); }, Reply(0x51, 0xD0, 0x01), false},
        {"name write 4 / its acknowledgement", [](CAudioData& a) { return a.MakeSysProgramNameWrite(4); },
         Reply(0x52, 0xD0, 0x08, 4), true},
        {"name write 4 / acknowledgement of name 3", [](CAudioData& a) { return a.MakeSysProgramNameWrite(4); },
         Reply(0x52, 0xD0, 0x08, 3), false},
        {"name write 4 / acknowledgement naming nothing", [](CAudioData& a) { return a.MakeSysProgramNameWrite(4); },
         Reply(0x54, 0x00, 0x00), true},
        {"name write 4 / a data reply", [](CAudioData& a) { return a.MakeSysProgramNameWrite(4); },
         Reply(0x53, 0xD0, 0x08, 4, 0, name), false},
        {"bank write ch1 of 6 / its acknowledgement", [](CAudioData& a) { return a.MakeChannelBankWrite(1, 6); },
         Reply(0x51, 0x01, 0x01, 6), true},
        {"bank write ch1 of 6 / channel 0's", [](CAudioData& a) { return a.MakeChannelBankWrite(1, 6); },
         Reply(0x51, 0x01, 0x00, 6), false},
        {"bank write ch1 of 6 / program 5's", [](CAudioData& a) { return a.MakeChannelBankWrite(1, 6); },
         Reply(0x51, 0x01, 0x01, 5), false},
        {"lock write 2 input / system part", [](CAudioData& a) { return a.MakeSysLockBlock(OP_WRITE, 2, LOCK_INPUT); },
         Reply(0x51, 0xD0, 0xFF, 2, 1), false},
    };
    for (Entry e : {Entry::Net, Entry::Wifi, Entry::Usb, Entry::Com}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(EntryName(e)) + ": " + c.name);
            Restart(0);
            request(c.make(m_Audio));
            Feed(e, c.reply);
            EXPECT_EQ(m_Command.GetSendDataCount(), c.answers ? 0 : 1);
            EXPECT_EQ(m_Command.GetRxCount(), 0);
            if (!c.answers) {
                EXPECT_EQ(gChannelParams[0], ChannelParamRecord{});
                EXPECT_EQ(gChannelParams[1], ChannelParamRecord{});
                EXPECT_EQ(gProgramNames[4][0], 0);
                EXPECT_EQ(gLockRecords[4], LockRecord{});
                EXPECT_TRUE(gDeviceIdList.empty());
                EXPECT_EQ(gSysIpAddress[0], 0);
                EXPECT_TRUE(m_Sink.m_Msgs.empty());
            }
        }
    }
    // A late reply in front of the right one in the same read: the late one is dropped, the
    // right one answers.
    Restart(0);
    request(m_Audio.MakeSysProgramNameRead(5));
    Net(Concat(Reply(0x53, 0xD0, 0x08, 4, 0, Bytes(12, 'x')), Reply(0x53, 0xD0, 0x08, 5, 0, Bytes(12, 'y'))));
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    EXPECT_EQ(gProgramNames[5][0], 'y');
    EXPECT_EQ(gProgramNames[4][0], 0);
}

// A device probed twice (a search started over) is listed once.
TEST_F(ParserTest, RepeatedSearchAnswerListsItsDeviceOnce) {
    Restart(0);
    for (uint8_t id : {uint8_t{3}, uint8_t{17}, uint8_t{3}})
        Ask(Reply(0x53, 0xD0, 0x07, 0, 0, {}, id));
    for (uint8_t id : {uint8_t{3}, uint8_t{17}, uint8_t{3}})
        Net(Reply(0x53, 0xD0, 0x07, 0, 0, {}, id));
    EXPECT_EQ(gDeviceIdList, (std::vector<int>{3, 17}));
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
}

// Replies that must change nothing: the request stays for its resend, and a frame that answers
// nothing is dropped from the buffer.
TEST_F(ParserTest, RejectedAndIgnoredRepliesKeepTheRequest) {
    const Bytes realtime = Reply(0x53, 0xD0, 0x00, 0, 0, Words({90, 1, 2, 3, 4, 5, 6, 7}));
    Bytes endCd = realtime;
    endCd.back() = 0xCD;
    Bytes badCheck = realtime;
    badCheck[badCheck.size() - 2] ^= 0x40;
    struct Case {
        const char* name;
        Bytes reply;
    };
    const Case cases[] = {
        {"end byte CD", endCd},
        {"wrong check", badCheck},
        {"unknown op", Reply(0x60, 0xD0, 0x00)},
        {"unknown group", Reply(0x53, 0x07, 0x00)},
        {"unknown system code", Reply(0x53, 0xD0, 0x0B)},
        {"request echoed back", Reply(0xA2, 0xD0, 0x00)},
        {"acknowledgement of a read", Reply(0x51, 0xD0, 0x00)},
    };
    for (const Case& c : cases) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        m_Command.ClearSendData();
        QueueNormal();
        Net(c.reply);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << c.name;
        EXPECT_EQ(m_Command.GetRxCount(), 0) << c.name;
        EXPECT_EQ(gChannelParams[0].wMeter[0], 0) << c.name;
        EXPECT_TRUE(m_Sink.m_Msgs.empty()) << c.name;
    }
}

TEST_F(ParserTest, ReplySplitOverTwoSerialSizedReadsIsDecodedAfterTheSecond) {
    const Bytes r = Reply(0x53, 0x03, 0x00, 0, 0, Words({2, 3, 4, 0}));
    Ask(r);
    ASSERT_EQ(r.size(), 28u);
    m_Command.OnNetReceive(r.data(), 10);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    EXPECT_EQ(m_Command.GetRxCount(), 10);
    m_Command.OnNetReceive(r.data() + 10, 18);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    EXPECT_EQ(gChannelParams[0].wAnr, 4);
}

// Noise in front of a reply costs nothing: the bytes before the start mark are dropped and the
// reply answers the request in flight, on every normal-mode entry point.
TEST_F(ParserTest, NoiseInFrontOfAReplyIsSkippedOnEveryEntryPoint) {
    const Bytes reply = Reply(0x53, 0xD0, 0x01, 0, 0, Words({9, 8, 7, 6}));
    const struct {
        const char* name;
        Bytes noise;
    } noises[] = {
        {"one stray byte", Hex("EE")},
        {"a leading zero", Hex("00")},
        {"a stray 5A before the mark", Hex("5A")},
        {"three 5A before the mark", Hex("5A 5A 5A")},
        // Broken marks on the way must not be taken for a frame; 25 bytes still fit one report.
        {"several bytes with broken marks",
         Hex("01 5A 5A 5A 00 5A CC 5A 5A CC 5A 5A 5A CD FF EE 00 00 5A 5A 5A 5A 11 22 33")},
    };
    for (Entry e : {Entry::Net, Entry::Wifi, Entry::Usb, Entry::Com}) {
        for (const auto& n : noises) {
            SCOPED_TRACE(std::string(EntryName(e)) + ": " + n.name);
            Restart(0);
            Ask(reply);
            QueueNormal(1);
            Feed(e, Concat(n.noise, reply));
            EXPECT_EQ(std::vector<uint16_t>(gSysStatus, gSysStatus + 4), (std::vector<uint16_t>{9, 8, 7, 6}));
            EXPECT_EQ(m_Command.GetSendDataCount(), 1);
            EXPECT_EQ(m_Command.GetRxCount(), 0);
        }
    }
    // The reply's own reaction goes ahead as usual.
    Restart(0);
    const Bytes channel = Reply(0x53, 0x03, 0x01, 0, 0, Words({1, 2, 3, 0}));
    Ask(channel);
    QueueNormal(1);
    Usb(Concat(Hex("EE EE"), channel));
    EXPECT_EQ(gChannelParams[1].wAnr, 3);
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeConnected, true, 0}}));
}

// On the streaming links noise, start mark and reply may come in any pieces; until the reply
// is complete the request stays in flight.
TEST_F(ParserTest, NoiseAndReplyCutIntoPiecesAreReassembled) {
    const Bytes reply = Reply(0x53, 0xD0, 0x01, 0, 0, Words({4, 3, 2, 1}));
    const Bytes e17(17, 0xEE);
    const struct {
        const char* name;
        Bytes noise;
        std::vector<size_t> cuts;   // where the stream noise + reply is cut
    } cases[] = {
        {"noise alone, then the reply", Hex("EE 00 EE"), {3}},
        {"start mark cut after 5A", e17, {18}},
        {"start mark cut after 5A 5A", e17, {19}},
        {"start mark cut after 5A 5A 5A", e17, {20}},
        {"longer noise ending in 5A, mark cut after 5A 5A", Concat(Bytes(30, 0x11), Hex("5A")), {33}},
        {"three pieces", Bytes(20, 0xEE), {22, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(0);
        Ask(reply);
        QueueNormal(1);
        const Bytes stream = Concat(c.noise, reply);
        size_t from = 0;
        for (size_t cut : c.cuts) {
            Net(Bytes(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(cut)));
            from = cut;
            EXPECT_EQ(m_Command.GetSendDataCount(), 2) << "cut at " << cut;
        }
        Net(Bytes(stream.begin() + static_cast<long>(from), stream.end()));
        EXPECT_EQ(gSysStatus[0], 4);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1);
        EXPECT_EQ(m_Command.GetRxCount(), 0);
    }
}

// Bytes that hold no start mark and cannot begin one answer nothing: the buffer is cleared and the
// request in flight waits for its reply (or its resend).
TEST_F(ParserTest, ReadsWithoutAnyStartMarkAnswerNothing) {
    const Bytes status = Reply(0x53, 0xD0, 0x01, 0, 0, Words({9, 9, 9, 9}));
    const struct {
        const char* name;
        Entry entry;
        std::vector<Bytes> pieces;
    } cases[] = {
        {"noise", Entry::Net, {Bytes(20, 0xEE)}},
        {"broken marks only", Entry::Wifi, {Hex("5A 5A 5A 00 5A 5A CC 5A CC 5A 5A 5A 5A CD 00 00 5A 5A 5A 01")}},
        {"a report of noise", Entry::Usb, {Bytes(30, 0xEE)}},
        {"noise on the serial port", Entry::Com, {Bytes(25, 0x00)}},
        {"a cut-off mark that never completes", Entry::Net, {Concat(Bytes(17, 0xEE), Hex("5A")), Bytes(17, 0xEE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(0);
        Ask(status);
        QueueNormal(1);
        for (const Bytes& piece : c.pieces)
            Feed(c.entry, piece);
        EXPECT_EQ(m_Command.GetSendDataCount(), 2);
        EXPECT_EQ(m_Command.GetRxCount(), 0);
        EXPECT_EQ(gSysStatus[0], 0);
        // The reply that follows still answers it.
        Feed(c.entry, status);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1);
        EXPECT_EQ(gSysStatus[0], 9);
    }
    // With nothing queued a reply answers nothing and is not stored.
    m_Command.ClearSendData();
    Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({5, 0, 0, 0})));
    EXPECT_EQ(gSysStatus[0], 9);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
}

// A reply that comes before the head was ever written answers a request the queue has
// dropped since (a poll in flight when the connect completed): the new head must stay queued and
// the reply's words must not be taken as its answer.
TEST_F(ParserTest, ReplyBeforeTheHeadWasWrittenIsNotItsAnswer) {
    Restart(0);
    m_Command.AddSendData(m_Audio.MakeSysProgram(OP_WRITE, 3));   // queued, not yet written
    // The acknowledgement of an identical write sent before: it names this request exactly.
    const Bytes late = Reply(OP_ACK_51, GROUP_SYSTEM, CODE_SYS_PROGRAM, 3);
    for (Entry e : {Entry::Net, Entry::Wifi, Entry::Usb, Entry::Com}) {
        Feed(e, late);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1);
        EXPECT_EQ(m_Command.GetRxCount(), 0);
    }
    // Once written, its own acknowledgement answers it, even when it came after the wait ran
    // out and the request waits to be written again.
    m_Command.GetHeadSendData()->SetToSend(0);
    m_Command.GetHeadSendData()->SetToSend(1);
    Feed(Entry::Net, late);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
}

TEST_F(ParserTest, SecondReplyInOneReceiveIsDiscarded) {
    Bytes both = Reply(0x53, 0xD0, 0x03, 0, 0, Words({4, 0, 0, 0}));
    const Bytes second = Reply(0x53, 0xD0, 0x04, 0, 0, Words({10, 0, 0, 1}));
    Ask(both);
    Ask(second);
    QueueNormal(1);
    both.insert(both.end(), second.begin(), second.end());
    Net(both);
    EXPECT_EQ(gSysDeviceId[0], 4);
    EXPECT_EQ(gSysIpAddress[0], 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
}

TEST_F(ParserTest, UsbPadByteIsSkippedButALeadingZeroOnSerialIsNoise) {
    const Bytes baud = Reply(0x53, 0xD0, 0x06, 0, 0, Words({7, 0, 0, 0}));
    Ask(baud);
    Ask(baud);
    QueueNormal(1);
    Usb(baud);
    EXPECT_EQ(gSysBaudRate[0], 7);
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);

    // On USB the first byte is the pad: a report without one has lost its start mark and
    // answers nothing.
    const Bytes r = Reply(0x53, 0xD0, 0x06, 0, 0, Words({8, 0, 0, 0}));
    m_Command.OnHidReceive(r.data(), static_cast<int>(r.size()));
    EXPECT_EQ(gSysBaudRate[0], 7);
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);

    // On the serial link there is no pad: a leading zero is a stray byte in front of the reply.
    Net(Concat(Hex("00"), Reply(0x53, 0xD0, 0x06, 0, 0, Words({9, 0, 0, 0}))));
    EXPECT_EQ(gSysBaudRate[0], 9);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
}

TEST_F(ParserTest, SerialEntryReadsThePortItself) {
    CScriptedPort& port = m_Port;
    QueueNormal();
    const Bytes r = Reply(0x53, 0xD0, 0x00, 0, 0, Words({100, 0, 0, 0, 0, 0, 0, 0}));
    port.m_Chunks = {Bytes(r.begin(), r.begin() + 17), Bytes(r.begin() + 17, r.end())};
    EXPECT_EQ(m_Command.WriteHeadToSerial(), 1);
    EXPECT_EQ(port.m_Written, FrameBytes(m_Command.GetHeadSendData()));
    m_Command.OnComReceive();
    EXPECT_EQ(m_Command.GetRxCount(), 17);
    m_Command.OnComReceive();
    EXPECT_EQ(gChannelParams[0].wMeter[0], 100);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    m_Command.OnComReceive();   // nothing to read: nothing happens
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    for (int i = 0; i < RX_BUF_SIZE; ++i)
        ASSERT_EQ(m_Command.GetReadBuf()[i], 0x20) << i;
}

// The reads of the 30-program transfer go into the bank by the kind of their request, whatever
// else is queued; the transfer ends when the last of its own frames is answered.
TEST_F(ParserTest, BulkReadStoresIntoTheBankAndEndsWithItsLastFrame) {
    gBulkReadPending = 1;
    const uint64_t op = m_Command.NewOperation();
    const Bytes seven = Reply(0x53, 0x03, 0x01, 7, 0, Words({1, 2, 3, 0}));
    const Bytes working = Reply(0x53, 0x03, 0x00, 0, 0, Words({2, 2, 2, 0}));
    const Bytes thirty0 = Reply(0x53, 0x03, 0x00, 30, 0, Words({5, 5, 15, 0}));
    const Bytes thirty1 = Reply(0x53, 0x03, 0x01, 30, 0, Words({4, 4, 4, 0}));
    Ask(seven, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, op);
    Ask(working);   // a recall's read, queued in between by some other operation
    Ask(thirty0, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, op);
    Ask(thirty1, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, op);
    Net(seven);
    EXPECT_EQ(gProgramBank[7][1], (ChannelParamRecord{1, 2, 3, {}}));
    EXPECT_EQ(gChannelParams[1], ChannelParamRecord{});
    Net(working);
    EXPECT_EQ(gChannelParams[0].wAnr, 2);
    EXPECT_EQ(gProgramBank[0][0], ChannelParamRecord{});
    Net(thirty0);
    EXPECT_EQ(gBulkReadPending, 1);
    EXPECT_TRUE(m_Sink.m_Msgs.empty());
    EXPECT_EQ(m_Command.GetOperationOutcome(op), CCommand::EOutcome::Pending);
    Net(thirty1);
    EXPECT_EQ(gBulkReadPending, 0);
    EXPECT_EQ(gProgramBank[30][1].wAnr, 4);
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeSaveAllToPc, false, 0, static_cast<intptr_t>(op)}}));
    EXPECT_EQ(m_Command.GetOperationOutcome(op), CCommand::EOutcome::Answered);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);

    // A transfer that lost a frame to a clear ends with no file message, and fails.
    m_Sink.m_Msgs.clear();
    const uint64_t op2 = m_Command.NewOperation();
    Ask(seven, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, op2);
    m_Command.ClearSendData();
    Ask(thirty1, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, op2);
    Net(thirty1);
    EXPECT_TRUE(m_Sink.m_Msgs.empty());
    EXPECT_EQ(m_Command.GetOperationOutcome(op2), CCommand::EOutcome::Failed);
}

// Only the recall's own lock read makes its block the working program's; a lock read of another
// operation queued while the recall runs (a transfer's) does not, whatever the flag says.
TEST_F(ParserTest, RecalledInputLockIsCopiedToTheWorkingProgramOnlyOnce) {
    gLoadProgramPending = 1;
    const Bytes four{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes fourReply = Reply(0x53, 0xD0, 0xFF, 4, 0, four);
    Ask(fourReply, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE);
    Net(fourReply);
    EXPECT_EQ(gLockRecords[0], LockRecord{});
    EXPECT_TRUE(m_Sink.m_Msgs.empty());

    const Bytes block{0x07, 0, 0, 1, 'p', 'a', 's', 's', 'w', 'd'};
    const Bytes fiveReply = Reply(0x53, 0xD0, 0xFF, 5, 0, block);
    const Bytes other{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes sixReply = Reply(0x53, 0xD0, 0xFF, 6, 0, other);
    Ask(fiveReply, KIND_NORMAL, 0, SEND_ROLE_RECALL_LOCK);
    Ask(sixReply);
    Net(fiveReply);
    uint8_t got[10];
    gLockRecords[0].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), block);
    gLockRecords[5].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), block);
    EXPECT_EQ(gLoadProgramPending, 0);
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeApplyInputLock, false, 1}}));

    Net(sixReply);
    gLockRecords[6].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), other);
    gLockRecords[0].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), block);
    EXPECT_EQ(m_Sink.m_Msgs.size(), 1u);
}

TEST_F(ParserTest, UpgradeModeReactsOnlyToAcksAndChannelReplies) {
    QueueNormal(4);
    UsbUpdate(Reply(0x53, 0xD0, 0x00, 0, 0, Words({99, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(gChannelParams[0].wMeter[0], 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 4);
    m_Command.ResetReceive();
    UsbUpdate(Reply(0x52, 0xC2, 0x00));
    EXPECT_EQ(m_Command.GetSendDataCount(), 3);
    UsbUpdate(Reply(0x53, 0x03, 0x00, 0, 0, Words({5, 5, 5, 0})));
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);
    EXPECT_EQ(gChannelParams[0].wAfc, 0);   // nothing stored in upgrade mode
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeConnected, true, 0}}));
    // A wrong start mark still counts as the loader's answer.
    Bytes junk(20, 0x11);
    UsbUpdate(junk);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
}

// The firmware loader relies on it: in upgrade mode anything that does not begin with a start
// mark completes the request in flight, whatever follows.
TEST_F(ParserTest, UpgradeModeTakesANonFrameAsTheAnswerEvenWithAFrameBehindIt) {
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"channel reply", Reply(0x53, 0x03, 0x00, 0, 0, Words({5, 5, 5, 0}))},
        {"reply ignored in upgrade mode", Reply(0x53, 0xD0, 0x00, 0, 0, Words({99, 0, 0, 0, 0, 0, 0, 0}))},
        {"acknowledgement", Reply(0x52, 0xC2, 0x00)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(3);
        UsbUpdate(Concat(Hex("EE"), c.frame));
        EXPECT_EQ(m_Command.GetSendDataCount(), 2);   // exactly one, by the noise rule
        EXPECT_EQ(m_Command.GetRxCount(), 0);
        EXPECT_TRUE(m_Sink.m_Msgs.empty());
    }
}

// An answer to one of the main connection's requests gives the resend budget back; anything
// else leaves it, and the firmware upgrade never gets any back.
TEST_F(ParserTest, OnlyAnAnswerToAMainConnectionFrameGivesTheResendBudgetBack) {
    const Bytes status = Reply(0x53, 0xD0, 0x01, 0, 0, Words({1, 0, 0, 0}));
    Bytes badCheck = status;
    badCheck[badCheck.size() - 2] ^= 0x01;
    const Bytes channel = Reply(0x53, 0x03, 0x00, 4, 0, Words({1, 1, 1, 0}));
    const struct {
        const char* name;
        int kind;   // of the request in flight; 0: nothing queued
        Bytes asked;   // the reply whose request is in flight
        Entry entry;
        bool update;   // fed to the upgrade receive path
        Bytes bytes;
        int budgetAfter;
    } cases[] = {
        {"acknowledgement", KIND_NORMAL, Ack(), Entry::Net, false, Ack(), 0},
        {"data reply on USB", KIND_CONNECT_DEVICE, status, Entry::Usb, false, status, 0},
        {"reply behind a stray byte", KIND_NORMAL, status, Entry::Com, false, Concat(Hex("EE"), status), 0},
        {"transfer frame answered", KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, channel, Entry::Wifi, false, channel, 0},
        {"wrong checksum", KIND_NORMAL, status, Entry::Net, false, badCheck, 3},
        {"ignored reply", KIND_NORMAL, status, Entry::Net, false, Reply(0x60, 0xD0, 0x01), 3},
        {"reply to another request", KIND_NORMAL, channel, Entry::Net, false, status, 3},
        {"noise without a start mark", KIND_NORMAL, status, Entry::Net, false, Bytes(20, 0xEE), 3},
        {"reply with nothing queued", 0, {}, Entry::Net, false, status, 3},
        {"upgrade receive path", KIND_UPDATE_START, Ack(0x52), Entry::Usb, true, Ack(0x52), 3},
        {"upgrade noise acknowledgement", KIND_UPDATE_DATAEND, Ack(0x52), Entry::Usb, true, Bytes(20, 0x11), 3},
        {"upgrade frame answered on a main link", KIND_UPDATE_DATAHEAD, Ack(0x52), Entry::Usb, false, Ack(0x52), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(0);
        if (c.kind)
            Ask(c.asked, c.kind);
        gRetryCount = 3;
        if (c.update)
            UsbUpdate(c.bytes);
        else
            Feed(c.entry, c.bytes);
        EXPECT_EQ(gRetryCount, c.budgetAfter);
    }
}

TEST_F(ParserTest, ShortPayloadReadsAsZerosNotAsStaleBytes) {
    QueueNormal(2);
    Net(Reply(0x53, 0xD0, 0x00, 0, 0, Words({1, 2, 3, 4, 5, 6, 7, 8})));
    Net(Reply(0x53, 0xD0, 0x00, 0, 0, Words({60, 61})));
    EXPECT_EQ(gChannelParams[0].wMeter[0], 60);
    EXPECT_EQ(gChannelParams[0].wMeter[1], 61);
    EXPECT_EQ(gChannelParams[0].wMeter[2], 0);
    EXPECT_EQ(gChannelParams[1].wMeter[3], 0);
}

// Input beyond the receive buffers and tables is discarded without writing anything; the
// request in flight stays for its resend.
TEST_F(ParserTest, OutOfBoundsInputIsDiscardedAndTheRequestKept) {
    Bytes tooLong = Reply(0x53, 0xD0, 0x01);
    WriteLe16(tooLong.data() + FRAME_OFS_LENGTH, 401);
    Bytes maxLength = Reply(0x53, 0xD0, 0x01);
    WriteLe16(maxLength.data() + FRAME_OFS_LENGTH, 0xFFFF);
    const struct {
        const char* name;
        Bytes reply;
    } cases[] = {
        {"announced length 401", tooLong},
        {"announced length 65535", maxLength},
        {"name for program 31", Reply(0x53, 0xD0, 0x08, 31, 0, Bytes(12, 'x'))},
        {"name for program 65535", Reply(0x53, 0xD0, 0x08, 0xFFFF, 0, Bytes(12, 'x'))},
        {"lock block for program 31", Reply(0x53, 0xD0, 0xFF, 31, 0, Bytes(10, 'x'))},
        {"channel code 2", Reply(0x53, 0x03, 0x02, 0, 0, Words({1, 1, 1, 0}))},
        {"channel code 255", Reply(0x53, 0x03, 0xFF, 0, 0, Words({1, 1, 1, 0}))},
    };
    for (const auto& c : cases) {
        ResetProcessTables();
        m_Command.ClearSendData();
        QueueNormal();
        Net(c.reply);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << c.name;
        EXPECT_EQ(m_Command.GetRxCount(), 0) << c.name;
        EXPECT_EQ(gChannelParams[0], ChannelParamRecord{}) << c.name;
        EXPECT_EQ(gChannelParams[1], ChannelParamRecord{}) << c.name;
        EXPECT_EQ(gLockRecords[0], LockRecord{}) << c.name;
    }
    // A bulk read for program 31 would land outside the bank.
    ResetProcessTables();
    gBulkReadPending = 1;
    QueueNormal();
    Net(Reply(0x53, 0x03, 0x00, 31, 0, Words({1, 1, 1, 0})));
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);
    EXPECT_EQ(gBulkReadPending, 1);
}

TEST_F(ParserTest, EndlessStreamNeverOverflowsTheBuffer) {
    const Bytes status = Reply(0x53, 0xD0, 0x01, 0, 0, Words({3, 0, 0, 0}));
    Ask(status);
    // Frames that answer nothing are dropped one by one; halves wait for the rest of their frame.
    const Bytes ignored = Reply(0x60, 0xD0, 0x00, 0, 0, Bytes(380, 0xEE));
    for (int i = 0; i < 20; ++i) {
        Net(Bytes(ignored.begin(), ignored.begin() + 250));
        EXPECT_EQ(m_Command.GetRxCount(), 250);
        Net(Concat(Bytes(ignored.begin() + 250, ignored.end()), Bytes(ignored.begin(), ignored.begin() + 100)));
        ASSERT_EQ(m_Command.GetRxCount(), 100);
        m_Command.ResetReceive();
    }
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    // One oversized delivery is refused as a whole.
    m_Command.ResetReceive();
    const Bytes huge(RX_BUF_SIZE + 1, 0x5A);
    Net(huge);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    // Afterwards a clean reply is decoded as usual.
    Net(status);
    EXPECT_EQ(gSysStatus[0], 3);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
}

TEST_F(ParserTest, EmptyDeliveriesDoNothing) {
    QueueNormal();
    m_Command.OnNetReceive(nullptr, 5);
    m_Command.OnWifiReceive(Hex("5A").data(), 0);
    m_Command.OnHidReceive(Hex("5A").data(), -1);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
}

// The window's handler of a synchronous message uses the engine itself, possibly from
// another thread (a blocking queued call); it must find the lock free.
TEST_F(ParserTest, SynchronousMessagesAreDeliveredWithoutTheLockHeld) {
    class CCrossThreadSink : public CMessageSink {
    public:
        explicit CCrossThreadSink(CCommand& c) : m_Command(c) {}
        void SendMsg(int, uintptr_t, intptr_t) override {
            // Kept as a member: if the lock were held, the probe finishes only after release.
            m_Probe = std::async(std::launch::async, [this] { return m_Command.GetSendDataCount(); });
            m_bLockFree = m_Probe.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        }
        void PostMsg(int, uintptr_t, intptr_t) override {}
        CCommand& m_Command;
        std::future<int> m_Probe;
        bool m_bLockFree = false;
    };
    CCrossThreadSink sink(m_Command);
    m_Command.SetMessageSink(&sink);
    const Bytes channel = Reply(0x53, 0x03, 0x01, 0, 0, Words({1, 1, 1, 0}));
    Ask(channel);
    Net(channel);
    sink.m_Probe.get();
    EXPECT_TRUE(sink.m_bLockFree);
    m_Command.SetMessageSink(&m_Sink);
}

}  // namespace
