// The firmware upgrade's queue: frames, kinds, steps, Length fields and the image bytes carried.

#include <functional>
#include <memory>
#include <numeric>

#include "protocol/updatequeue.h"
#include "testsupport.h"

namespace {

class UpdateQueueTest : public ProtocolTest {};

struct QueueCase {
    size_t nSize;
    int nFrames;          // whole queue
    int nBlocks;
    int nLastBlockLen;    // Length of the last DATAHEAD / DATAEND
    int nLastReportLen;   // bytes of the last data report
};

TEST_F(UpdateQueueTest, FramesOfEachImageSize) {
    const QueueCase cases[] = {
        {0, 2, 0, 0, 0},
        {2049, 2 + 34 + 3, 2, 1, 1},
        {2112, 2 + 34 + 3, 2, 64, 64},
        {4096, 2 + 68, 2, 2048, 64},
        {4100, 2 + 68 + 3, 3, 4, 4},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.nSize);
        m_Command.ClearSendData();
        // Exactly the image's size on the heap, so the address sanitizer sees any read past it.
        std::unique_ptr<uint8_t[]> image(c.nSize ? new uint8_t[c.nSize] : nullptr);
        for (size_t i = 0; i < c.nSize; ++i)
            image[i] = static_cast<uint8_t>(i * 7 + i / 251);
        gBlockCount = -1;
        EXPECT_EQ(BuildUpdateQueue(m_Command, m_Audio, image.get(), c.nSize), c.nBlocks + 1);
        EXPECT_EQ(gBlockCount, c.nBlocks);
        ASSERT_EQ(m_Command.GetSendDataCount(), c.nFrames);

        // Walk the queue as the loader reads it.
        Bytes carried;
        int i = 0;
        auto at = [&](int n) { return m_Command.GetSendDataAt(n); };
        EXPECT_EQ(at(i)->GetKind(), KIND_UPDATE_START);
        EXPECT_EQ(at(i)->GetStep(), 0);
        EXPECT_EQ(FrameBytes(at(i))[12], GROUP_UPDATE_START);
        ++i;
        for (int k = 1; k <= c.nBlocks; ++k) {
            const int nLen = k == c.nBlocks ? c.nLastBlockLen : 2048;
            const CSendData* head = at(i++);
            ASSERT_EQ(head->GetKind(), KIND_UPDATE_DATAHEAD);
            EXPECT_EQ(head->GetStep(), k);
            ASSERT_EQ(head->GetLength(), 20);
            EXPECT_EQ(head->GetData()[16] | head->GetData()[17] << 8, nLen);
            int nInBlock = 0;
            while (at(i) && at(i)->GetKind() == KIND_UPDATE_NORMAL) {
                const CSendData* data = at(i++);
                EXPECT_EQ(data->GetStep(), k);
                EXPECT_TRUE(data->IsToSend());
                nInBlock += data->GetLength();
                const bool bLast = nInBlock == nLen;
                EXPECT_EQ(data->GetLength(), bLast && k == c.nBlocks ? c.nLastReportLen : 64);
                carried.insert(carried.end(), data->GetData(), data->GetData() + data->GetLength());
            }
            EXPECT_EQ(nInBlock, nLen);
            const CSendData* end = at(i++);
            ASSERT_EQ(end->GetKind(), KIND_UPDATE_DATAEND);
            EXPECT_EQ(end->GetStep(), k);
            EXPECT_EQ(end->GetData()[12], GROUP_UPDATE_DATAEND);
            EXPECT_EQ(end->GetData()[16] | end->GetData()[17] << 8, nLen);
        }
        const CSendData* last = at(i++);
        EXPECT_EQ(last->GetKind(), KIND_UPDATE_END);
        EXPECT_EQ(last->GetStep(), c.nBlocks + 1);
        EXPECT_EQ(ToHex(FrameBytes(last)), "5A 5A 5A CC A1 01 00 00 00 01 00 00 C4 00 00 00 00 00 A9 CC");
        EXPECT_EQ(i, c.nFrames);
        EXPECT_EQ(carried, Bytes(image.get(), image.get() + c.nSize));
    }
}

// The head frame of a full block, byte for byte: device 1 whatever the builder's id, the
// block size in Length although there is no payload, the check over bytes 3..17.
TEST_F(UpdateQueueTest, DataHeadBytesOfAFullBlock) {
    m_Audio.SetDeviceId(7);
    m_Audio.SetCurrentProgram(12);
    const struct {
        int nLinkType;
        uint8_t byLink;
    } links[] = {{LINK_NONE, 1}, {LINK_USB_HID, 1}, {LINK_WIFI, 3}};
    const Bytes image(2048, 0x11);
    for (const auto& l : links) {
        m_Command.ClearSendData();
        gLinkType = l.nLinkType;
        ASSERT_EQ(BuildUpdateQueue(m_Command, m_Audio, image.data(), image.size()), 2);
        Bytes head = Hex("5A 5A 5A CC A1 00 00 00 00 01 00 00 C2 00 00 00 00 08 00 CC");
        head[5] = l.byLink;
        head[18] = static_cast<uint8_t>(std::accumulate(head.begin() + 3, head.begin() + 18, 0, std::bit_xor<>()));
        EXPECT_EQ(ToHex(FrameBytes(m_Command.GetSendDataAt(1))), ToHex(head)) << l.nLinkType;
    }
}

// An image the program would refuse, or a size without bytes, queues nothing.
TEST_F(UpdateQueueTest, RefusesWhatItCannotReadSafely) {
    std::unique_ptr<uint8_t[]> big(new uint8_t[UPDATE_IMAGE_MAX + 1]());
    EXPECT_EQ(BuildUpdateQueue(m_Command, m_Audio, big.get(), UPDATE_IMAGE_MAX + 1), 0);
    EXPECT_EQ(BuildUpdateQueue(m_Command, m_Audio, nullptr, 10), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    // The largest image is taken: 5120 blocks of 34 frames, START and END.
    EXPECT_EQ(BuildUpdateQueue(m_Command, m_Audio, big.get(), UPDATE_IMAGE_MAX), 5121);
    EXPECT_EQ(m_Command.GetSendDataCount(), 2 + 34 * 5120);
}

}  // namespace
