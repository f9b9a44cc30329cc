// Level and bypass rules of the channel model, the order in which edits become frames, and
// the 22-byte channel record.

#include <functional>

#include "testsupport.h"

namespace {

// Edits a channel model, then checks its pending frames or its stored image against literal
// values. A setter changes the level, marks it as pending and mirrors it into gChannelParams;
// MakeNextPending later turns one mark into a frame and gives a meter poll once none is left.
class ChannelModelTest : public ProtocolTest {
protected:
    // The three effective words of a channel write, or {-1} for a real-time poll.
    std::vector<int> Next() {
        // Each call uses up one pending mark, so the order and number of calls matter.
        const Bytes f = FrameBytes(m_Audio.MakeNextPending().get());
        if (f[FRAME_OFS_GROUP] == GROUP_SYSTEM && f[FRAME_OFS_CODE] == CODE_SYS_REALTIME)
            return {-1};
        // The code byte is the channel number and the words are AFC, AEQ, ANR: {1, 0, 4, 0} is
        // channel 1 with AEQ 4.
        return {f[FRAME_OFS_CODE], ReadLe16(&f[18]), ReadLe16(&f[20]), ReadLe16(&f[22])};
    }
};

TEST_F(ChannelModelTest, LevelSetterStoresMarksMirrorsAndBypassesOnZero) {
    CAudioInData& ch1 = m_Audio.GetChannel(1);
    ch1.SetAnr(12);
    EXPECT_EQ(ch1.GetAnr(), 12);
    EXPECT_TRUE(ch1.IsAnrDirty());
    EXPECT_FALSE(ch1.IsAnrBypass());
    // The table is indexed by channel, so the edit must reach entry 1 and leave entry 0 alone.
    EXPECT_EQ(gChannelParams[1].wAnr, 12);
    EXPECT_EQ(gChannelParams[0].wAnr, 0);
    ch1.SetAnr(0);
    EXPECT_TRUE(ch1.IsAnrBypass());
    EXPECT_EQ(gChannelParams[1].wAnr, 0);
}

TEST_F(ChannelModelTest, EditsBecomeFramesOneFlagAtATimeChannelZeroFirst) {
    struct Case {
        const char* name;
        std::function<void(CAudioData&)> edit;
        std::vector<std::vector<int>> frames;   // consecutive MakeNextPending results
    };
    const Case cases[] = {
        {"nothing pending polls the meters", [](CAudioData&) {}, {{-1}, {-1}}},
        {"AFC 0 bypasses and sends 0", [](CAudioData& a) { a.GetChannel(0).SetAfc(0); }, {{0, 0, 0, 0}, {-1}}},
        {"AFC 3 on a bypassed block sends 3",
         [](CAudioData& a) {
             // Both calls mark the same AFC flag, so one write follows, and the nonzero level
             // lifts the bypass: 3 goes out, not 0.
             a.GetChannel(0).SetAfcBypass(1);
             a.GetChannel(0).SetAfc(3);
         },
         {{0, 3, 0, 0}, {-1}}},
        {"two flags on one channel give two identical writes",
         [](CAudioData& a) {
             // A write carries all three levels as they stand when it is built, so the first
             // already has ANR 7 and the one for the remaining flag repeats it.
             a.GetChannel(0).SetAfc(2);
             a.GetChannel(0).SetAnr(7);
         },
         {{0, 2, 0, 7}, {0, 2, 0, 7}, {-1}}},
        {"channel 1 alone is served at once", [](CAudioData& a) { a.GetChannel(1).SetAeq(4); }, {{1, 0, 4, 0}, {-1}}},
        {"channel 1 waits for channel 0",
         [](CAudioData& a) {
             a.GetChannel(1).SetAeq(4);
             a.GetChannel(0).SetAeq(1);
         },
         {{0, 0, 1, 0}, {1, 0, 4, 0}, {-1}}},
    };
    for (const Case& c : cases) {
        // The setters also write the global tables, so tables and model both start afresh; a
        // leftover flag would put an extra frame before the expected ones.
        ResetProcessTables();
        m_Audio = CAudioData();
        c.edit(m_Audio);
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(Next(), c.frames[i]) << c.name << ", call " << i + 1;
    }
}

TEST_F(ChannelModelTest, BypassSendsZeroButKeepsTheLevel) {
    CAudioInData& ch0 = m_Audio.GetChannel(0);
    ch0.SetAfc(4);
    // Takes the write for level 4, so that the next frame can come only from the bypass change.
    Next();
    ch0.SetAfcBypass(1);
    EXPECT_EQ(Next(), (std::vector<int>{0, 0, 0, 0}));
    // Bypass zeroes only the word sent. Table and model keep 4, so lifting the bypass sends 4
    // again without a new level.
    EXPECT_EQ(gChannelParams[0].wAfc, 4);
    EXPECT_EQ(ch0.GetAfc(), 4);
    ch0.SetAfcBypass(0);
    EXPECT_EQ(Next(), (std::vector<int>{0, 4, 0, 0}));
}

TEST_F(ChannelModelTest, LoadFromTableSetsBypassByLevelAndLeavesDirtyFlags) {
    // Must come before the table is filled: the setter mirrors 5 into entry 0 and would overwrite
    // the AEQ 0 to be loaded.
    m_Audio.GetChannel(0).SetAeq(5);   // dirty AEQ on channel 0
    gChannelParams[0] = {2, 0, 9, {}};
    gChannelParams[1] = {0, 3, 0, {}};
    m_Audio.LoadFromTable(gChannelParams);
    const CAudioInData& c0 = m_Audio.GetChannel(0);
    const CAudioInData& c1 = m_Audio.GetChannel(1);
    EXPECT_EQ(c0.GetAfc(), 2);
    EXPECT_EQ(c0.GetAeq(), 0);
    EXPECT_EQ(c0.GetAnr(), 9);
    EXPECT_TRUE(c0.IsAeqBypass());
    EXPECT_FALSE(c0.IsAfcBypass());
    // The load neither clears the flag left by the edit nor sets one on channel 1.
    EXPECT_TRUE(c0.IsAeqDirty());
    EXPECT_FALSE(c1.IsAeqDirty());
    EXPECT_TRUE(c1.IsAfcBypass());
    EXPECT_TRUE(c1.IsAnrBypass());
    EXPECT_EQ(c1.GetAeq(), 3);
}

TEST_F(ChannelModelTest, SerializeWritesTwentyTwoBytesPerChannel) {
    m_Audio.GetChannel(0).SetAfc(3);
    m_Audio.GetChannel(0).SetAeq(0);     // bypassed
    m_Audio.GetChannel(0).SetAnr(15);
    m_Audio.GetChannel(1).SetAfc(5);
    // Set after the level, since a nonzero level would lift the bypass again. The image keeps 5
    // beside the flag.
    m_Audio.GetChannel(1).SetAfcBypass(1);
    CArchive ar;
    ASSERT_TRUE(m_Audio.Serialize(ar));
    // Eleven little-endian words per channel: AFC, AEQ and ANR first, AFC bypass at byte 6, AEQ
    // bypass at byte 10, channel number at byte 18. The three pending edits of channel 0 leave no
    // mark.
    EXPECT_EQ(ToHex(ar.Buffer()),
              "03 00 00 00 0F 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 "
              "05 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00");

    CAudioData copy;
    CArchive in(ar.Buffer());
    ASSERT_TRUE(copy.Serialize(in));
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(copy.GetChannel(ch).GetAfc(), m_Audio.GetChannel(ch).GetAfc());
        EXPECT_EQ(copy.GetChannel(ch).GetAnr(), m_Audio.GetChannel(ch).GetAnr());
        EXPECT_EQ(copy.GetChannel(ch).IsAfcBypass(), m_Audio.GetChannel(ch).IsAfcBypass());
        EXPECT_EQ(copy.GetChannel(ch).IsAeqBypass(), m_Audio.GetChannel(ch).IsAeqBypass());
    }
}

TEST_F(ChannelModelTest, LoadingKeepsChannelNumbersAndRangesAndIsAllOrNothing) {
    // Channel numbers swapped, levels above range, a bypass flag of 7.
    Bytes image = Hex("09 00 06 00 FF 00 07 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
                      "01 00 02 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    CArchive in(image);
    ASSERT_TRUE(m_Audio.Serialize(in));
    const CAudioInData& c0 = m_Audio.GetChannel(0);
    // Position decides, not the stored number: the first record says 1 at byte 18 but loads into
    // channel 0.
    EXPECT_EQ(c0.GetChannel(), 0);
    EXPECT_EQ(m_Audio.GetChannel(1).GetChannel(), 1);
    EXPECT_EQ(c0.GetAfc(), AFC_MAX);
    EXPECT_EQ(c0.GetAeq(), AEQ_MAX);
    EXPECT_EQ(c0.GetAnr(), ANR_MAX);
    EXPECT_EQ(c0.IsAfcBypass(), 1);

    CAudioData untouched;
    untouched.GetChannel(0).SetAfc(2);
    // The first record is still whole and holds AFC 9, yet channel 0 must keep 2, so nothing may
    // be applied until both records have been read.
    image.resize(43);   // one byte short
    CArchive shortIn(image);
    EXPECT_FALSE(untouched.Serialize(shortIn));
    EXPECT_EQ(untouched.GetChannel(0).GetAfc(), 2);
    EXPECT_EQ(untouched.GetChannel(1).GetAfc(), 0);
}

}  // namespace
