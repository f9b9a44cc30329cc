// Diagnostic lines: written frames, receive counts, and no password byte ever.

#include <cstdio>

#include "protocol/trace.h"
#include "testsupport.h"

namespace {

class CRecordingHook : public CTraceHook {
public:
    void Trace(TraceArea, std::string_view line) override { m_Lines.emplace_back(line); }
    std::vector<std::string> m_Lines;
};

class TraceTest : public ProtocolTest {
protected:
    void SetUp() override {
        ProtocolTest::SetUp();
        SetTraceHook(&m_Hook);
    }
    void TearDown() override {
        SetTraceHook(nullptr);
        ProtocolTest::TearDown();
    }
    CRecordingHook m_Hook;
};

TEST_F(TraceTest, WrittenFrameLineHasPrefixLengthAndHex) {
    gLinkType = LINK_USB_HID;
    const Bytes f = FrameBytes(m_Audio.MakeSysRealtime().get());
    EXPECT_EQ(FormatSendTrace(LINK_USB_HID, KIND_NORMAL, f.data(), static_cast<int>(f.size())),
              "(Hid -- PC To MCU:)(20Byte)5A 5A 5A CC A2 01 00 00 00 01 00 00 D0 00 00 00 00 00 BE CC ");
    const struct {
        int link, kind;
        const char* prefix;
    } cases[] = {
        {LINK_RS485, KIND_NORMAL, "(Normal -- PC To MCU:)"},
        {LINK_WIFI, KIND_NORMAL, "(Normal -- PC To MCU:)"},
        {LINK_NETWORK, KIND_NORMAL, "(Normal -- PC To MCU:)"},
        {LINK_USB_HID, KIND_CONNECT_DEVICE, "ConnectDevice -- (PC To MCU:)"},
        {LINK_RS485, KIND_CONNECT_DEVICE, "ConnectDevice -- (PC To MCU:)"},
        {LINK_USB_HID, KIND_LOAD_DEVICEPROGRAM1, "BT_LOAD_DEVICEPROGRAM1 -- (PC To MCU:)"},
        {LINK_USB_HID, KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, "BT_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE -- (PC To MCU:)"},
        {LINK_NETWORK, KIND_READ_30PROGRAM_PCFILE, "BT_READ_30PROGRAM_PCFILE -- (PC To MCU:)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSendTrace(c.link, c.kind, f.data(), 20).rfind(std::string(c.prefix) + "(20Byte)", 0), 0u)
            << c.prefix;
}

TEST_F(TraceTest, PasswordBytesOfLockBlocksAreMasked) {
    const uint8_t block[10] = {0x01, 0, 0, 1, 'S', 'E', 'C', 'R', 'E', 'T'};
    gLockRecords[0].SetBlock(LOCK_SYSTEM, block);
    const Bytes write = FrameBytes(m_Audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_SYSTEM).get());
    const std::string line = FormatSendTrace(LINK_RS485, KIND_NORMAL, write.data(), static_cast<int>(write.size()));
    EXPECT_NE(line.find("(30Byte)"), std::string::npos);
    EXPECT_EQ(line.find("53 45 43"), std::string::npos) << line;   // "SEC"
    // The check byte is the XOR of the password bytes with the clear rest of the frame: it is
    // masked too, and the end mark after it is not.
    EXPECT_TRUE(line.ends_with("01 00 00 01 ** ** ** ** ** ** ** CC ")) << line;
    // The device's reply carries the same bytes and is masked the same way.
    const Bytes reply = Reply(0x53, 0xD0, 0xFF, 0, 1, Bytes(block, block + 10));
    EXPECT_TRUE(
        FormatFrameBytes(reply.data(), static_cast<int>(reply.size())).ends_with("01 ** ** ** ** ** ** ** CC "));
    // A frame that runs on in the buffer (a USB report's padding): the check is found by the
    // frame's own length, the padding stays readable.
    Bytes padded = write;
    padded.resize(USB_MAX_FRAME, 0x00);
    EXPECT_NE(FormatFrameBytes(padded.data(), static_cast<int>(padded.size())).find("** ** ** ** ** ** ** CC 00 "),
              std::string::npos);
    // Other frames are written out in full, check byte included.
    const Bytes name = Reply(0x53, 0xD0, 0x08, 1, 0, Bytes(12, 'S'));
    const std::string nameLine = FormatFrameBytes(name.data(), static_cast<int>(name.size()));
    EXPECT_EQ(nameLine.find('*'), std::string::npos);
    char check[8];
    std::snprintf(check, sizeof check, "%02X CC ", name[name.size() - 2]);
    EXPECT_TRUE(nameLine.ends_with(check)) << nameLine;
}

TEST_F(TraceTest, ReceiveEntryPointsTraceTheByteCount) {
    const Bytes r = Reply(0x53, 0xD0, 0x01, 0, 0, Words({1, 2, 3, 4}));
    m_Command.OnNetReceive(r.data(), 10);
    m_Command.OnWifiReceive(r.data() + 10, 18);
    Bytes report(USB_REPORT_SIZE, 0);
    m_Command.OnHidReceive(report.data(), USB_REPORT_SIZE);
    m_Command.OnUpdateHidReceive(report.data(), USB_REPORT_SIZE);
    // Nothing was asked: the reply is dropped, and the trace says so.
    EXPECT_EQ(m_Hook.m_Lines, (std::vector<std::string>{"net -- MCU TO PC:10\n", "Wifi -- MCU TO PC:18\n",
                                                        "reply answers no request in flight, discarded: "
                                                        "SYS_STATUS reply",
                                                        "Hid -- MCU TO PC:65\n", "USB Update Hid -- MCU TO PC:65\n"}));
}

}  // namespace
