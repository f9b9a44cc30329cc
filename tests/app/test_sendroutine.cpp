// Tick rules of the send routine: writes, waits, resends, the shared budget and give-up.

#include "app/sendroutine.h"
#include "testsupport.h"

namespace {

class SendRoutineTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        gRetryCount = 0;
        m_Hooks.write = [this](const uint8_t* p, int n) {
            m_Writes.push_back({m_nTick, Bytes(p, p + n)});
        };
        m_Hooks.setProgress = [this](int pos) { m_Progress.push_back(pos); };
    }
    // Ticks until the routine gives up (or the limit); returns the tick of the give-up.
    int RunUntilGiveUp(int nLink, int nLimit = 2000) {
        for (m_nTick = 0; m_nTick < nLimit; ++m_nTick)
            if (SendTick(m_Command, nLink, m_nSeqTotal, m_Hooks) == TickResult::GiveUp)
                return m_nTick;
        return -1;
    }
    std::vector<int> WriteTicks() const {
        std::vector<int> t;
        for (const auto& w : m_Writes)
            t.push_back(w.first);
        return t;
    }

    SendHooks m_Hooks;
    std::vector<std::pair<int, Bytes>> m_Writes;
    std::vector<int> m_Progress;
    int m_nTick = 0;
    int m_nSeqTotal = 0;
};

TEST_F(SendRoutineTest, SilentDeviceIsWrittenAndGivenUpByLinkAndKind) {
    const struct {
        const char* name;
        int link;
        int kind;
        std::vector<int> writes;   // ticks of the writes
        int giveUp;                // tick of the give-up
    } cases[] = {
        // RS485 connect frame: six writes 7 ticks (1.4 s) apart, closed 6 ticks (1.2 s) after the last.
        {"RS485 connect", LINK_RS485, KIND_CONNECT_DEVICE, {0, 7, 14, 21, 28, 35}, 41},
        {"WiFi connect", LINK_WIFI, KIND_CONNECT_DEVICE, {0, 7, 14, 21, 28, 35}, 41},
        // USB connect frame: three writes 0.42 s apart, closed 0.36 s after the last.
        {"USB connect", LINK_USB_HID, KIND_CONNECT_DEVICE, {0, 7, 14}, 20},
        // A normal frame waits 61 ticks and is written again 62 ticks after the previous write.
        {"network normal", LINK_NETWORK, KIND_NORMAL, {0, 62, 124, 186, 248, 310}, 371},
        {"USB normal", LINK_USB_HID, KIND_NORMAL, {0, 62, 124, 186, 248, 310}, 371},
        // Transfers use the USB budget on every link.
        {"RS485 transfer", LINK_RS485, KIND_READ_30PROGRAM_PCFILE, {0, 7, 14}, 20},
    };
    for (const auto& c : cases) {
        ResetProcessTables();
        m_Command.ClearSendData();
        m_Writes.clear();
        gRetryCount = 0;
        auto frame = m_Audio.MakeSysStatus();
        frame->SetKind(c.kind);
        const Bytes expected = FrameBytes(frame.get());
        m_Command.AddSendData(std::move(frame));
        EXPECT_EQ(RunUntilGiveUp(c.link), c.giveUp) << c.name;
        EXPECT_EQ(WriteTicks(), c.writes) << c.name;
        for (const auto& w : m_Writes)
            EXPECT_EQ(w.second, expected) << c.name << ": a resend writes the identical bytes";
        EXPECT_EQ(gRetryCount, 0) << c.name;
    }
}

TEST_F(SendRoutineTest, ResendsWithoutAnAnswerInBetweenShareOneBudget) {
    gRetryCount = 4;   // four resends since the last answer, of this frame or of those before it
    m_Command.AddSendData(m_Audio.MakeSysRealtime());
    // First time-out: resent; second: give up.
    EXPECT_EQ(RunUntilGiveUp(LINK_NETWORK), 123);
    EXPECT_EQ(WriteTicks(), (std::vector<int>{0, 62}));
}

// A long session against a device that loses some replies: each tick either writes, waits or
// resends; a written frame is answered at once unless the loss pattern drops that write. An
// empty queue gets the next request, as the idle rule of the timer does.
TEST_F(SendRoutineTest, OnlyLossesInARowEndASession) {
    const struct {
        const char* name;
        int link;
        int kind;
        std::function<bool(int)> lost;   // by write number, from 0
        int frames;                      // answered frames wanted
        int giveUpWrite;                 // write number after which it gives up; -1: never
    } cases[] = {
        {"2 % lost", LINK_NETWORK, KIND_NORMAL, [](int w) { return w % 50 == 49; }, 400, -1},
        {"12 % lost", LINK_RS485, KIND_CONNECT_DEVICE, [](int w) { return w % 8 == 3; }, 400, -1},
        {"five lost, one answered, over and over", LINK_WIFI, KIND_NORMAL, [](int w) { return w % 6 != 5; }, 30, -1},
        {"USB: two lost, one answered, over and over", LINK_USB_HID, KIND_CONNECT_DEVICE,
         [](int w) { return w % 3 != 2; }, 50, -1},
        // After 100 answered frames the device goes silent: six writes of the same frame, as
        // from a fresh start.
        {"six in a row after a long session", LINK_NETWORK, KIND_NORMAL, [](int w) { return w >= 100; }, 1000, 105},
        {"USB: three in a row", LINK_USB_HID, KIND_CONNECT_DEVICE, [](int w) { return w >= 30; }, 1000, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        m_Command.ClearSendData();
        gRetryCount = 0;
        int nWrites = 0;
        int nAnswered = 0;
        int nGiveUpWrite = -1;
        SendHooks hooks;
        bool bWrote = false;
        hooks.write = [&](const uint8_t*, int) { bWrote = true; };
        for (int tick = 0; tick < 200000 && nAnswered < c.frames; ++tick) {
            if (m_Command.GetSendDataCount() == 0) {
                auto f = m_Audio.MakeSysStatus();
                f->SetKind(c.kind);
                m_Command.AddSendData(std::move(f));
                continue;
            }
            bWrote = false;
            if (SendTick(m_Command, c.link, 0, hooks) == TickResult::GiveUp) {
                nGiveUpWrite = nWrites - 1;
                break;
            }
            if (bWrote && !c.lost(nWrites++)) {
                Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({1, 0, 0, 0})));
                ++nAnswered;
            }
        }
        EXPECT_EQ(nGiveUpWrite, c.giveUpWrite);
        if (c.giveUpWrite < 0) {
            EXPECT_EQ(nAnswered, c.frames);
        }
    }
}

// A resend starts from an empty receive buffer: whatever the lost or ignored reply left there
// must not stand in front of the answer to the resend.
TEST_F(SendRoutineTest, ResendClearsWhatTheLastTryLeftBehind) {
    const Bytes answer = Reply(0x53, 0xD0, 0x01, 0, 0, Words({6, 0, 0, 0}));
    const struct {
        const char* name;
        Bytes leftover;
    } cases[] = {
        {"a frame the parser ignores", Reply(0x60, 0xD0, 0x01)},
        {"the beginning of a reply", Bytes(answer.begin(), answer.begin() + 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        m_Command.ClearSendData();
        m_Writes.clear();
        gRetryCount = 0;
        auto f = m_Audio.MakeSysStatus();
        f->SetKind(KIND_CONNECT_DEVICE);
        m_Command.AddSendData(std::move(f));
        TickResult r = SendTick(m_Command, LINK_RS485, 0, m_Hooks);
        ASSERT_EQ(r, TickResult::Written);
        Net(c.leftover);
        ASSERT_EQ(m_Command.GetSendDataCount(), 1);
        for (int tick = 0; tick < 20 && r != TickResult::Resend; ++tick)
            r = SendTick(m_Command, LINK_RS485, 0, m_Hooks);
        ASSERT_EQ(r, TickResult::Resend);
        ASSERT_EQ(SendTick(m_Command, LINK_RS485, 0, m_Hooks), TickResult::Written);
        Net(answer);
        EXPECT_EQ(gSysStatus[0], 6);
        EXPECT_EQ(m_Command.GetSendDataCount(), 0);
        EXPECT_EQ(gRetryCount, 0);
    }
}

TEST_F(SendRoutineTest, AnsweredFrameLeavesAndTheNextStartsFresh) {
    QueueConnectSequence(m_Audio, m_Command);
    m_nSeqTotal = 40;
    EXPECT_EQ(SendTick(m_Command, LINK_USB_HID, m_nSeqTotal, m_Hooks), TickResult::Written);
    EXPECT_EQ(SendTick(m_Command, LINK_USB_HID, m_nSeqTotal, m_Hooks), TickResult::Waiting);
    Net(Reply(0x53, 0xD0, 0x01, 0, 0, Words({0, 0, 0, 0})));
    EXPECT_EQ(m_Command.GetSendDataCount(), 39);
    EXPECT_EQ(SendTick(m_Command, LINK_USB_HID, m_nSeqTotal, m_Hooks), TickResult::Written);
    EXPECT_EQ(m_Writes.back().second[FRAME_OFS_CODE], CODE_SYS_DEVICE_ID);
    EXPECT_EQ(m_Progress, (std::vector<int>{0, 1}));
}

TEST_F(SendRoutineTest, ProgressIsClampedAndNormalFramesDoNotMoveIt) {
    m_nSeqTotal = 3;
    auto f = m_Audio.MakeSysStatus();
    f->SetKind(KIND_LOAD_DEVICEPROGRAM1);
    f->SetStep(7);
    m_Command.AddSendData(std::move(f));
    SendTick(m_Command, LINK_USB_HID, m_nSeqTotal, m_Hooks);
    EXPECT_EQ(m_Progress, (std::vector<int>{2}));
    m_Command.ClearSendData();
    m_Command.AddSendData(m_Audio.MakeSysStatus());
    SendTick(m_Command, LINK_USB_HID, m_nSeqTotal, m_Hooks);
    EXPECT_EQ(m_Progress.size(), 1u);
}

TEST_F(SendRoutineTest, UsbNeverWritesAFrameLongerThanAReport) {
    // 65 bytes: marked written, never passed to the link, then resent like an unanswered frame.
    m_Command.AddSendData(CSendData::FromBytes(Bytes(65, 0x11).data(), 65));
    EXPECT_EQ(SendTick(m_Command, LINK_USB_HID, 0, m_Hooks), TickResult::Written);
    EXPECT_TRUE(m_Writes.empty());
    EXPECT_FALSE(m_Command.GetHeadSendData()->IsToSend());
    m_Command.ClearSendData();
    m_Command.AddSendData(CSendData::FromBytes(Bytes(64, 0x22).data(), 64));
    SendTick(m_Command, LINK_USB_HID, 0, m_Hooks);
    ASSERT_EQ(m_Writes.size(), 1u);
    EXPECT_EQ(m_Writes[0].second.size(), 64u);
    // Other links write any length.
    m_Command.ClearSendData();
    m_Command.AddSendData(CSendData::FromBytes(Bytes(65, 0x33).data(), 65));
    SendTick(m_Command, LINK_NETWORK, 0, m_Hooks);
    EXPECT_EQ(m_Writes.size(), 2u);
}

TEST_F(SendRoutineTest, UpgradeKindsAreLeftToTheUpgradeDialog) {
    for (int kind : {KIND_UPDATE_NORMAL, KIND_UPDATE_START, KIND_UPDATE_APP_JUMP}) {
        m_Command.ClearSendData();
        auto f = m_Audio.MakeUpdateStart();
        f->SetKind(kind);
        m_Command.AddSendData(std::move(f));
        EXPECT_EQ(SendTick(m_Command, LINK_USB_HID, 0, m_Hooks), TickResult::Idle);
        EXPECT_TRUE(m_Command.GetHeadSendData()->IsToSend());
    }
    EXPECT_TRUE(m_Writes.empty());
}

TEST(SendTimerTest, IdsAndPeriods) {
    EXPECT_EQ(SendTimerId(LINK_USB_HID), 1);
    EXPECT_EQ(SendTimerId(LINK_RS485), 2);
    EXPECT_EQ(SendTimerId(LINK_WIFI), 3);
    EXPECT_EQ(SendTimerId(LINK_NETWORK), 4);
    EXPECT_EQ(SendTimerId(LINK_NONE), 0);
    EXPECT_EQ(SendTimerPeriodMs(LINK_USB_HID), 60);
    EXPECT_EQ(SendTimerPeriodMs(LINK_RS485), 200);
    EXPECT_EQ(SendTimerPeriodMs(LINK_NETWORK), 200);
}

}  // namespace
