// The RS485 link (CSerialPort behind CCommand) against the simulated bus on a pty.

#include <pty.h>
#include <fcntl.h>
#include <termios.h>

#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>

#include "links/serialport.h"
#include "linktestsupport.h"
#include "protocol/tables.h"
#include "sim/simprocessor.h"
#include "sim/simptybus.h"

namespace {

// Two simulated processors with the ids 1 and 3 share one pty. A request goes from m_Command
// through m_Port to the bus, and the reply comes back through dataReceived into OnComReceive, so a
// test has to keep the event loop running to see an answer.
class LinksSerial : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        gLinkType = LINK_RS485;
        m_pDev1 = std::make_shared<CSimProcessor>(1);
        m_pDev3 = std::make_shared<CSimProcessor>(3);
        m_Bus.AddDevice(m_pDev1);
        m_Bus.AddDevice(m_pDev3);
        ASSERT_TRUE(m_Bus.Open()) << m_Bus.ErrorString().toStdString();
        m_Command.SetSerialPort(&m_Port);
        // What the main window does with the port's notification.
        QObject::connect(&m_Port, &CSerialPort::dataReceived, [this] {
            // Counts signals, not bytes or frames; the tests use it to tell a reply in pieces from
            // one that did not come.
            ++m_nNotifications;
            m_Command.OnComReceive();
        });
    }
    std::string Path() const { return m_Bus.SlavePath().toStdString(); }

    // Members are destroyed in reverse order, so the port goes before the bus whose pty it has
    // open.
    CSimPtyBus m_Bus;
    std::shared_ptr<CSimProcessor> m_pDev1, m_pDev3;
    CSerialPort m_Port;
    int m_nNotifications = 0;
};

// No pass closes the port first, so from the second one on OpenComPort meets an open port and has
// to change its rate.
TEST_F(LinksSerial, OpensAtEveryTableRateAndReopensAnOpenPort) {
    for (int nIndex = 0; nIndex < BAUD_RATE_COUNT; ++nIndex) {
        SCOPED_TRACE(nIndex);
        std::string strError;
        ASSERT_EQ(m_Command.OpenComPort(Path(), nIndex, &strError), 1) << strError;
        EXPECT_TRUE(m_Port.IsOpen());
        EXPECT_EQ(m_Port.GetBaudRate(), gBaudRates[nIndex]);
    }
    // The loop leaves the port at the last table entry, so this checks the rate of index 10 after
    // ten reopens.
    EXPECT_EQ(m_Port.GetBaudRate(), 194000) << "index 10 is exactly 194000";
    // The port still works after all those reopens.
    m_Command.AddSendData(m_Audio.MakeSysStatus());
    m_Command.WriteHeadToSerial();
    // The request leaves the queue when its complete reply has been parsed, so an empty queue
    // proves that both directions work.
    EXPECT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
}

// The error text is searched for a fragment and not compared whole, so its wording may change as
// long as the cause stays named.
TEST_F(LinksSerial, OpenFailuresSayWhy) {
    struct Case {
        std::string path;
        int nIndex;
        const char* mention;
    } cases[] = {
        {"/dev/qm3-no-such-port", 3, "no such device"},
        {"", 3, "no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string strError;
        EXPECT_EQ(m_Command.OpenComPort(c.path, c.nIndex, &strError), 0);
        EXPECT_NE(strError.find(c.mention), std::string::npos) << strError;
        EXPECT_FALSE(m_Port.IsOpen());
    }
    // Index 11 is one past the last entry. The null pointer shows that a caller may do without the
    // reason.
    EXPECT_EQ(m_Command.OpenComPort(Path(), 11, nullptr), 0) << "index outside the table";
    // A fresh string, so no earlier message can satisfy the search. Open takes the rate itself
    // where OpenComPort takes a table index; the path is good, which leaves the rate 0 as the
    // cause.
    std::string strError;
    EXPECT_FALSE(m_Port.Open(Path(), 0, &strError));
    EXPECT_NE(strError.find("baud"), std::string::npos) << strError;
}

// The pause of 40 ms lets the first piece be read before the second arrives. The parser must keep
// that piece and finish the frame with the next notification.
TEST_F(LinksSerial, ReplySplitOverSeveralReadsIsReassembled) {
    CSimFaults faults;
    faults.nSplitPauseMs = 40;
    m_Bus.SetFaults(faults);
    ASSERT_EQ(m_Command.OpenComPort(Path(), 10), 1);
    m_Command.AddSendData(m_Audio.MakeSysStatus());
    m_Command.WriteHeadToSerial();
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    EXPECT_GE(m_nNotifications, 2) << "the reply came in at least two pieces";
    EXPECT_EQ(gSysStatus[0], m_pDev1->Status()[0]);
}

// Both devices share the line with a request for id 5 and must stay silent; afterwards id 3 has to
// answer alone.
TEST_F(LinksSerial, OnlyTheAddressedDeviceAnswers) {
    ASSERT_EQ(m_Command.OpenComPort(Path(), 3), 1);
    m_Audio.SetDeviceId(5);   // nobody on the bus
    m_Command.AddSendData(m_Audio.MakeSysStatus());
    m_Command.WriteHeadToSerial();
    // Silence gives no event to wait for, so a fixed time has to pass before the counter means
    // anything.
    Pump(150);
    EXPECT_EQ(m_nNotifications, 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1) << "the request waits for its resend";

    // WriteHeadToSerial sends the head of the queue. Without this the unanswered request for id 5
    // would go out again in place of the one for id 3.
    m_Command.ClearSendData();
    m_Audio.SetDeviceId(3);
    m_Command.AddSendData(m_Audio.MakeSysDeviceId(OP_READ, 3));
    m_Command.WriteHeadToSerial();
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    EXPECT_EQ(gSysDeviceId[0], 3);
}

TEST_F(LinksSerial, MoreThan400BytesWaitingAreReadInTurns) {
    ASSERT_EQ(m_Command.OpenComPort(Path(), 9), 1);
    // 30 name reads answered back to back: far more than one 400-byte read.
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        m_Command.AddSendData(m_Audio.MakeSysProgramNameRead(n));
    CTraceRecorder trace;
    // Write every request at once; the parser removes one head per complete reply and drops
    // the second of two replies in one read, so only the count of bytes taken is checked.
    for (int n = 0; n < PROGRAM_COUNT; ++n) {
        // Goes past WriteHeadToSerial, which sends just the head. Index n relies on no reply being
        // parsed inside this loop, since a removed head would shift the entries behind it.
        const CSendData* p = m_Command.GetSendDataAt(n);
        m_Port.Write(p->GetData(), p->GetLength(), SERIAL_TIMEOUT_MS);
    }
    ASSERT_TRUE(WaitUntil([&] { return m_pDev1->FramesHandled() >= PROGRAM_COUNT; }));
    // The device has handled the requests by now, but its last replies may still be on their way.
    Pump(100);
    int nTotal = 0, nFull = 0;
    for (const std::string& line : trace.Lines(TraceArea::Serial, "Com -- MCU TO PC:")) {
        // The prefix "Com -- MCU TO PC:" is 17 characters long, so the byte count starts at index
        // 17.
        const int n = std::stoi(line.substr(17));
        EXPECT_LE(n, SERIAL_READ_MAX);
        nTotal += n;
        nFull += n == SERIAL_READ_MAX;
    }
    EXPECT_GE(nFull, 1) << "more than 400 bytes were waiting at least once";
    EXPECT_EQ(nTotal, PROGRAM_COUNT * (FRAME_OVERHEAD + PROGRAM_NAME_SIZE)) << "every byte was taken";
}

}  // namespace

namespace {

// A bare pty whose far end nobody reads: writes pile up.
class LinksSerialPty : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr), 0);
        m_strPath = name;
    }
    void TearDown() override {
        ::close(m_nMaster);
        ::close(m_nSlave);
    }
    // TearDown runs even if openpty failed; close(-1) then just returns an error.
    int m_nMaster = -1, m_nSlave = -1;
    std::string m_strPath;
};

// The far end stays open but unread, so the pty's buffer fills and the rest of the bytes cannot
// leave.
TEST_F(LinksSerialPty, WriteThatCannotLeaveInTimeIsReported) {
    CSerialPort port;
    std::string strError;
    ASSERT_TRUE(port.Open(m_strPath, 9600, &strError)) << strError;
    QSignalSpy timedOut(&port, &CSerialPort::writeTimedOut);
    const std::vector<uint8_t> bulk(256 * 1024, 0x55);
    QElapsedTimer timer;
    timer.start();
    // The full count comes back although most bytes are still waiting: it means accepted, not
    // sent. The limit of 50 ms is watched later, through writeTimedOut.
    EXPECT_EQ(port.Write(bulk.data(), static_cast<int>(bulk.size()), 50), static_cast<int>(bulk.size()));
    // 40 ms is below the write's own limit of 50 ms, so a Write that waited for its time-out would
    // fail here.
    EXPECT_LT(timer.elapsed(), 40) << "the write never blocks the caller";
    ASSERT_TRUE(WaitUntil([&] { return timedOut.count() == 1; }, 2000));

    // A write that leaves in time is not reported.
    port.Close();
    ::tcflush(m_nSlave, TCIOFLUSH);
    ASSERT_TRUE(port.Open(m_strPath, 9600, &strError)) << strError;
    QSignalSpy quiet(&port, &CSerialPort::writeTimedOut);
    // With the backlog flushed, 20 bytes fit into the pty's buffer at once. The 100 ms that follow
    // are twice the limit, enough for a wrong report to show up.
    port.Write(bulk.data(), 20, 50);
    Pump(100);
    EXPECT_EQ(quiet.count(), 0);
}

TEST_F(LinksSerialPty, SecondOpenOfTheSamePortFailsWithAReason) {
    CSerialPort first, second;
    std::string strError;
    ASSERT_TRUE(first.Open(m_strPath, 9600, &strError)) << strError;
    EXPECT_FALSE(second.Open(m_strPath, 9600, &strError));
    EXPECT_FALSE(strError.empty());
    // Path and rate stay the same for the second port, so the release by the first one is what
    // lets it open.
    first.Close();
    EXPECT_TRUE(second.Open(m_strPath, 9600, &strError)) << strError;
}

}  // namespace

namespace {

TEST_F(LinksSerialPty, FarEndGoneIsReportedWithoutFlooding) {
    CSerialPort port;
    std::string strError;
    ASSERT_TRUE(port.Open(m_strPath, 9600, &strError)) << strError;
    // The spies are in place before the far end closes, so no early signal is missed.
    QSignalSpy errors(&port, &CSerialPort::portError);
    QSignalSpy lost(&port, &CSerialPort::portLost);
    QSignalSpy data(&port, &CSerialPort::dataReceived);
    ::close(m_nMaster);
    m_nMaster = ::open("/dev/null", O_RDONLY);   // keeps TearDown's close harmless
    ASSERT_TRUE(WaitUntil([&] { return errors.count() >= 1; }, 2000));
    // Leaves time for repeated reports; a reader that kept trying the dead port would push the
    // count above 1.
    Pump(100);
    EXPECT_EQ(errors.count(), 1) << "reported once, no storm of failing reads";
    EXPECT_EQ(lost.count(), 1) << "a port gone for good is a lost link";
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("x"), 1, 50), 0) << "a write now goes nowhere, quietly";
}

}  // namespace
