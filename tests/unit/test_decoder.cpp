// The frame decoder: what each request and reply says in words, what is wrong with a broken one,
// and the scanner that finds frames in a stream.

#include <cstring>
#include <memory>

#include "protocol/decoder.h"
#include "protocol/trace.h"
#include "testsupport.h"

namespace {

class DecoderTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        gLinkType = LINK_NETWORK;
        m_Audio.GetChannel(0).SetAfc(3);
        m_Audio.GetChannel(0).SetAeq(2);
        m_Audio.GetChannel(0).SetAnr(5);
        const uint16_t ip[4] = {192, 168, 1, 20};
        std::memcpy(gSysIpAddress, ip, sizeof ip);
        gSysProgram[0] = 1;
        gSysBaudRate[0] = 3;
        gSysStartup[0] = 5;
        std::memcpy(gProgramNames[4], "Hall A\0\0\0\0\0\0", PROGRAM_NAME_SIZE);
        gLockRecords[2].SetBlock(LOCK_INPUT, kInputLock);
    }
    static constexpr uint8_t kInputLock[10] = {0x05, 0, 0, 1, 'S', 'E', 'C', 'R', 'E', 'T'};
};

// Decodes a copy exactly as long as the bytes, so that ASan sees any read beyond them.
SDecodedFrame Decode(const Bytes& b, const Bytes* pMask = nullptr) {
    auto copy = std::make_unique<uint8_t[]>(b.size() ? b.size() : 1);
    if (!b.empty())
        std::memcpy(copy.get(), b.data(), b.size());
    return DecodeFrame(copy.get(), b.size(), pMask ? pMask->data() : nullptr);
}

void ExpectNoSecret(const SDecodedFrame& d) {
    std::string all = d.summary;
    for (const SDecodedField& f : d.fields)
        all += f.value;
    EXPECT_EQ(all.find("SECR"), std::string::npos) << all;
    EXPECT_EQ(all.find("ET"), std::string::npos) << all;
}

TEST_F(DecoderTest, EveryRequestAndReplyInWords) {
    const Bytes realtime = FrameBytes(m_Audio.MakeSysRealtime().get());
    const Bytes status = FrameBytes(m_Audio.MakeSysStatus().get());
    const Bytes chRead = FrameBytes(m_Audio.MakeChannelRead(1).get());
    const Bytes chWrite = FrameBytes(m_Audio.MakeChannelWrite(0).get());
    const Bytes lockRead = FrameBytes(m_Audio.MakeSysLockBlock(OP_READ, 0, LOCK_SYSTEM).get());
    const Bytes search = FrameBytes(m_Audio.MakeSysSearchDeviceId(37).get());
    const Bytes baudRead = FrameBytes(m_Audio.MakeSysBaudRate(OP_READ).get());
    const uint8_t systemLock[10] = {0x81, 0, 0, 1, 'S', 'E', 'C', 'R', 'E', 'T'};
    const struct {
        Bytes frame;
        FrameDirection direction;
        const char* kind;
        const char* summary;
    } cases[] = {
        {realtime, FrameDirection::Request, "SYS_REALTIME", "read realtime block, device 1"},
        {status, FrameDirection::Request, "SYS_STATUS", "read status, device 1"},
        {FrameBytes(m_Audio.MakeSysAeqCheck().get()), FrameDirection::Request, "SYS_AEQ_CHECK",
         "write AEQ check, device 1"},
        {FrameBytes(m_Audio.MakeSysDeviceId(OP_WRITE, 7).get()), FrameDirection::Request, "SYS_DEVICE_ID",
         "write device id, device 1: id_value=7"},
        {FrameBytes(m_Audio.MakeSysDeviceId(OP_READ, 7).get()), FrameDirection::Request, "SYS_DEVICE_ID",
         "read device id, device 1"},
        {FrameBytes(m_Audio.MakeSysIpAddress(OP_WRITE).get()), FrameDirection::Request, "SYS_IP_ADDRESS",
         "write IP address, device 1: ip_octet1=192 ip_octet2=168 ip_octet3=1 ip_octet4=20"},
        {FrameBytes(m_Audio.MakeSysProgram(OP_WRITE, 4).get()), FrameDirection::Request, "SYS_PROGRAM",
         "write program store/recall, program 4, device 1: action=1 (recall)"},
        {FrameBytes(m_Audio.MakeSysBaudRate(OP_WRITE).get()), FrameDirection::Request, "SYS_BAUD_RATE",
         "write RS485 baud rate, device 1: baud_index=3 (9600)"},
        {search, FrameDirection::Request, "SYS_SEARCH_DEVICE_ID", "read device id search, device 37"},
        {FrameBytes(m_Audio.MakeSysProgramNameRead(4).get()), FrameDirection::Request, "SYS_PROGRAM_NAME",
         "read program name, program 4, device 1"},
        {FrameBytes(m_Audio.MakeSysProgramNameWrite(4).get()), FrameDirection::Request, "SYS_PROGRAM_NAME",
         "write program name, program 4, device 1: program_name=\"Hall A\""},
        {FrameBytes(m_Audio.MakeSysStartup(OP_WRITE).get()), FrameDirection::Request, "SYS_STARTUP",
         "write start-up setting, device 1: startup=5"},
        {FrameBytes(m_Audio.MakeSysProgramDelete(4).get()), FrameDirection::Request, "SYS_PROGRAM_DELETE",
         "write program delete, program 4, device 1"},
        {FrameBytes(m_Audio.MakeSysLockBlock(OP_WRITE, 2, LOCK_INPUT).get()), FrameDirection::Request, "SYS_LOCK_BLOCK",
         "write lock block, program 2, input lock, device 1: lock_items=0x05 (AFC ANR) password_set=1 (yes) "
         "password=******"},
        {lockRead, FrameDirection::Request, "SYS_LOCK_BLOCK", "read lock block, program 0, system lock, device 1"},
        {chWrite, FrameDirection::Request, "CH_PARAM_WRITE",
         "write channel parameters, channel 0, program 0, device 1: afc=3 aeq=2 anr=5"},
        {FrameBytes(m_Audio.MakeChannelBankWrite(1, 9).get()), FrameDirection::Request, "CH_PARAM_WRITE",
         "write channel parameters, channel 1, program 9, device 1: afc=0 aeq=0 anr=0"},
        {chRead, FrameDirection::Request, "CH_PARAM_READ", "read channel parameters, channel 1, program 0, device 1"},
        {FrameBytes(m_Audio.MakeUpdateStart().get()), FrameDirection::Request, "UPDATE_START",
         "write firmware upgrade start, device 1"},
        {FrameBytes(m_Audio.MakeUpdateDataHead(2048).get()), FrameDirection::Request, "UPDATE_DATAHEAD",
         "write firmware block head, block length 2048, device 1"},
        {FrameBytes(m_Audio.MakeUpdateDataEnd(2048).get()), FrameDirection::Request, "UPDATE_DATAEND",
         "write firmware block end, block length 2048, device 1"},
        {FrameBytes(m_Audio.MakeUpdateEnd().get()), FrameDirection::Request, "UPDATE_END",
         "write firmware upgrade end, device 1"},
        // The processor's side
        {ReplyTo(realtime.data(), Words({1, 2, 3, 4, 5, 6, 7, 8})), FrameDirection::Reply, "SYS_REALTIME",
         "reply realtime block, device 1: ch0_meter1=1 ch0_meter2=2 ch0_meter3=3 ch0_meter4=4 ch1_meter1=5 "
         "ch1_meter2=6 ch1_meter3=7 ch1_meter4=8"},
        {ReplyTo(status.data(), Words({1, 2, 3, 4})), FrameDirection::Reply, "SYS_STATUS",
         "reply status, device 1: word1=1 word2=2 word3=3 word4=4"},
        {ReplyTo(chRead.data(), Words({3, 2, 16, 0})), FrameDirection::Reply, "CH_PARAM_READ",
         "reply channel parameters, channel 1, program 0, device 1: afc=3 aeq=2 anr=16 (out of range 0..15)"},
        {ReplyTo(lockRead.data(), Bytes(systemLock, systemLock + 10)), FrameDirection::Reply, "SYS_LOCK_BLOCK",
         "reply lock block, program 0, system lock, device 1: lock_items=0x81 (items 1 8) password_set=1 (yes) "
         "password=******"},
        {ReplyTo(baudRead.data(), Words({11, 0, 0, 0})), FrameDirection::Reply, "SYS_BAUD_RATE",
         "reply RS485 baud rate, device 1: baud_index=11 (out of range 0..10)"},
        {ReplyTo(search.data(), Words({37, 0, 0, 0})), FrameDirection::Reply, "SYS_SEARCH_DEVICE_ID",
         "reply device id search, device 37: word1=37 word2=0 word3=0 word4=0"},
        {ReplyTo(chWrite.data(), {}, OP_ACK_54), FrameDirection::Reply, "CH_PARAM_WRITE",
         "ack channel parameters, channel 0, program 0, device 1"},
    };
    for (const auto& c : cases) {
        const SDecodedFrame d = Decode(c.frame);
        EXPECT_EQ(d.status, DecodeStatus::Ok) << c.summary;
        EXPECT_EQ(d.direction, c.direction) << c.summary;
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.summary, c.summary);
        EXPECT_EQ(d.nFrameSize, c.frame.size()) << c.summary;
        EXPECT_EQ(d.nLinkType, LINK_NETWORK) << c.summary;
        EXPECT_FALSE(d.bExtraPayload) << c.summary;
        ExpectNoSecret(d);
        // The trace's kind words come from the same table.
        EXPECT_EQ(FrameKindText(c.frame.data(), static_cast<int>(c.frame.size())), d.kind + " " + d.pszOp);
    }
}

TEST_F(DecoderTest, WorkedExamplesOfTheFrameFormat) {
    const struct {
        const char* hex;
        int link;
        const char* summary;
    } cases[] = {
        {"5A 5A 5A CC A2 01 00 00 00 01 00 00 D0 00 00 00 00 00 BE CC", LINK_USB_HID, "read realtime block, device 1"},
        {"5A 5A 5A CC A1 02 00 00 00 01 00 00 01 00 00 00 08 00 03 00 02 00 05 00 00 00 63 CC", LINK_RS485,
         "write channel parameters, channel 0, program 0, device 1: afc=3 aeq=2 anr=5"},
        {"5A 5A 5A CC A2 04 00 00 00 07 03 00 03 01 00 00 08 00 00 00 00 00 00 00 00 00 64 CC", LINK_NETWORK,
         "read channel parameters, channel 1, program 3, device 7"},
    };
    for (const auto& c : cases) {
        const SDecodedFrame d = Decode(Hex(c.hex));
        EXPECT_TRUE(d.Ok()) << c.hex;
        EXPECT_EQ(d.nLinkType, c.link);
        EXPECT_EQ(d.summary, c.summary);
    }
    const SDecodedFrame w = Decode(Hex(cases[1].hex));
    ASSERT_NE(w.Field("anr"), nullptr);
    EXPECT_EQ(w.Field("anr")->nValue, 5u);
    EXPECT_TRUE(w.Field("anr")->bNumber);
}

TEST_F(DecoderTest, BrokenFramesSayWhatIsWrong) {
    const Bytes good = FrameBytes(m_Audio.MakeChannelWrite(0).get());   // 28 bytes
    auto with = [&](int i, uint8_t v) {
        Bytes b = good;
        b[static_cast<size_t>(i)] = v;
        return b;
    };
    Bytes tooLong = FrameBytes(m_Audio.MakeSysRealtime().get());
    WriteLe16(tooLong.data() + FRAME_OFS_LENGTH, 401);
    const Bytes unknownGroup = TestFrame({OP_WRITE, 0x77, 0x00});
    const Bytes unknownOp = TestFrame({0x99, GROUP_SYSTEM, CODE_SYS_STATUS});
    const struct {
        Bytes bytes;
        DecodeStatus status;
        const char* summary;
    } cases[] = {
        {with(26, static_cast<uint8_t>(good[26] ^ 1)), DecodeStatus::BadCheck,
         "bad check: write channel parameters, channel 0, program 0, device 1: afc=3 aeq=2 anr=5"},
        {with(27, 0xCD), DecodeStatus::BadEnd,
         "bad end: write channel parameters, channel 0, program 0, device 1: afc=3 aeq=2 anr=5"},
        {Bytes(good.begin(), good.begin() + 23), DecodeStatus::LengthBeyond,
         "length beyond the bytes: write channel parameters, channel 0, program 0, device 1, 23 of 28 bytes: afc=3 "
         "aeq=2"},
        {Concat(Bytes{0x00}, good), DecodeStatus::BadStart, "bad start: not a frame, 29 bytes"},
        {Bytes(good.begin(), good.begin() + 17), DecodeStatus::Truncated, "truncated: 17 bytes, a header has 18"},
        {Bytes{}, DecodeStatus::Truncated, "truncated: 0 bytes, a header has 18"},
        {tooLong, DecodeStatus::TooLong, "too long: read realtime block, device 1"},
        {unknownGroup, DecodeStatus::UnknownKind, "unknown kind: write group 0x77 code 0x00, device 1"},
        {unknownOp, DecodeStatus::UnknownKind, "unknown kind: ? status, device 1"},
    };
    for (const auto& c : cases) {
        const SDecodedFrame d = Decode(c.bytes);
        EXPECT_EQ(d.status, c.status) << c.summary;
        EXPECT_EQ(d.summary, c.summary);
    }
    // Bytes after a frame are not its business.
    EXPECT_TRUE(Decode(Concat(good, Bytes{1, 2, 3})).Ok());
}

TEST_F(DecoderTest, EveryCutOfALockBlockStaysInsideTheBytesAndKeepsThePassword) {
    const Bytes write = FrameBytes(m_Audio.MakeSysLockBlock(OP_WRITE, 2, LOCK_INPUT).get());
    for (size_t n = 0; n <= write.size(); ++n) {
        const SDecodedFrame d = Decode(Bytes(write.begin(), write.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(d.Ok(), n == write.size()) << n;
        ExpectNoSecret(d);
    }
}

TEST_F(DecoderTest, MaskedBytesOfASavedLog) {
    const Bytes write = FrameBytes(m_Audio.MakeSysLockBlock(OP_WRITE, 2, LOCK_INPUT).get());
    const SSecretSpan secret = FrameSecretSpan(write.data(), static_cast<int>(write.size()));
    ASSERT_EQ(secret.nFirst, FRAME_OFS_PAYLOAD + 4);
    ASSERT_EQ(secret.nCount, 6);
    ASSERT_EQ(secret.nCheck, static_cast<int>(write.size()) - 2);
    Bytes blanked = write, mask(write.size(), 0);
    for (size_t i = 0; i < write.size(); ++i)
        if (secret.Covers(static_cast<int>(i))) {
            blanked[i] = 0;
            mask[i] = 1;
        }
    // The password and its check masked: read as a masked password, the check not verified.
    SDecodedFrame d = Decode(blanked, &mask);
    EXPECT_TRUE(d.Ok()) << d.summary;
    EXPECT_TRUE(d.bCheckUnknown);
    EXPECT_EQ(d.Field("password")->value, "******");
    EXPECT_TRUE(DecodeBlankedFrame(blanked.data(), blanked.size()).Ok());
    // The log keeps a received lock block with a wrong check blanked like any other: the
    // receiver's verdict is what says it was wrong.
    EXPECT_EQ(DecodeBlankedFrame(blanked.data(), blanked.size(), false).summary.rfind("bad check: write lock block", 0),
              0u);
    // A masked byte anywhere else: the frame cannot be trusted.
    mask[FRAME_OFS_PAYLOAD] = 1;
    d = Decode(blanked, &mask);
    EXPECT_EQ(d.status, DecodeStatus::BadCheck);
    EXPECT_EQ(d.Field("lock_items")->value, "**");
    // A frame without a password gets no pass for a masked check byte.
    Bytes status = FrameBytes(m_Audio.MakeSysStatus().get());
    Bytes statusMask(status.size(), 0);
    statusMask[status.size() - 2] = 1;
    EXPECT_EQ(Decode(status, &statusMask).status, DecodeStatus::BadCheck);
}

TEST_F(DecoderTest, ScannerFindsFramesInAStream) {
    const Bytes a = FrameBytes(m_Audio.MakeSysRealtime().get());
    const Bytes b = ReplyTo(a.data(), Words({1, 2, 3, 4, 5, 6, 7, 8}));
    const Bytes head = FrameBytes(m_Audio.MakeUpdateDataHead(2048).get());   // 20 bytes, Length 2048
    const Bytes stream = Concat(Concat(Concat(Concat(Bytes{0x01, 0x5A, 0x02}, a), b), head),
                                Concat(Bytes{0xEE}, Bytes(b.begin(), b.begin() + 20)));
    // Fed in pieces of every size from one byte to the whole stream, so that each start mark is
    // cut at each of its places by the end of a piece. Garbage may come out in several items (it is
    // told apart as it arrives); merged, what comes out is the same whatever the pieces.
    for (size_t nPiece = 1; nPiece <= stream.size(); ++nPiece) {
        SCOPED_TRACE("pieces of " + std::to_string(nPiece));
        CFrameScanner scanner;
        std::vector<CFrameScanner::SItem> items;
        const auto add = [&items](const CFrameScanner::SItem& item) {
            if (!item.bFrame && !items.empty() && !items.back().bFrame)
                items.back().bytes.insert(items.back().bytes.end(), item.bytes.begin(), item.bytes.end());
            else
                items.push_back(item);
        };
        for (size_t i = 0; i < stream.size(); i += nPiece) {
            scanner.Feed(stream.data() + i, std::min(nPiece, stream.size() - i));
            CFrameScanner::SItem item;
            while (scanner.Next(&item))
                add(item);
        }
        CFrameScanner::SItem last;
        ASSERT_TRUE(scanner.Finish(&last));
        add(last);
        EXPECT_FALSE(scanner.Finish(&last));
        ASSERT_EQ(items.size(), 6u);
        EXPECT_FALSE(items[0].bFrame);
        EXPECT_EQ(items[0].bytes, (Bytes{0x01, 0x5A, 0x02}));
        EXPECT_EQ(items[1].bytes, a);
        EXPECT_EQ(items[2].bytes, b);
        EXPECT_EQ(items[3].bytes, head);
        EXPECT_EQ(items[4].bytes, Bytes{0xEE});
        EXPECT_FALSE(items[4].bFrame);
        EXPECT_TRUE(items[5].bFrame);   // the cut reply: the decoder says what is missing
        EXPECT_EQ(DecodeFrame(items[5].bytes.data(), items[5].bytes.size()).status, DecodeStatus::LengthBeyond);
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(items[static_cast<size_t>(k)].bFrame) << k;
    }
}

}   // namespace
