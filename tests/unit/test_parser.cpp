// Reassembly, checking and dispatch of the processor's replies.

#include <chrono>
#include <future>

#include "testsupport.h"

namespace {

class ParserTest : public ProtocolTest {};

// A reply answering the single queued request: where its data lands and what the window hears.
TEST_F(ParserTest, DataRepliesFillTheirTablesAndCompleteTheRequest) {
    struct Case {
        const char* name;
        Bytes reply;
        std::function<bool()> stored;
        std::vector<RecordedMsg> msgs;
    };
    const Case cases[] = {
        {"realtime", Reply(0x53, 0xD0, 0x00, 0, 0, Words({90, 50, 12, 3, 70, 1, 24, 0})),
         [] {
             return gChannelParams[0].wMeter[0] == 90 && gChannelParams[0].wMeter[3] == 3 &&
                    gChannelParams[1].wMeter[0] == 70 && gChannelParams[1].wMeter[2] == 24;
         },
         {{MsgTypeUpdateUIRealData, true, 1}}},
        {"status", Reply(0x53, 0xD0, 0x01, 0, 0, Words({1, 2, 3, 4})),
         [] { return gSysStatus[0] == 1 && gSysStatus[3] == 4; }, {}},
        {"device id", Reply(0x53, 0xD0, 0x03, 0, 0, Words({17, 0, 0, 0})), [] { return gSysDeviceId[0] == 17; }, {}},
        {"ip", Reply(0x53, 0xD0, 0x04, 0, 0, Words({192, 168, 0, 9})),
         [] { return gSysIpAddress[0] == 192 && gSysIpAddress[3] == 9; }, {}},
        {"program", Reply(0x53, 0xD0, 0x05, 0, 0, Words({2, 0, 12, 0})), [] { return gSysProgram[2] == 12; }, {}},
        {"baud", Reply(0x53, 0xD0, 0x06, 0, 0, Words({10, 0, 0, 0})), [] { return gSysBaudRate[0] == 10; }, {}},
        {"startup takes word 0 only", Reply(0x53, 0xD0, 0x09, 0, 0, Words({30, 5, 5, 5})),
         [] { return gSysStartup[0] == 30 && gSysStartup[1] == 0; }, {}},
        {"search answer appends its device id", Reply(0x53, 0xD0, 0x07, 0, 0, {}, 17),
         [] { return gDeviceIdList == std::vector<int>{17}; }, {}},
        {"name 30", Reply(0x53, 0xD0, 0x08, 30, 0, Bytes{'M', 'a', 'i', 'n', ' ', 'h', 'a', 'l', 'l', ' ', ' ', ' '}),
         [] { return std::memcmp(gProgramNames[30], "Main hall   ", 12) == 0; }, {}},
        {"system lock", Reply(0x53, 0xD0, 0xFF, 0, 1, Bytes{0xFF, 1, 2, 1, 'a', 'b', 'c', 'd', 'e', 'f'}),
         [] { return gLockRecords[0].m_bySystemItems == 0xFF && gLockRecords[0].m_szSystemPw[5] == 'f'; }, {}},
        {"lock part 2 stores nothing", Reply(0x53, 0xD0, 0xFF, 0, 2, Bytes(10, 0x77)),
         [] { return gLockRecords[0] == LockRecord{}; }, {}},
        {"channel 0", Reply(0x53, 0x03, 0x00, 0, 0, Words({3, 4, 11, 0})),
         [] { return gChannelParams[0].wAfc == 3 && gChannelParams[0].wAeq == 4 && gChannelParams[0].wAnr == 11; },
         {}},
        {"channel 1 completes the connection", Reply(0x53, 0x03, 0x01, 0, 0, Words({1, 2, 3, 0})),
         [] { return gChannelParams[1].wAnr == 3; }, {{MsgTypeConnected, true, 0}}},
        {"ack 51", Ack(0x51), [] { return true; }, {}},
        {"ack 52", Ack(0x52), [] { return true; }, {}},
        {"ack 54", Ack(0x54), [] { return true; }, {}},
    };
    for (const Case& c : cases) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        m_Command.ClearSendData();
        QueueNormal(2);
        Net(c.reply);
        EXPECT_TRUE(c.stored()) << c.name;
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << c.name;
        EXPECT_EQ(m_Command.GetRxCount(), 0) << c.name;
        EXPECT_EQ(m_Sink.m_Msgs, c.msgs) << c.name;
    }
}

// Replies that must change nothing: the request stays for its resend.
TEST_F(ParserTest, RejectedAndIgnoredRepliesKeepTheRequest) {
    const Bytes realtime = Reply(0x53, 0xD0, 0x00, 0, 0, Words({90, 1, 2, 3, 4, 5, 6, 7}));
    Bytes endCd = realtime;
    endCd.back() = 0xCD;
    Bytes badCheck = realtime;
    badCheck[badCheck.size() - 2] ^= 0x40;
    struct Case {
        const char* name;
        Bytes reply;
        int rxAfter;   // ignored frames stay buffered, rejected ones are cleared
    };
    const Case cases[] = {
        {"end byte CD", endCd, 0},
        {"wrong check", badCheck, 0},
        {"unknown op", Reply(0x60, 0xD0, 0x00), 20},
        {"unknown group", Reply(0x53, 0x07, 0x00), 20},
        {"unknown system code", Reply(0x53, 0xD0, 0x0B), 20},
        {"request echoed back", Reply(0xA2, 0xD0, 0x00), 20},
    };
    for (const Case& c : cases) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        m_Command.ClearSendData();
        QueueNormal();
        Net(c.reply);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << c.name;
        EXPECT_EQ(m_Command.GetRxCount(), c.rxAfter) << c.name;
        EXPECT_EQ(gChannelParams[0].wMeter[0], 0) << c.name;
        EXPECT_TRUE(m_Sink.m_Msgs.empty()) << c.name;
    }
}

TEST_F(ParserTest, ReplySplitOverTwoSerialSizedReadsIsDecodedAfterTheSecond) {
    QueueNormal();
    const Bytes r = Reply(0x53, 0x03, 0x00, 0, 0, Words({2, 3, 4, 0}));
    ASSERT_EQ(r.size(), 28u);
    m_Command.OnNetReceive(r.data(), 10);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    EXPECT_EQ(m_Command.GetRxCount(), 10);
    m_Command.OnNetReceive(r.data() + 10, 18);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    EXPECT_EQ(gChannelParams[0].wAnr, 4);
}

TEST_F(ParserTest, StrayByteDropsTheRequestInFlightAndClearsTheBuffer) {
    QueueNormal(2);
    Bytes r = Reply(0x53, 0xD0, 0x01, 0, 0, Words({9, 9, 9, 9}));
    r.insert(r.begin(), 0x00);
    Net(r);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);   // taken as answered
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    EXPECT_EQ(gSysStatus[0], 0);
    // The next clean reply answers the new head.
    Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({9, 9, 9, 9})));
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    EXPECT_EQ(gSysStatus[0], 9);
    // With nothing queued a reply is still stored.
    Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({5, 0, 0, 0})));
    EXPECT_EQ(gSysStatus[0], 5);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
}

TEST_F(ParserTest, SecondReplyInOneReceiveIsDiscarded) {
    QueueNormal(3);
    Bytes both = Reply(0x53, 0xD0, 0x03, 0, 0, Words({4, 0, 0, 0}));
    const Bytes second = Reply(0x53, 0xD0, 0x04, 0, 0, Words({10, 0, 0, 1}));
    both.insert(both.end(), second.begin(), second.end());
    Net(both);
    EXPECT_EQ(gSysDeviceId[0], 4);
    EXPECT_EQ(gSysIpAddress[0], 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 2);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
}

TEST_F(ParserTest, UsbPadByteIsSkippedButALeadingZeroOnSerialIsNot) {
    QueueNormal(2);
    Usb(Reply(0x53, 0xD0, 0x06, 0, 0, Words({7, 0, 0, 0})));
    EXPECT_EQ(gSysBaudRate[0], 7);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);

    Bytes withZero = Reply(0x53, 0xD0, 0x06, 0, 0, Words({8, 0, 0, 0}));
    withZero.insert(withZero.begin(), 0x00);
    Net(withZero);
    EXPECT_EQ(gSysBaudRate[0], 7);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);   // wrong start mark: request dropped
}

TEST_F(ParserTest, SerialEntryReadsThePortItself) {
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
    } port;
    m_Command.SetSerialPort(&port);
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

TEST_F(ParserTest, BulkReadStoresIntoTheBankAndEndsOnProgramThirtyChannelOne) {
    gBulkReadPending = 1;
    QueueNormal(3);
    Net(Reply(0x53, 0x03, 0x01, 7, 0, Words({1, 2, 3, 0})));
    EXPECT_EQ(gProgramBank[7][1], (ChannelParamRecord{1, 2, 3, {}}));
    EXPECT_EQ(gChannelParams[1], ChannelParamRecord{});
    Net(Reply(0x53, 0x03, 0x00, 30, 0, Words({5, 5, 15, 0})));
    EXPECT_EQ(gBulkReadPending, 1);
    EXPECT_TRUE(m_Sink.m_Msgs.empty());
    Net(Reply(0x53, 0x03, 0x01, 30, 0, Words({4, 4, 4, 0})));
    EXPECT_EQ(gBulkReadPending, 0);
    EXPECT_EQ(gProgramBank[30][1].wAnr, 4);
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeSaveAllToPc, false, 0}}));
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
}

TEST_F(ParserTest, RecalledInputLockIsCopiedToTheWorkingProgramOnlyOnce) {
    gLoadProgramPending = 1;
    QueueNormal(2);
    const Bytes block{0x07, 0, 0, 1, 'p', 'a', 's', 's', 'w', 'd'};
    Net(Reply(0x53, 0xD0, 0xFF, 5, 0, block));
    uint8_t got[10];
    gLockRecords[0].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), block);
    gLockRecords[5].GetBlock(LOCK_INPUT, got);
    EXPECT_EQ(Bytes(got, got + 10), block);
    EXPECT_EQ(gLoadProgramPending, 0);
    EXPECT_EQ(m_Sink.m_Msgs, (std::vector<RecordedMsg>{{MsgTypeApplyInputLock, false, 1}}));

    const Bytes other{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Net(Reply(0x53, 0xD0, 0xFF, 6, 0, other));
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
    QueueNormal();
    // Ignored frames pile up in the buffer until it would overflow, then everything is dropped.
    const Bytes ignored = Reply(0x60, 0xD0, 0x00, 0, 0, Bytes(380, 0xEE));
    int maxSeen = 0;
    for (int i = 0; i < 20; ++i) {
        Net(ignored);
        maxSeen = std::max(maxSeen, m_Command.GetRxCount());
        ASSERT_LE(m_Command.GetRxCount(), RX_BUF_SIZE);
    }
    EXPECT_GT(maxSeen, 1000);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    // One oversized delivery is refused as a whole.
    m_Command.ResetReceive();
    const Bytes huge(RX_BUF_SIZE + 1, 0x5A);
    Net(huge);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    // Afterwards a clean reply is decoded as usual.
    Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({3, 0, 0, 0})));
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
    QueueNormal();
    Net(Reply(0x53, 0x03, 0x01, 0, 0, Words({1, 1, 1, 0})));
    sink.m_Probe.get();
    EXPECT_TRUE(sink.m_bLockFree);
    m_Command.SetMessageSink(&m_Sink);
}

}  // namespace
