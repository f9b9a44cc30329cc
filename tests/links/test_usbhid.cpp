// CUSBHid against the simulated processor through the fake hidapi.

#include <dlfcn.h>
#include <hidapi/hidapi.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThread>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "links/usbhid.h"
#include "linktestsupport.h"
#include "protocol/frame.h"
#include "protocol/tables.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simprocessor.h"
#include "tests/common/testframe.h"

namespace {

// Runs CUSBHid against a fake hidapi whose device is a CSimProcessor. OpenReading opens the link
// and starts its reader thread, but a report read there reaches the parser only once the test
// thread runs its event loop, so a test can hold a reply in flight by sleeping instead of pumping.
// Tests follow a reply by the request leaving m_Command's queue and by the trace area it shows up
// in. The fake's state is shared by the whole process, so it is reset around each test, after the
// link that uses it is gone.
class LinksUsb : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        FakeHid::Reset();
        m_pSim = std::make_shared<CSimProcessor>();
        FakeHid::Attach(m_pSim);
        gLinkType = LINK_USB_HID;
    }
    void TearDown() override {
        // The link goes first: its reader may still be waiting on a handle of the fake, and it
        // holds a pointer to m_Command.
        m_pHid.reset();
        FakeHid::Reset();
        LinkTest::TearDown();
    }
    // A second call destroys the previous link, so references returned earlier must not be used
    // after it.
    CUSBHid& OpenReading() {
        m_pHid = std::make_unique<CUSBHid>(&m_Command);
        EXPECT_EQ(m_pHid->OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);
        m_pHid->StartReadThread();
        return *m_pHid;
    }
    // A request of exactly nLen bytes (payload nLen - 20).
    static std::vector<uint8_t> FrameOf(int nLen) {
        // nLen must be at least FRAME_OVERHEAD, as a negative difference would turn into a huge
        // size. 20 gives an empty payload, 64 gives 44 bytes.
        const auto nPayload = static_cast<size_t>(nLen - FRAME_OVERHEAD);
        return TestFrame({OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS, 0, 0, 1, LINK_NONE},
                         std::vector<uint8_t>(nPayload, 0x11));
    }

    // Kept here as well as in the fake, so a test can detach the device and attach the same one
    // again.
    std::shared_ptr<CSimProcessor> m_pSim;
    std::unique_ptr<CUSBHid> m_pHid;
    CTraceRecorder m_Trace;
};

TEST_F(LinksUsb, FakeHidapiIsTheOneLinked) {
    Dl_info info{};
    // dladdr names the binary that hid_open was resolved from; a path with libhidapi in it would
    // mean that the tests talk to real devices.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&hid_open), &info), 0);
    EXPECT_EQ(std::strstr(info.dli_fname, "libhidapi"), nullptr) << info.dli_fname;
    EXPECT_TRUE(FakeHid::IsFake());
}

TEST_F(LinksUsb, FramesUpTo64BytesAreWrittenAsOneZeroFilledReport) {
    CUSBHid& hid = OpenReading();
    // An empty payload, the largest frame that fits, and one byte too many.
    for (int nLen : {20, 64, 65}) {
        SCOPED_TRACE(nLen);
        FakeHid::ClearWrittenReports();
        const auto frame = FrameOf(nLen);
        const int res = hid.WriteFrame(frame.data(), nLen);
        const auto written = FakeHid::WrittenReports();
        if (nLen > USB_MAX_FRAME) {
            EXPECT_EQ(res, 0);
            EXPECT_TRUE(written.empty()) << "a frame over 64 bytes is never written";
            continue;
        }
        EXPECT_EQ(res, HID_REPORT_SIZE);
        ASSERT_EQ(written.size(), 1u);
        ASSERT_EQ(written[0].size(), static_cast<size_t>(HID_REPORT_SIZE));
        // hidapi takes the report number in the first byte, 0 for devices without numbered
        // reports. The frame therefore starts at index 1, and 64 bytes of data make a report of
        // 65.
        EXPECT_EQ(written[0][0], 0);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), written[0].begin() + 1));
        // For a 20-byte frame this covers indexes 21 to 64; for 64 bytes the range is empty and
        // the check passes trivially.
        EXPECT_TRUE(std::all_of(written[0].begin() + 1 + nLen, written[0].end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_FALSE(m_Trace.Lines(TraceArea::Usb, "hid_write data res: 65").empty());
}

TEST_F(LinksUsb, ReplyReachesTheParserOnThisThreadAsWholeReport) {
    CUSBHid& hid = OpenReading();
    // The queue owns this frame and drops it once the reply is parsed, so the pointer is good only
    // until the wait below.
    const CSendData* pHead = QueueStatus();
    hid.WriteSendData(*pHead);
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    EXPECT_EQ(gSysStatus[0], m_pSim->Status()[0]);
    const auto lines = m_Trace.Lines(TraceArea::Usb, "Hid -- MCU TO PC:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Hid -- MCU TO PC:65\n") << "the parser gets 65 bytes, not the read count";
    EXPECT_EQ(m_Trace.Lines(TraceArea::Usb, "(Hid -- PC To MCU:)").size(), 1u) << "the written frame is traced";
}

TEST_F(LinksUsb, UpdateModeRoutesEveryReportToTheUpdateParser) {
    CUSBHid& hid = OpenReading();
    hid.SetUpdateMode(1);
    // A marker value that shows whether the normal parser has written to the table.
    std::fill(std::begin(gSysStatus), std::end(gSysStatus), uint16_t{0x7777});
    hid.WriteSendData(*QueueStatus());
    // The request never leaves the queue in this mode, so the update trace is what tells that the
    // reply came in.
    ASSERT_TRUE(WaitUntil([&] { return !m_Trace.Lines(TraceArea::Update, "USB Update Hid -- MCU TO PC:65").empty(); }));
    Pump(30);
    EXPECT_TRUE(m_Trace.Lines(TraceArea::Usb, "Hid -- MCU TO PC:").empty());
    EXPECT_EQ(gSysStatus[0], 0x7777) << "the normal parser never saw the reply";
    EXPECT_EQ(hid.GetUpdateMode(), 1);
    hid.CloseDevice();
    EXPECT_EQ(hid.GetUpdateMode(), 1) << "kept across close";
}

TEST_F(LinksUsb, TwoOpenInstancesEachGetTheirOwnReplies) {
    CCommand command2;
    CRecordingSink sink2;
    command2.SetMessageSink(&sink2);
    CUSBHid& hid1 = OpenReading();
    // Declared after command2, so destroyed before it: the link never outlives the command object
    // it reports to.
    CUSBHid hid2(&command2);
    ASSERT_EQ(hid2.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);
    hid2.StartReadThread();
    EXPECT_EQ(FakeHid::OpenHandles(), 2);

    Queue(command2, m_Audio.MakeSysStatus());
    // The second request stays behind as a witness: if hid1's reply reached command2 as well, this
    // one would be taken off the queue.
    Queue(command2, m_Audio.MakeSysStatus());
    hid2.WriteSendData(*command2.GetHeadSendData());
    ASSERT_TRUE(WaitUntil([&] { return command2.GetSendDataCount() == 1; }));
    QueueStatus();
    hid1.WriteSendData(*m_Command.GetHeadSendData());
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    Pump(20);
    EXPECT_EQ(command2.GetSendDataCount(), 1) << "hid1's reply went to hid1's parser only";

    hid1.CloseDevice();
    EXPECT_EQ(FakeHid::OpenHandles(), 1);
    hid2.WriteSendData(*command2.GetHeadSendData());
    EXPECT_TRUE(WaitUntil([&] { return command2.GetSendDataCount() == 0; })) << "closing one leaves the other working";
}

TEST_F(LinksUsb, ReportsInFlightAreDroppedOnCloseAndDelete) {
    for (bool bDelete : {false, true}) {
        SCOPED_TRACE(bDelete ? "delete" : "close");
        m_Trace.Clear();
        // The first round leaves its unanswered request behind, which would spoil the count of 1
        // in the second.
        m_Command.ClearSendData();
        CUSBHid& hid = OpenReading();
        hid.WriteSendData(*QueueStatus());
        // Let the reader read and queue the reply without running the event loop.
        QThread::msleep(60);
        if (bDelete)
            m_pHid.reset();
        else
            hid.CloseDevice();
        // Only now can a report that the reader has already passed on be delivered, so this is
        // where a stale one would show up.
        Pump(40);
        EXPECT_TRUE(m_Trace.Lines(TraceArea::Usb, "Hid -- MCU TO PC:").empty());
        EXPECT_EQ(m_Command.GetSendDataCount(), 1) << "nothing reached the parser";
    }
    EXPECT_EQ(FakeHid::OpenHandles(), 0);
}

TEST_F(LinksUsb, ReopenDropsTheOldConnectionsReports) {
    CUSBHid& hid = OpenReading();
    hid.WriteSendData(*QueueStatus());
    // As the event loop does not run, the reply of the first connection is still undelivered when
    // the device is opened again.
    QThread::msleep(60);
    ASSERT_EQ(hid.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);   // closes first
    hid.StartReadThread();
    Pump(40);
    // The new reader is running by now, yet the request is still waiting: the old reply was not
    // taken for one of the new connection.
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    EXPECT_EQ(FakeHid::OpenHandles(), 1) << "the first handle was closed, not leaked";
}

TEST_F(LinksUsb, UnplugIsSilentAndTheReaderKeepsPolling) {
    CUSBHid& hid = OpenReading();
    // Unplugged before the write, so the write itself fails with -1 as well as the reader's wait.
    FakeHid::SetPlugged(false);
    hid.WriteSendData(*QueueStatus());
    Pump(50);
    EXPECT_EQ(hid.IsOpen(), 1) << "the link does not close itself";
    EXPECT_EQ(m_Command.GetSendDataCount(), 1);
    EXPECT_FALSE(m_Trace.Lines(TraceArea::Usb, "hid_write data res: -1").empty());
    hid.CloseDevice();   // must not hang on a dead handle
    EXPECT_EQ(hid.IsOpen(), 0);
}

// The reader sleeps in the kernel until something comes: it does not read again and again while
// nothing arrives, yet a reply, an unplugged device and closing each end its wait at once, and a
// signal meant for someone else does not end the link.
TEST_F(LinksUsb, TheReaderSleepsUntilSomethingComes) {
    using Clock = std::chrono::steady_clock;
    CUSBHid& hid = OpenReading();
    int nLost = 0;
    hid.SetLostHandler([&nLost] { ++nLost; });
    Pump(20);   // the reader is in its wait

    const unsigned long nReads = FakeHid::ReadCalls();
    Pump(300);
    // One read is allowed for a call that was just starting when the counter was taken.
    EXPECT_LE(FakeHid::ReadCalls() - nReads, 1u) << "no reading while nothing comes";

    auto t0 = Clock::now();
    hid.WriteSendData(*QueueStatus());
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500)) << "the reply ended the wait";

    // Every thread of the process is sent a signal the process handles: the reader's wait (a
    // poll, which the signal would fail like a device gone) is not where it lands.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    // The handler has to be in place before any signal is sent, because SIGUSR1 ends the process
    // by default.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // This directory has one entry per thread, named by its thread id, so the reader is reached
    // without knowing which one it is.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        syscall(SYS_tgkill, getpid(), std::stoi(task.path().filename().string()), SIGUSR1);
    // Gives the signals time to land before the earlier action is restored.
    Pump(30);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(nLost, 0);
    EXPECT_EQ(hid.IsOpen(), 1);
    hid.WriteSendData(*QueueStatus());
    EXPECT_TRUE(WaitUntil([&] { return QueueEmpty(); }, 500)) << "still reading after the signal";

    // Unplugged while the reader waits: the owner hears of it within one USB tick (60 ms).
    Pump(20);
    t0 = Clock::now();
    FakeHid::SetPlugged(false);
    // The wait is far longer than the limit checked next, so a slow notice fails on its time and a
    // missing one fails here.
    ASSERT_TRUE(WaitUntil([&] { return nLost > 0; }, 3000));
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(60));

    // Closing a link whose reader waits does not wait for the wait's end.
    FakeHid::SetPlugged(true);
    // This destroys the unplugged link, and hid with it; the new one has no lost handler.
    CUSBHid& again = OpenReading();
    Pump(20);
    t0 = Clock::now();
    again.CloseDevice();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(FakeHid::OpenHandles(), 0);
}

TEST_F(LinksUsb, OpenFailureSaysWhy) {
    FakeHid::Attach(nullptr);
    CUSBHid hid(&m_Command);
    hid.EnumDevices();
    EXPECT_EQ(hid.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 0);
    EXPECT_EQ(hid.IsOpen(), 0);
    EXPECT_EQ(hid.GetOpenError(), EHidOpenError::NotFound) << "this machine has no hidraw device";
    EXPECT_FALSE(m_Trace.Lines(TraceArea::Usb, "unable to open device").empty());
    hid.StartReadThread();   // nothing to read: no thread
    hid.CloseDevice();       // no handle: nothing closed
    EXPECT_EQ(FakeHid::OpenHandles(), 0);

    // The same CUSBHid object is used again, to show that a failed open does not stop a later one
    // and that success resets the stored error.
    FakeHid::Attach(m_pSim);
    m_Trace.Clear();
    EXPECT_EQ(hid.EnumDevices(), 1);
    EXPECT_FALSE(m_Trace.Lines(TraceArea::Usb, "Device Found\n  type: 0483 5750").empty());
    EXPECT_EQ(hid.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);
    EXPECT_EQ(hid.GetOpenError(), EHidOpenError::None);
}

}  // namespace
