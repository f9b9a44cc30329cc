// Frame composition and checking, and the exact bytes of every request builder.

#include <functional>

#include "testsupport.h"

namespace {

class FrameTest : public ProtocolTest {};

TEST_F(FrameTest, WorkedExamplesMatchByteForByte) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CSendData>(CAudioData&)> build;
        const char* hex;
    };
    const Case cases[] = {
        {"real-time read, USB, device 1, program 0",
         [](CAudioData& a) {
             gLinkType = LINK_USB_HID;
             return a.MakeSysRealtime();
         },
         "5A 5A 5A CC A2 01 00 00 00 01 00 00 D0 00 00 00 00 00 BE CC"},
        {"channel 0 write over RS485, AFC 3 AEQ 2 ANR 5",
         [](CAudioData& a) {
             gLinkType = LINK_RS485;
             a.GetChannel(0).SetAfc(3);
             a.GetChannel(0).SetAeq(2);
             a.GetChannel(0).SetAnr(5);
             return a.MakeChannelWrite(0);
         },
         "5A 5A 5A CC A1 02 00 00 00 01 00 00 01 00 00 00 08 00 03 00 02 00 05 00 00 00 63 CC"},
        {"channel 1 read over the network, device 7, program 3",
         [](CAudioData& a) {
             gLinkType = LINK_NETWORK;
             a.SetDeviceId(7);
             a.SetCurrentProgram(3);
             return a.MakeChannelRead(1);
         },
         "5A 5A 5A CC A2 04 00 00 00 07 03 00 03 01 00 00 08 00 00 00 00 00 00 00 00 00 64 CC"},
    };
    for (const Case& c : cases) {
        ResetProcessTables();
        CAudioData audio;
        EXPECT_EQ(ToHex(FrameBytes(c.build(audio).get())), c.hex) << c.name;
        int len = 0;
        const Bytes expected = Hex(c.hex);
        EXPECT_EQ(ValidateFrame(expected.data(), static_cast<int>(expected.size()), &len), FrameStatus::Ok);
        EXPECT_EQ(len, static_cast<int>(expected.size()));
    }
}

TEST_F(FrameTest, LinkTypeRule) {
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {-1, 1}, {255, 1}};
    for (auto [in, wire] : cases) {
        gLinkType = in;
        EXPECT_EQ(FrameBytes(m_Audio.MakeSysStatus().get())[FRAME_OFS_LINK], wire) << "gLinkType " << in;
    }
}

TEST_F(FrameTest, ChecksumCoversBytes3To17PlusLAndNotTheStartRun) {
    Bytes f = FrameBytes(m_Audio.MakeSysStatus().get());
    ASSERT_EQ(f.size(), 20u);
    uint8_t x = 0;
    for (int i = 3; i <= 17; ++i)
        x ^= f[static_cast<size_t>(i)];
    EXPECT_EQ(f[18], x);
    EXPECT_EQ(f[19], 0xCC);
    f[0] = f[1] = f[2] = 0x00;   // the three 5A bytes never enter the checksum
    EXPECT_EQ(FrameChecksum(f.data(), 0), x);
}

TEST_F(FrameTest, WordWiseChecksumEqualsTheByteXorForEveryLength) {
    Bytes frame(FRAME_MAX_SIZE);
    uint32_t seed = 12345;
    for (uint8_t& b : frame) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (int len = 0; len <= FRAME_MAX_PAYLOAD; ++len) {
        uint8_t x = 0;
        for (int i = 3; i <= 17 + len; ++i)
            x ^= frame[static_cast<size_t>(i)];
        ASSERT_EQ(FrameChecksum(frame.data(), len), x) << "L = " << len;
    }
}

TEST_F(FrameTest, ValidateFrameVerdicts) {
    const Bytes good = Reply(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_REALTIME, 0, 0, Words({1, 2, 3, 4, 5, 6, 7, 8}));
    auto with = [&](int ofs, uint8_t v) {
        Bytes b = good;
        b[static_cast<size_t>(ofs)] = v;
        return b;
    };
    Bytes tooLong = good;
    WriteLe16(tooLong.data() + FRAME_OFS_LENGTH, 401);
    const struct {
        const char* name;
        Bytes bytes;
        FrameStatus status;
    } cases[] = {
        {"complete", good, FrameStatus::Ok},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17), FrameStatus::NeedMore},
        {"header only", Bytes(good.begin(), good.begin() + 18), FrameStatus::NeedMore},
        {"one byte short", Bytes(good.begin(), good.end() - 1), FrameStatus::NeedMore},
        {"bad start", with(2, 0x5B), FrameStatus::BadStart},
        {"end CD", with(35, 0xCD), FrameStatus::BadEnd},
        {"check off by one bit", with(34, static_cast<uint8_t>(good[34] ^ 1)), FrameStatus::BadCheck},
        {"payload corrupted", with(20, 0xFF), FrameStatus::BadCheck},
        {"length 401", tooLong, FrameStatus::TooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidateFrame(c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr), c.status) << c.name;
}

TEST_F(FrameTest, ComposeRefusesPayloadAbove400) {
    uint8_t buf[FRAME_MAX_SIZE + 10] = {};
    uint8_t payload[401] = {};
    EXPECT_EQ(ComposeFrame(buf, FrameHeader{}, payload, 401), 0);
    EXPECT_EQ(ComposeFrame(buf, FrameHeader{}, payload, 400), FRAME_MAX_SIZE);
}

// Header fields and length of every builder: {op, group, code, index, sub, length field, size}.
TEST_F(FrameTest, EveryBuilderHasItsHeaderAndLength) {
    m_Audio.SetDeviceId(9);
    m_Audio.SetCurrentProgram(4);
    gLinkType = LINK_WIFI;
    struct Case {
        const char* name;
        std::unique_ptr<CSendData> frame;
        uint8_t op, group, code;
        uint16_t index;
        uint8_t sub, device;
        uint16_t lengthField;
        size_t size;
    };
    Case cases[] = {
        {"realtime", m_Audio.MakeSysRealtime(), 0xA2, 0xD0, 0x00, 4, 0, 9, 0, 20},
        {"status", m_Audio.MakeSysStatus(), 0xA2, 0xD0, 0x01, 4, 0, 9, 0, 20},
        {"aeq check", m_Audio.MakeSysAeqCheck(), 0xA1, 0xD0, 0x02, 4, 0, 9, 0, 20},
        {"device id read", m_Audio.MakeSysDeviceId(OP_READ, 9), 0xA2, 0xD0, 0x03, 4, 0, 9, 0, 20},
        {"device id write", m_Audio.MakeSysDeviceId(OP_WRITE, 9), 0xA1, 0xD0, 0x03, 4, 0, 9, 8, 28},
        {"ip read", m_Audio.MakeSysIpAddress(OP_READ), 0xA2, 0xD0, 0x04, 4, 0, 9, 0, 20},
        {"ip write", m_Audio.MakeSysIpAddress(OP_WRITE), 0xA1, 0xD0, 0x04, 4, 0, 9, 8, 28},
        {"program read uses index 0", m_Audio.MakeSysProgram(OP_READ, 0), 0xA2, 0xD0, 0x05, 0, 0, 9, 0, 20},
        {"program write 12", m_Audio.MakeSysProgram(OP_WRITE, 12), 0xA1, 0xD0, 0x05, 12, 0, 9, 8, 28},
        {"baud read", m_Audio.MakeSysBaudRate(OP_READ), 0xA2, 0xD0, 0x06, 4, 0, 9, 0, 20},
        {"baud write", m_Audio.MakeSysBaudRate(OP_WRITE), 0xA1, 0xD0, 0x06, 4, 0, 9, 8, 28},
        {"search id 37", m_Audio.MakeSysSearchDeviceId(37), 0xA2, 0xD0, 0x07, 4, 0, 37, 0, 20},
        {"name read 30", m_Audio.MakeSysProgramNameRead(30), 0xA2, 0xD0, 0x08, 30, 0, 9, 0, 20},
        {"name write 2", m_Audio.MakeSysProgramNameWrite(2), 0xA1, 0xD0, 0x08, 2, 0, 9, 12, 32},
        {"startup read", m_Audio.MakeSysStartup(OP_READ), 0xA2, 0xD0, 0x09, 4, 0, 9, 0, 20},
        {"startup write", m_Audio.MakeSysStartup(OP_WRITE), 0xA1, 0xD0, 0x09, 4, 0, 9, 8, 28},
        {"delete 5", m_Audio.MakeSysProgramDelete(5), 0xA1, 0xD0, 0x0A, 5, 0, 9, 0, 20},
        {"lock read 0 system", m_Audio.MakeSysLockBlock(OP_READ, 0, 1), 0xA2, 0xD0, 0xFF, 0, 1, 9, 0, 20},
        {"lock write 7 input", m_Audio.MakeSysLockBlock(OP_WRITE, 7, 0), 0xA1, 0xD0, 0xFF, 7, 0, 9, 10, 30},
        {"channel write 1", m_Audio.MakeChannelWrite(1), 0xA1, 0x01, 0x01, 4, 0, 9, 8, 28},
        {"bank write ch0 p17", m_Audio.MakeChannelBankWrite(0, 17), 0xA1, 0x01, 0x00, 17, 0, 9, 8, 28},
        {"channel read 0", m_Audio.MakeChannelRead(0), 0xA2, 0x03, 0x00, 4, 0, 9, 8, 28},
        {"update start", m_Audio.MakeUpdateStart(), 0xA1, 0xC1, 0x00, 0, 0, 1, 0, 20},
        {"update head 2048", m_Audio.MakeUpdateDataHead(2048), 0xA1, 0xC2, 0x00, 0, 0, 1, 2048, 20},
        {"update end of block 4", m_Audio.MakeUpdateDataEnd(4), 0xA1, 0xC3, 0x00, 0, 0, 1, 4, 20},
        {"update end", m_Audio.MakeUpdateEnd(), 0xA1, 0xC4, 0x00, 0, 0, 1, 0, 20},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.frame) << c.name;
        const Bytes f = FrameBytes(c.frame.get());
        ASSERT_EQ(f.size(), c.size) << c.name;
        EXPECT_EQ(f[FRAME_OFS_OP], c.op) << c.name;
        EXPECT_EQ(f[FRAME_OFS_LINK], LINK_WIFI) << c.name;
        EXPECT_EQ(f[FRAME_OFS_DEVICE], c.device) << c.name;
        EXPECT_EQ(ReadLe16(&f[FRAME_OFS_INDEX]), c.index) << c.name;
        EXPECT_EQ(f[FRAME_OFS_GROUP], c.group) << c.name;
        EXPECT_EQ(f[FRAME_OFS_CODE], c.code) << c.name;
        EXPECT_EQ(f[FRAME_OFS_SUB], c.sub) << c.name;
        EXPECT_EQ(ReadLe16(&f[FRAME_OFS_LENGTH]), c.lengthField) << c.name;
        EXPECT_EQ(f[6] | f[7] | f[8] | f[15], 0) << c.name;
        // The check is computed from the real payload length, Length bytes included.
        const int nPayload = static_cast<int>(f.size()) - FRAME_OVERHEAD;
        EXPECT_EQ(f[f.size() - 2], FrameChecksum(f.data(), nPayload)) << c.name;
        EXPECT_EQ(f.back(), 0xCC) << c.name;
        EXPECT_EQ(c.frame->GetKind(), KIND_NORMAL) << c.name;
        EXPECT_EQ(c.frame->GetStep(), 0) << c.name;
        EXPECT_TRUE(c.frame->IsToSend()) << c.name;
        EXPECT_EQ(c.frame->GetWaitTicks(), 0) << c.name;
    }
}

TEST_F(FrameTest, PayloadsCarryTheirTables) {
    gSysIpAddress[0] = 192; gSysIpAddress[1] = 168; gSysIpAddress[2] = 1; gSysIpAddress[3] = 20;
    EXPECT_EQ(ToHex(Payload(FrameBytes(m_Audio.MakeSysIpAddress(OP_WRITE).get()))), "C0 00 A8 00 01 00 14 00");

    const Bytes id = FrameBytes(m_Audio.MakeSysDeviceId(OP_WRITE, 37).get());
    EXPECT_EQ(ToHex(Payload(id)), "25 00 00 00 00 00 00 00");

    std::memcpy(gProgramNames[2], "Hall A      ", 12);
    const Bytes name = FrameBytes(m_Audio.MakeSysProgramNameWrite(2).get());
    EXPECT_EQ(std::string(name.begin() + 18, name.begin() + 30), "Hall A      ");

    const uint8_t block[10] = {0x05, 0xAA, 0xBB, 1, 'a', 'b', 'c', '1', '2', '3'};
    gLockRecords[7].SetBlock(LOCK_INPUT, block);
    const Bytes lock = FrameBytes(m_Audio.MakeSysLockBlock(OP_WRITE, 7, LOCK_INPUT).get());
    EXPECT_EQ(Payload(lock), Bytes(block, block + 10));

    gProgramBank[17][1] = {4, 5, 15, {}};
    const Bytes bank = FrameBytes(m_Audio.MakeChannelBankWrite(1, 17).get());
    EXPECT_EQ(ToHex(Payload(bank)), "04 00 05 00 0F 00 00 00");
}

TEST_F(FrameTest, BuildersRefuseArgumentsOutsideTheTables) {
    EXPECT_FALSE(m_Audio.MakeSysProgramNameWrite(31));
    EXPECT_FALSE(m_Audio.MakeSysProgramNameRead(-1));
    EXPECT_FALSE(m_Audio.MakeSysLockBlock(OP_WRITE, 31, 0));
    EXPECT_FALSE(m_Audio.MakeSysLockBlock(OP_WRITE, 1, 2));
    EXPECT_FALSE(m_Audio.MakeSysLockBlock(0x53, 1, 0));
    EXPECT_FALSE(m_Audio.MakeChannelWrite(2));
    EXPECT_FALSE(m_Audio.MakeChannelBankWrite(0, 31));
    EXPECT_FALSE(m_Audio.MakeChannelRead(-1));
    EXPECT_FALSE(m_Audio.MakeSysProgram(OP_WRITE, 99));
}

}  // namespace
