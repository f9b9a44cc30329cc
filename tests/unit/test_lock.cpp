// Lock blocks, item packing, password rules and fixed-width texts.

#include "protocol/fixedtext.h"
#include "testsupport.h"

namespace {

TEST(LockRecordTest, BlocksRoundTripAndKindsStayApart) {
    LockRecord r;
    const uint8_t input[10] = {0x05, 0xA0, 0xA1, 1, '1', '2', '3', '4', '5', '6'};
    const uint8_t system[10] = {0xFF, 0xB0, 0xB1, 0, 'z', 'y', 'x', 'w', 'v', 'u'};
    r.SetBlock(LOCK_INPUT, input);
    r.SetBlock(LOCK_SYSTEM, system);
    uint8_t out[10];
    r.GetBlock(LOCK_INPUT, out);
    EXPECT_EQ(Bytes(out, out + 10), Bytes(input, input + 10));
    r.GetBlock(LOCK_SYSTEM, out);
    EXPECT_EQ(Bytes(out, out + 10), Bytes(system, system + 10));
    EXPECT_EQ(r.m_byInputReserved[1], 0xA1);
    EXPECT_EQ(r.m_szSystemPw[0], 'z');
}

TEST(LockRecordTest, PackingAndUnpacking) {
    LockRecord r;
    r.m_bInputLocked[0] = 1;
    r.m_bInputLocked[2] = 1;
    r.PackInput();
    EXPECT_EQ(r.m_byInputItems, 0x05);
    for (int& b : r.m_bSystemLocked)
        b = 1;
    r.PackSystem();
    EXPECT_EQ(r.m_bySystemItems, 0xFF);

    const std::pair<uint8_t, std::array<int, 3>> inputCases[] = {
        {0x00, {0, 0, 0}}, {0x02, {0, 1, 0}}, {0x07, {1, 1, 1}}, {0xF9, {1, 0, 0}}};
    for (const auto& [byte, flags] : inputCases) {
        r.m_byInputItems = byte;
        r.UnpackInput();
        EXPECT_EQ((std::array<int, 3>{r.m_bInputLocked[0], r.m_bInputLocked[1], r.m_bInputLocked[2]}), flags)
            << int(byte);
        r.PackInput();
        EXPECT_EQ(r.m_byInputItems, byte & 0x07) << "bits 3..7 are written as 0";
    }
    r.m_bySystemItems = 0x91;
    r.UnpackSystem();
    EXPECT_EQ((std::vector<int>(r.m_bSystemLocked, r.m_bSystemLocked + 8)), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 1}));
}

TEST(LockRecordTest, PasswordRules) {
    const struct {
        const char* name;
        std::string e1, e2;
        int accepted;
    } setCases[] = {
        {"six equal", "abc123", "abc123", 1},
        {"any characters", "a b!#\xE4", "a b!#\xE4", 1},
        {"five", "abc12", "abc12", 0},
        {"seven", "abc1234", "abc1234", 0},
        {"different", "abc123", "abc124", 0},
        {"case differs", "Abc123", "abc123", 0},
        {"empty", "", "", 0},
    };
    for (const auto& c : setCases) {
        LockRecord r;
        EXPECT_EQ(r.SetPassword(LOCK_SYSTEM, c.e1, c.e2), c.accepted) << c.name;
        EXPECT_EQ(r.GetPasswordFlag(LOCK_SYSTEM), c.accepted) << c.name;
        EXPECT_EQ(r.GetPasswordFlag(LOCK_INPUT), 0) << c.name;
        if (c.accepted) {
            EXPECT_EQ(std::string(r.m_szSystemPw, 6), c.e1) << c.name;
        }
    }

    LockRecord r;
    ASSERT_EQ(r.SetPassword(LOCK_INPUT, "Pa55wd", "Pa55wd"), 1);
    EXPECT_EQ(r.CheckPassword(LOCK_INPUT, "Pa55wd"), 1);
    EXPECT_EQ(r.CheckPassword(LOCK_INPUT, "pa55wd"), 0);
    EXPECT_EQ(r.CheckPassword(LOCK_INPUT, "Pa55w"), 0);
    EXPECT_EQ(r.CheckPassword(LOCK_INPUT, " Pa55wd"), 0);
    EXPECT_EQ(r.CheckPassword(LOCK_SYSTEM, "Pa55wd"), 0);

    r.RemovePassword(LOCK_INPUT);
    uint8_t block[10];
    r.GetBlock(LOCK_INPUT, block);
    EXPECT_EQ(block[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 4), 6), "Pa55wd");
}

TEST(LockRecordTest, StoredPasswordIsCutAtZeroAndTrimmed) {
    const struct {
        const char* name;
        Bytes stored;
        std::string typed;
        int match;
    } cases[] = {
        {"all spaces vs empty", Bytes(6, ' '), "", 1},
        {"all zero vs empty", Bytes(6, 0), "", 1},
        {"cut at zero", Bytes{'a', 'b', 0, 'c', 'd', 'e'}, "ab", 1},
        {"trimmed both ends", Bytes{' ', 'k', 'e', 'y', ' ', ' '}, "key", 1},
        {"inner space kept", Bytes{'a', ' ', 'b', 'c', 'd', 'e'}, "abcde", 0},
        {"spaces vs a space", Bytes(6, ' '), " ", 0},
    };
    for (const auto& c : cases) {
        LockRecord r;
        Bytes block{0, 0, 0, 1};
        block.insert(block.end(), c.stored.begin(), c.stored.end());
        r.SetBlock(LOCK_SYSTEM, block.data());
        EXPECT_EQ(r.CheckPassword(LOCK_SYSTEM, c.typed), c.match) << c.name;
    }
}

TEST(FixedTextTest, StoreAndLoad) {
    uint8_t field[12];
    std::memset(field, 0, sizeof field);
    ASSERT_EQ(StoreFixedText(field, 12, "Hall"), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 12), "Hall        ");
    EXPECT_EQ(LoadFixedText(field, 12), "Hall");
    ASSERT_EQ(StoreFixedText(field, 12, "Twelve chars"), 1);
    EXPECT_EQ(LoadFixedText(field, 12), "Twelve chars");
    EXPECT_EQ(StoreFixedText(field, 12, "Thirteen char"), 0);
    EXPECT_EQ(LoadFixedText(field, 12), "Twelve chars") << "a refused text leaves the field as it was";
    EXPECT_STREQ(kCharLenErrorText, "char Len error");

    const struct {
        Bytes raw;
        std::string text;
    } loads[] = {
        {Bytes(12, 0), ""},
        {Bytes(12, ' '), ""},
        {Bytes{' ', 'A', ' ', 'B', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, "A B"},
        {Bytes{'\t', 'n', 'a', 'm', 'e', '\r', '\n', ' ', ' ', ' ', ' ', ' '}, "name"},
    };
    for (const auto& l : loads)
        EXPECT_EQ(LoadFixedText(l.raw.data(), 12), l.text);
}

}  // namespace
