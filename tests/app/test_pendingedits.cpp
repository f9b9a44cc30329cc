// Which level and BYPASS changes the processor has confirmed: the engine's real queue and parser,
// the replies as the processor sends them.

#include "app/pendingedits.h"
#include "testsupport.h"

namespace {

struct Pending {
    int nChannel;
    EBlock eBlock;
    bool operator==(const Pending&) const = default;
};
void PrintTo(const Pending& p, std::ostream* os) { *os << "CH" << p.nChannel + 1 << " block " << p.eBlock; }

class PendingEditsTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        m_Command.SetAnswerObserver([this](const CSendData& frame) { m_Edits.OnAnswered(frame); });
    }

    // The user changes a block, as the window's handlers do.
    void Edit(int ch, EBlock b, uint16_t v) {
        CAudioInData& c = m_Audio.GetChannel(ch);
        b == BLOCK_AFC ? c.SetAfc(v) : b == BLOCK_ANR ? c.SetAnr(v) : c.SetAeq(v);
        m_Edits.Edited(ch, b, CPendingEdits::EKind::Level, m_Command.GetLastQueuedSerial());
    }
    void Queue(std::unique_ptr<CSendData> f, int nKind = KIND_NORMAL) {
        f->SetKind(nKind);
        f->SetToSend(0);   // written
        m_Command.AddSendData(std::move(f));
    }
    // What an idle tick queues: the next channel write (or a poll).
    void QueueIdle() { Queue(m_Audio.MakeNextPending()); }
    // The processor acknowledges the request in flight.
    void Answer() { Net(ReplyTo(m_Command.GetHeadSendData()->GetData())); }
    std::vector<Pending> StillPending() const {
        std::vector<Pending> out;
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            for (int b = 0; b < BLOCK_COUNT; ++b)
                if (m_Edits.IsPending(ch, static_cast<EBlock>(b)))
                    out.push_back({ch, static_cast<EBlock>(b)});
        return out;
    }

    CPendingEdits m_Edits;
};

TEST_F(PendingEditsTest, OnlyTheAnswerToAWriteQueuedAfterAChangeConfirmsIt) {
    using Step = std::function<void()>;
    auto edit = [this](int ch, EBlock b, uint16_t v) { return Step([=, this] { Edit(ch, b, v); }); };
    const Step idle = [this] { QueueIdle(); };
    const Step answer = [this] { Answer(); };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Pending> pending;
    } cases[] = {
        {"not sent yet", {edit(0, BLOCK_AFC, 4)}, {{0, BLOCK_AFC}}},
        {"written, not answered", {edit(0, BLOCK_AFC, 4), idle}, {{0, BLOCK_AFC}}},
        {"answered", {edit(0, BLOCK_AFC, 4), idle, answer}, {}},
        // The write carries the channel's three blocks: the first answer confirms both changes.
        {"two blocks of one channel", {edit(0, BLOCK_AFC, 4), edit(0, BLOCK_AEQ, 2), idle, answer}, {}},
        // Made while a write of its channel was on its way: that write carries the old level.
        {"changed after its channel's write was queued",
         {edit(0, BLOCK_ANR, 9), idle, edit(0, BLOCK_AFC, 4), answer},
         {{0, BLOCK_AFC}}},
        {"and confirmed by the next write",
         {edit(0, BLOCK_ANR, 9), idle, edit(0, BLOCK_AFC, 4), answer, idle, answer},
         {}},
        {"the other channel's write", {edit(1, BLOCK_ANR, 9), edit(0, BLOCK_AFC, 4), idle, answer}, {{1, BLOCK_ANR}}},
        {"a poll answered",
         {edit(0, BLOCK_AFC, 4), [this] { Queue(m_Audio.MakeSysRealtime()); }, answer},
         {{0, BLOCK_AFC}}},
        // The 30-program transfer writes stored programs' levels under the same group.
        {"a stored program's write",
         {edit(0, BLOCK_AFC, 4), [this] { Queue(m_Audio.MakeChannelBankWrite(0, 3), KIND_READ_30PROGRAM_PCFILE); },
          answer},
         {{0, BLOCK_AFC}}},
        // A store sends the changes not sent yet as part of its own operation.
        {"sent by a store",
         {edit(0, BLOCK_AFC, 4),
          [this] {
              uint64_t op = 0;
              QueueStoreProgram(m_Audio, m_Command, 5, &op);
              m_Command.GetHeadSendData()->SetToSend(0);
          },
          answer},
         {}},
        {"cleared before the answer (the link closed)",
         {edit(0, BLOCK_AFC, 4), idle, [this] { m_Command.ClearSendData(); }},
         {{0, BLOCK_AFC}}},
        // An acknowledgement of the other channel answers nothing in flight.
        {"a stray answer",
         {edit(0, BLOCK_AFC, 4), idle, [this] { Net(Reply(OP_ACK_51, GROUP_CH_WRITE, 1)); }},
         {{0, BLOCK_AFC}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        m_Command.ClearSendData();
        m_Audio = CAudioData();
        m_Edits.Clear();
        for (const Step& step : c.steps)
            step();
        EXPECT_EQ(StillPending(), c.pending);
        EXPECT_EQ(m_Edits.Any(), !c.pending.empty());
    }
}

TEST_F(PendingEditsTest, AReadBackConfirmsTheBlocksNotStillToBeSent) {
    Edit(0, BLOCK_AFC, 4);
    QueueIdle();             // AFC's write is on its way ...
    Edit(1, BLOCK_AEQ, 3);   // ... CH2 AEQ waits for a tick
    m_Edits.ClearReadBack(m_Audio);
    EXPECT_EQ(StillPending(), (std::vector<Pending>{{1, BLOCK_AEQ}}));
    m_Edits.Clear();
    EXPECT_FALSE(m_Edits.Any());
}

}   // namespace
