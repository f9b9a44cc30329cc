// The multi-frame sequences: order, kinds, progress steps and Index of every frame.

#include "testsupport.h"

namespace {

// Calls each sequence builder once or more and checks the frames it leaves in m_Command against
// expected header fields, without sending anything. Expect holds the header fields that tell one
// request from another; ExpectFrame compares them by queue position, and ExpectKindsAndSteps
// checks the tags a frame carries outside its bytes. The builders also read and change globals
// such as gConnected and the pending flags, which the base fixture resets around each test, so a
// test that needs a connection sets gConnected first.
struct Expect {
    uint8_t op, group, code;
    uint16_t index;
    uint8_t sub;
};

class SequenceTest : public ProtocolTest {
protected:
    Bytes At(int i) { return FrameBytes(m_Command.GetSendDataAt(i)); }
    void ExpectFrame(int i, const Expect& e) {
        const Bytes f = At(i);
        // 20 bytes is a frame without payload: 18 of header, then the check byte and the end mark.
        // The assertion protects the indexing below, but it leaves only this helper, so the
        // calling test carries on.
        ASSERT_GE(f.size(), 20u) << "frame " << i;
        EXPECT_EQ(f[FRAME_OFS_OP], e.op) << "frame " << i;
        EXPECT_EQ(f[FRAME_OFS_GROUP], e.group) << "frame " << i;
        EXPECT_EQ(f[FRAME_OFS_CODE], e.code) << "frame " << i;
        EXPECT_EQ(ReadLe16(&f[FRAME_OFS_INDEX]), e.index) << "frame " << i;
        EXPECT_EQ(f[FRAME_OFS_SUB], e.sub) << "frame " << i;
    }
    // Steps must rise by one per frame over the whole queue, so a frame left over from before or
    // put in twice shows up here as well as in the count.
    void ExpectKindsAndSteps(int nKind, int firstStep = 0) {
        for (int i = 0; i < m_Command.GetSendDataCount(); ++i) {
            EXPECT_EQ(m_Command.GetSendDataAt(i)->GetKind(), nKind) << "frame " << i;
            EXPECT_EQ(m_Command.GetSendDataAt(i)->GetStep(), firstStep + i) << "frame " << i;
        }
    }
};

TEST_F(SequenceTest, ConnectSequenceIsFortyReadsInOrder) {
    QueueNormal(3);            // left over from an earlier connection
    gBulkReadPending = 1;      // a transfer that never finished
    ASSERT_EQ(QueueConnectSequence(m_Audio, m_Command), CONNECT_SEQUENCE_FRAMES);
    // 40 and not 43: the three frames queued above must be gone before the sequence starts.
    ASSERT_EQ(m_Command.GetSendDataCount(), 40);
    EXPECT_EQ(gBulkReadPending, 0);
    ExpectKindsAndSteps(KIND_CONNECT_DEVICE);
    // The last two entries differ only in sub, 0 and then 1: the same lock read made for two
    // different blocks.
    const Expect head[] = {
        {0xA2, 0xD0, 0x01, 0, 0}, {0xA2, 0xD0, 0x03, 0, 0}, {0xA2, 0xD0, 0x04, 0, 0}, {0xA2, 0xD0, 0x05, 0, 0},
        {0xA2, 0xD0, 0x06, 0, 0}, {0xA2, 0xD0, 0x09, 0, 0}, {0xA2, 0xD0, 0xFF, 0, 0}, {0xA2, 0xD0, 0xFF, 0, 1},
    };
    for (int i = 0; i < 8; ++i)
        ExpectFrame(i, head[i]);
    // Index n sits at position 7 + n, so programs 1 to 30 fill positions 8 to 37 and the two
    // channel reads follow at 38 and 39.
    for (int n = 1; n <= 30; ++n)
        ExpectFrame(7 + n, {0xA2, 0xD0, 0x08, static_cast<uint16_t>(n), 0});
    ExpectFrame(38, {0xA2, 0x03, 0x00, 0, 0});
    ExpectFrame(39, {0xA2, 0x03, 0x01, 0, 0});
    // The channel reads carry 8 payload bytes although they are reads, giving 20 + 8 = 28; the
    // system reads carry none.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(At(i).size(), i >= 38 ? 28u : 20u) << "frame " << i;
}

TEST_F(SequenceTest, ReadAllProgramsIsNinetyFramesWithProgramIndex) {
    gConnected = 1;
    ASSERT_EQ(QueueReadAllPrograms(m_Audio, m_Command), READ_ALL_PROGRAMS_FRAMES);
    ASSERT_EQ(m_Command.GetSendDataCount(), 90);
    EXPECT_EQ(gBulkReadPending, 1);
    ExpectKindsAndSteps(KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE);
    // All 30 lock reads come first, then a pair of channel reads per program. Program 1 has
    // positions 0, 30 and 31; program 30 has 29, 88 and 89.
    for (int n = 1; n <= 30; ++n) {
        ExpectFrame(n - 1, {0xA2, 0xD0, 0xFF, static_cast<uint16_t>(n), 0});
        ExpectFrame(30 + 2 * (n - 1), {0xA2, 0x03, 0x00, static_cast<uint16_t>(n), 0});
        ExpectFrame(31 + 2 * (n - 1), {0xA2, 0x03, 0x01, static_cast<uint16_t>(n), 0});
    }
    // Frames built afterwards address the working program again.
    EXPECT_EQ(m_Audio.GetCurrentProgram(), 0);
    EXPECT_EQ(ReadLe16(&FrameBytes(m_Audio.MakeChannelRead(0).get())[FRAME_OFS_INDEX]), 0);
}

TEST_F(SequenceTest, WriteAllProgramsIsHundredTwentyFrames) {
    gConnected = 1;
    // Program 30 is the last one and channel index 1 the second channel, so these levels land in
    // the final channel write, position 2 * 29 + 1 = 59.
    gProgramBank[30][1] = {5, 4, 13, {}};
    ASSERT_EQ(QueueWriteAllPrograms(m_Audio, m_Command), WRITE_ALL_PROGRAMS_FRAMES);
    ASSERT_EQ(m_Command.GetSendDataCount(), 120);
    ExpectKindsAndSteps(KIND_READ_30PROGRAM_PCFILE);
    // Three runs: channel pairs at 0 to 59, code 0x08 writes at 60 to 89, lock writes at 90 to
    // 119.
    for (int n = 1; n <= 30; ++n) {
        const auto idx = static_cast<uint16_t>(n);
        ExpectFrame(2 * (n - 1), {0xA1, 0x01, 0x00, idx, 0});
        ExpectFrame(2 * (n - 1) + 1, {0xA1, 0x01, 0x01, idx, 0});
        ExpectFrame(59 + n, {0xA1, 0xD0, 0x08, idx, 0});
        ExpectFrame(89 + n, {0xA1, 0xD0, 0xFF, idx, 0});
    }
    const Bytes last = At(59);
    // Each level travels as a 16-bit word, low byte first, so 13 becomes 0D 00; the fourth word is
    // zero.
    EXPECT_EQ(ToHex(Payload(last)), "05 00 04 00 0D 00 00 00");
    EXPECT_EQ(m_Audio.GetCurrentProgram(), 0);
}

TEST_F(SequenceTest, ProgramFromPcIsLockBlockThenBothChannels) {
    gConnected = 1;
    m_Audio.GetChannel(1).SetAnr(9);
    ASSERT_EQ(QueueProgramFromPc(m_Audio, m_Command), 3);
    ExpectKindsAndSteps(KIND_LOAD_DEVICEPROGRAM1);
    ExpectFrame(0, {0xA1, 0xD0, 0xFF, 0, 0});
    ExpectFrame(1, {0xA1, 0x01, 0x00, 0, 0});
    ExpectFrame(2, {0xA1, 0x01, 0x01, 0, 0});
    // The payload starts at 18 and ANR is its third word, hence 18 + 2 * 2 = 22. The temporary
    // returned by At lives until the full expression ends, so the pointer into it stays valid for
    // the read.
    EXPECT_EQ(ReadLe16(&At(2)[22]), 9);
}

TEST_F(SequenceTest, TransfersAndRecallAreRefusedWhileNotConnected) {
    EXPECT_EQ(QueueReadAllPrograms(m_Audio, m_Command), 0);
    EXPECT_EQ(QueueWriteAllPrograms(m_Audio, m_Command), 0);
    EXPECT_EQ(QueueProgramFromPc(m_Audio, m_Command), 0);
    // Program 3 is within range, so the refusal comes from the missing connection alone.
    EXPECT_EQ(QueueProgramRecall(m_Audio, m_Command, 3), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 0);
    // A refused call must leave the pending flags alone too, as no queued frame would ever
    // complete the transfer.
    EXPECT_EQ(gBulkReadPending, 0);
    EXPECT_EQ(gLoadProgramPending, 0);
}

// One operation: the recall write, its own lock read (the only one that makes a lock the working
// program's), the read-back of the program in use, then both channels and the lock of the program
// the caller names; changes not yet sent are dropped with the program they were made to.
TEST_F(SequenceTest, RecallIsOneOperationWithItsReadBack) {
    gConnected = 1;
    // Leaves an unsent change on the working program, which the recall has to drop rather than
    // send.
    m_Audio.GetChannel(0).SetAfc(4);
    uint64_t op = 0;
    ASSERT_EQ(QueueProgramRecall(m_Audio, m_Command, 7, 7, &op), RECALL_FRAMES);
    EXPECT_NE(op, 0u);
    EXPECT_EQ(m_Audio.GetChannel(0).IsAfcDirty(), 0);
    EXPECT_EQ(gLoadProgramPending, 1);
    ExpectFrame(0, {0xA1, 0xD0, 0x05, 7, 0});
    // The first payload word is the action: 1 recalls the program named by Index, where a store
    // sends 0.
    EXPECT_EQ(ToHex(Payload(At(0))), "01 00 00 00 00 00 00 00");
    ExpectFrame(1, {0xA2, 0xD0, 0xFF, 7, 0});
    ExpectFrame(2, {0xA2, 0xD0, 0x05, 0, 0});
    ExpectFrame(3, {0xA2, 0x03, 0x00, 0, 0});
    ExpectFrame(4, {0xA2, 0x03, 0x01, 0, 0});
    ExpectFrame(5, {0xA2, 0xD0, 0xFF, 7, 0});
    EXPECT_EQ(gSysProgram[0], 2);
    for (int i = 0; i < RECALL_FRAMES; ++i) {
        const CSendData* f = m_Command.GetSendDataAt(i);
        EXPECT_EQ(f->GetKind(), KIND_NORMAL);
        EXPECT_EQ(f->GetStep(), 0);
        EXPECT_EQ(f->GetOperation(), op);
        // Frames 1 and 5 have the same header fields here, so the role is what sets the recall's
        // own lock read apart from the later one.
        EXPECT_EQ(f->GetRole(), i == 1 ? SEND_ROLE_RECALL_LOCK : SEND_ROLE_NONE) << i;
    }
    EXPECT_EQ(m_Command.GetOperationFrames(op), RECALL_FRAMES);
    // Programs end at 30; 31 is refused both as the program to recall and as the one whose lock is
    // read last.
    EXPECT_EQ(QueueProgramRecall(m_Audio, m_Command, 31), 0);
    EXPECT_EQ(QueueProgramRecall(m_Audio, m_Command, 3, 31), 0);

    // From the program buttons the read-back ends with the working program's lock.
    m_Command.ClearSendData();
    ASSERT_EQ(QueueProgramRecall(m_Audio, m_Command, 2), RECALL_FRAMES);
    // Without the fourth argument the last lock read uses Index 0, the working program.
    ExpectFrame(5, {0xA2, 0xD0, 0xFF, 0, 0});
}

// Levels changed but not yet sent go out first, one write per changed channel, inside the store's
// own operation: the program stored is the one the window shows, and nothing is sent twice.
TEST_F(SequenceTest, StoreSendsTheChangesNotYetSentFirst) {
    // gConnected is still 0 in this test: unlike the bulk transfers, edits and stores are not
    // refused for it.
    EXPECT_EQ(QueueChannelEdits(m_Audio, m_Command), 0);
    m_Audio.GetChannel(1).SetAeq(4);
    m_Audio.GetChannel(1).SetAnrBypass(1);
    uint64_t op = 0;
    // Two edits on one channel make a single write, since it carries all the levels: 1 + the
    // store's usual 4 = 5.
    ASSERT_EQ(QueueStoreProgram(m_Audio, m_Command, 4, &op), 5);
    ExpectFrame(0, {0xA1, 0x01, 0x01, 0, 0});
    EXPECT_EQ(ReadLe16(&At(0)[20]), 4);
    ExpectFrame(1, {0xA1, 0xD0, 0x08, 4, 0});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_Command.GetSendDataAt(i)->GetOperation(), op) << i;
    // The flags must be cleared when the write is queued, otherwise the next call would send the
    // same levels again.
    EXPECT_EQ(m_Audio.GetChannel(1).IsAeqDirty() + m_Audio.GetChannel(1).IsAnrDirty(), 0);
    EXPECT_EQ(QueueChannelEdits(m_Audio, m_Command), 0);
}

TEST_F(SequenceTest, StoreCopiesTheWholeInputLockBlockBeforeSending) {
    // The last six bytes are the password. Every byte is nonzero, so a copy that stopped early
    // would show in the comparisons below.
    const uint8_t block[10] = {0x03, 0x11, 0x22, 1, 'S', 'e', 'c', 'r', 'e', 't'};
    gLockRecords[0].SetBlock(LOCK_INPUT, block);
    // Exactly 12 characters, padded with spaces and copied without a terminating zero.
    std::memcpy(gProgramNames[4], "Stage left  ", 12);
    ASSERT_EQ(QueueStoreProgram(m_Audio, m_Command, 4), 4);
    ExpectFrame(0, {0xA1, 0xD0, 0x08, 4, 0});
    ExpectFrame(1, {0xA1, 0xD0, 0x05, 4, 0});
    EXPECT_EQ(ReadLe16(&At(1)[18]), 0);   // action 0: store
    ExpectFrame(2, {0xA1, 0xD0, 0xFF, 4, 0});
    EXPECT_EQ(Payload(At(2)), Bytes(block, block + 10));
    ExpectFrame(3, {0xA2, 0xD0, 0x05, 0, 0});   // which program the device runs now
    // The store also updates the local record of program 4, not just the frame sent to the device.
    uint8_t stored[10];
    gLockRecords[4].GetBlock(LOCK_INPUT, stored);
    EXPECT_EQ(Bytes(stored, stored + 10), Bytes(block, block + 10));

    m_Command.ClearSendData();
    ASSERT_EQ(QueueDeleteProgram(m_Audio, m_Command, 30), 1);
    ExpectFrame(0, {0xA1, 0xD0, 0x0A, 30, 0});
}

TEST_F(SequenceTest, DeviceIdSearchProbesEveryIdOnTheBus) {
    // Results of an earlier search, another link type and a device id of its own: the search must
    // clear the first, replace the second and keep the third.
    gDeviceIdList = {3, 17};
    gLinkType = LINK_USB_HID;
    m_Audio.SetDeviceId(5);
    ASSERT_EQ(QueueDeviceIdSearch(m_Audio, m_Command), 250);
    EXPECT_TRUE(gDeviceIdList.empty());
    EXPECT_EQ(gLinkType, LINK_RS485);
    // Ids and steps both start at 1, so position 0 probes id 1 and position 249 probes id 250.
    for (int i = 0; i < 250; ++i) {
        const Bytes f = At(i);
        EXPECT_EQ(f[FRAME_OFS_DEVICE], i + 1);
        EXPECT_EQ(f[FRAME_OFS_LINK], LINK_RS485);
        EXPECT_EQ(f[FRAME_OFS_CODE], CODE_SYS_SEARCH_DEVICE_ID);
        EXPECT_EQ(m_Command.GetSendDataAt(i)->GetStep(), i + 1);
        EXPECT_EQ(m_Command.GetSendDataAt(i)->GetKind(), KIND_NORMAL);
    }
    // Each probe is addressed to a different id, yet the builder must end with the id it had
    // before, or later frames would go to the wrong device.
    EXPECT_EQ(m_Audio.GetDeviceId(), 5);
}

}  // namespace
