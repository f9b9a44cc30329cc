// The send queue and the receive-state reset.

#include <future>

#include "testsupport.h"

namespace {

// Drives the send queue directly through m_Command and reads back its order, its count and the
// send state kept on each frame. Frames enter at the tail with AddSendData, are worked on at the
// head, and leave through RemoveHeadSendData or ClearSendData. The last test runs both ends at
// once, with the consumer holding the queue's lock while it uses a head pointer.
class QueueTest : public ProtocolTest {};

TEST_F(QueueTest, FifoOrderAndRemovalOfTheHead) {
    EXPECT_EQ(m_Command.GetHeadSendData(), nullptr);
    m_Command.RemoveHeadSendData();   // empty queue: only the receive state is reset
    for (int step = 1; step <= 3; ++step) {
        auto f = m_Audio.MakeSysStatus();
        f->SetStep(step);
        m_Command.AddSendData(std::move(f));
    }
    // A null frame is ignored, so the count below stays at 3.
    m_Command.AddSendData(nullptr);
    ASSERT_EQ(m_Command.GetSendDataCount(), 3);
    CSendData* head = m_Command.GetHeadSendData();
    // Send flag and wait ticks belong to the frame: once this head is removed, the next one must
    // still be unsent with 0 ticks.
    head->SetToSend(0);
    head->SetWaitTicks(12);
    EXPECT_EQ(m_Command.GetHeadSendData()->GetStep(), 1);
    m_Command.RemoveHeadSendData();
    ASSERT_EQ(m_Command.GetSendDataCount(), 2);
    EXPECT_EQ(m_Command.GetHeadSendData()->GetStep(), 2);
    EXPECT_TRUE(m_Command.GetHeadSendData()->IsToSend());
    EXPECT_EQ(m_Command.GetHeadSendData()->GetWaitTicks(), 0);
}

TEST_F(QueueTest, ClearDeletesEverythingAndResetsReceiveState) {
    QueueDeviceIdSearch(m_Audio, m_Command);
    ASSERT_EQ(m_Command.GetSendDataCount(), 250);
    // Eight bytes are less than the 20 of the shortest frame, so they stay in the receive buffer
    // for the clear to discard.
    const Bytes partial = Hex("5A 5A 5A CC 53 01 00 00");
    Net(partial);
    ASSERT_EQ(m_Command.GetRxCount(), 8);
    m_Command.ClearSendData();
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    EXPECT_EQ(m_Command.GetRxCount(), 0);
    for (int i = 0; i < RX_BUF_SIZE; ++i) {
        ASSERT_EQ(m_Command.GetRxBuf()[i], 0x20) << i;
        ASSERT_EQ(m_Command.GetReadBuf()[i], 0x20) << i;
    }
}

TEST_F(QueueTest, AppendingWhileHeadWaitsLeavesTheHeadInFlight) {
    QueueNormal();
    CSendData* head = m_Command.GetHeadSendData();
    head->SetToSend(0);
    head->SetWaitTicks(3);
    m_Command.AddSendData(m_Audio.MakeSysStatus());
    EXPECT_EQ(m_Command.GetHeadSendData(), head);
    EXPECT_FALSE(head->IsToSend());
}

TEST_F(QueueTest, ProducerOnAnotherThreadAndConsumerStayConsistent) {
    // The firmware worker appends while the window thread removes answered heads.
    constexpr int kFrames = 2000;
    auto producer = std::async(std::launch::async, [this] {
        for (int i = 0; i < kFrames; ++i)
            m_Command.AddSendData(m_Audio.MakeUpdateDataHead(static_cast<uint16_t>(i)));
    });
    int removed = 0;
    while (removed < kFrames) {
        // Held from fetching the head until its removal, and released each pass so the producer
        // can append.
        auto lock = m_Command.Lock();
        if (CSendData* head = m_Command.GetHeadSendData()) {
            // The builder puts its argument in Length, so the values must come out as 0, 1, 2 and
            // so on up to 1999.
            EXPECT_EQ(ReadLe16(head->GetData() + FRAME_OFS_LENGTH), removed);
            m_Command.RemoveHeadSendData();
            ++removed;
        }
    }
    producer.get();
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
}

}  // namespace
