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

// The processor answered, but its answer was damaged on the way: the request is written again on
// the very next tick (where an intact answer would have let the next frame go), as one resend of
// the budget, not after its whole wait. What does not answer the try just written (noise, another
// request's answer, a copy of an answer to an earlier try) leaves the wait as it was.
TEST_F(SendRoutineTest, DamagedAnswerIsWrittenAgainAtTheNextTick) {
    const Bytes status = Reply(0x53, 0xD0, 0x01, 0, 0, Words({7, 0, 0, 0}));
    Bytes badCheck = status;
    badCheck[badCheck.size() - 2] ^= 0x40;
    Bytes badEnd = status;
    badEnd.back() = 0xCD;
    Bytes otherBad = Reply(0x53, 0xD0, 0x03, 0, 0, Words({1, 0, 0, 0}));   // a device-id reply
    otherBad[otherBad.size() - 2] ^= 0x01;
    Bytes badLength = status;   // the length names fewer bytes: a payload byte where the end must be
    badLength[FRAME_OFS_LENGTH] = 4;
    const Bytes cutOff(status.begin(), status.begin() + 22);   // the rest never comes
    const struct {
        const char* name;
        int link;
        int kind;
        int retriesBefore;                            // gRetryCount when the frame is queued
        std::vector<std::pair<int, Bytes>> damaged;   // after which tick each damaged frame comes
        std::vector<int> writes;                      // ticks of the writes until the intact answer
        int giveUp;                                   // tick of the give-up, -1: answered
    } cases[] = {
        {"network, bad check at once", LINK_NETWORK, KIND_NORMAL, 0, {{0, badCheck}}, {0, 1}, -1},
        {"USB, bad end after some waiting", LINK_USB_HID, KIND_NORMAL, 0, {{9, badEnd}}, {0, 10}, -1},
        {"RS485 connect frame", LINK_RS485, KIND_CONNECT_DEVICE, 0, {{2, badCheck}}, {0, 3}, -1},
        {"USB transfer", LINK_USB_HID, KIND_READ_30PROGRAM_PCFILE, 0, {{0, badEnd}}, {0, 1}, -1},
        {"damaged twice in a row", LINK_WIFI, KIND_NORMAL, 0, {{0, badCheck}, {1, badEnd}}, {0, 1, 2}, -1},
        // Two damaged copies before the next tick: one write more, not two.
        {"two damaged copies of one answer", LINK_NETWORK, KIND_NORMAL, 0, {{0, badCheck}, {0, badEnd}}, {0, 1}, -1},
        // Noise and other answers: the frame waits out its wait (written again on tick 62).
        {"another request's damaged answer", LINK_NETWORK, KIND_NORMAL, 0, {{0, otherBad}}, {0, 62}, -1},
        {"length damaged", LINK_NETWORK, KIND_NORMAL, 0, {{0, badLength}}, {0, 1}, -1},
        {"a cut-off frame", LINK_NETWORK, KIND_NORMAL, 0, {{0, cutOff}}, {0, 62}, -1},
        // Tick 61 found it timed out and made it due again: a damaged copy of the first try's
        // answer after that is no reason for one more write.
        {"damaged copy once a resend is due", LINK_NETWORK, KIND_NORMAL, 0, {{61, badCheck}}, {0, 62}, -1},
        // The budget: the fifth resend in a row is allowed, after it the next damaged answer ends
        // the link on the next tick, as the time-out would have 62 ticks later.
        {"last resend of the budget", LINK_NETWORK, KIND_NORMAL, 4, {{0, badCheck}}, {0, 1}, -1},
        {"budget used up", LINK_NETWORK, KIND_NORMAL, 4, {{0, badCheck}, {1, badCheck}}, {0, 1}, 2},
        {"USB connect budget used up", LINK_USB_HID, KIND_CONNECT_DEVICE, 1, {{0, badEnd}, {1, badEnd}}, {0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        m_Command.ClearSendData();
        m_Writes.clear();
        m_Progress.clear();
        gRetryCount = static_cast<uint8_t>(c.retriesBefore);
        auto frame = m_Audio.MakeSysStatus();
        frame->SetKind(c.kind);
        frame->SetStep(3);
        const Bytes expected = FrameBytes(frame.get());
        m_Command.AddSendData(std::move(frame));
        int giveUp = -1;
        // One tick past the last write wanted: an extra write or a give-up would show there.
        for (m_nTick = 0; m_nTick <= c.writes.back() + 1; ++m_nTick) {
            if (SendTick(m_Command, c.link, 10, m_Hooks) == TickResult::GiveUp) {
                giveUp = m_nTick;
                break;
            }
            for (const auto& d : c.damaged)
                if (d.first == m_nTick)
                    Net(d.second);
        }
        EXPECT_EQ(giveUp, c.giveUp);
        EXPECT_EQ(WriteTicks(), c.writes);
        for (const auto& w : m_Writes)
            EXPECT_EQ(w.second, expected) << "a resend writes the identical bytes";
        EXPECT_EQ(gSysStatus[0], 0) << "nothing of a damaged frame is stored";
        if (c.giveUp >= 0) {
            EXPECT_EQ(gRetryCount, 0);
            continue;
        }
        ASSERT_EQ(m_Command.GetSendDataCount(), 1);
        // Each early write is one resend of the budget, until an answer gives it back.
        EXPECT_EQ(gRetryCount, c.retriesBefore + static_cast<int>(c.writes.size()) - 1);
        Net(status);
        EXPECT_EQ(gSysStatus[0], 7);
        EXPECT_EQ(m_Command.GetSendDataCount(), 0);
        EXPECT_EQ(gRetryCount, 0);
        if (PolicyFor(c.link, c.kind).bMovesProgress) {
            EXPECT_EQ(m_Progress, std::vector<int>(c.writes.size(), 3)) << "each write shows the frame's step";
        }
    }
}

// Frames behind a damaged answer keep their order and their pace: the one in flight goes again on
// the next tick, and each later frame on the tick after its predecessor's answer.
TEST_F(SendRoutineTest, DamagedAnswerKeepsTheOrderAndPaceOfTheQueue) {
    QueueConnectSequence(m_Audio, m_Command);
    m_nSeqTotal = 40;
    const Bytes answers[] = {
        Reply(0x53, 0xD0, 0x01, 0, 0, Words({0, 0, 0, 0})),   // SYS_STATUS
        Reply(0x53, 0xD0, 0x03, 0, 0, Words({1, 0, 0, 0})),   // SYS_DEVICE_ID
        Reply(0x53, 0xD0, 0x04, 0, 0, Words({10, 10, 100, 254})),
    };
    std::vector<uint8_t> codes;
    m_Hooks.write = [&](const uint8_t* p, int) {
        m_Writes.push_back({m_nTick, {}});
        codes.push_back(p[FRAME_OFS_CODE]);
    };
    size_t nAnswered = 0;
    for (m_nTick = 0; m_nTick < 12 && nAnswered < 3; ++m_nTick) {
        ASSERT_NE(SendTick(m_Command, LINK_RS485, m_nSeqTotal, m_Hooks), TickResult::GiveUp);
        if (m_Writes.empty() || m_Writes.back().first != m_nTick)
            continue;
        Bytes answer = answers[nAnswered];
        // The second frame's first answer is damaged.
        if (nAnswered == 1 && codes.size() == 2)
            answer[answer.size() - 2] ^= 0x10;
        else
            ++nAnswered;
        Net(answer);
    }
    EXPECT_EQ(WriteTicks(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(codes,
              (std::vector<uint8_t>{CODE_SYS_STATUS, CODE_SYS_DEVICE_ID, CODE_SYS_DEVICE_ID, CODE_SYS_IP_ADDRESS}));
    EXPECT_EQ(m_Command.GetSendDataCount(), 37);
    EXPECT_EQ(m_Progress, (std::vector<int>{0, 1, 1, 2}));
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
