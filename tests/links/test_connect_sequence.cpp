// The 40-frame connect sequence over each of the four links, against a simulated processor
// whose state differs from every default, driven by a small stand-in for the send routine.

#include <QSignalSpy>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

#include "links/clientsocket.h"
#include "links/serialport.h"
#include "links/usbhid.h"
#include "linktestsupport.h"
#include "protocol/sequences.h"
#include "protocol/tables.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simprocessor.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"

namespace {

// With at most one write per tick, the 40 frames take at least about 400 ms.
constexpr int kTickMs = 10;
constexpr int kWaitLimit = 20;   // ticks before a resend

// Each tick: write the head frame when it is to be sent, else count its wait and resend it
// when the wait is used up. Never removes frames: that is the parser's job.
class CSendDriver {
public:
    // The driver keeps its own copy of the write callable but only a reference to the queue.
    // Whatever the callable captures by reference, such as the link object, must outlive the
    // driver.
    CSendDriver(CCommand& command, std::function<void(const CSendData&)> write)
        : m_Command(command), m_Write(std::move(write)) {
        m_Timer.setTimerType(Qt::PreciseTimer);
        // The lambda captures this without a context object. That works because the sender is the
        // driver's own member: the connection ends with the timer, so no tick can reach a
        // destroyed driver.
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() { m_Timer.start(kTickMs); }
    void Stop() { m_Timer.stop(); }
    int Writes() const { return m_nWrites; }
    int Resends() const { return m_nResends; }

private:
    void Tick() {
        // Held for the whole tick, write included. pHead is a plain pointer to a frame the queue
        // owns, and a parser taking that frame off in between would leave it dangling.
        auto lock = m_Command.Lock();
        CSendData* pHead = m_Command.GetHeadSendData();
        if (!pHead)
            return;
        if (pHead->IsToSend()) {
            m_Write(*pHead);
            // Clearing the flag marks the frame as written, and only a written request can be
            // answered. The return below keeps this tick out of the wait count.
            pHead->SetToSend(0);
            ++m_nWrites;
            return;
        }
        pHead->SetWaitTicks(pHead->GetWaitTicks() + 1);
        // Counted from zero, the wait passes the limit on the 21st tick after the write. That tick
        // only marks the frame, and the next one writes it, so an unanswered frame goes out again
        // after 22 ticks, about 220 ms.
        if (pHead->GetWaitTicks() > kWaitLimit) {
            ++m_nResends;
            m_Command.ResetReceive();
            pHead->SetToSend(1);
            pHead->SetWaitTicks(0);
        }
    }

    CCommand& m_Command;
    std::function<void(const CSendData&)> m_Write;
    QTimer m_Timer;
    // Counts first writes and repeats alike: 40 frames with one resend make 41 writes.
    int m_nWrites = 0;
    int m_nResends = 0;
};

// Zero-fills the rest of a short name and cuts a long one. A text that fills the array leaves no
// terminating zero, so names have to be compared by size, not as C strings.
SimName Name(const char* text) {
    SimName name{};
    std::memcpy(name.data(), text, std::min(std::strlen(text), name.size()));
    return name;
}

class LinksConnectSequence : public LinkTest {
protected:
    // The base class resets the tables first, then the simulator gets values unlike the defaults,
    // so a table that the sequence failed to fill cannot match by chance.
    void SetUp() override {
        LinkTest::SetUp();
        FakeHid::Reset();
        m_pSim = std::make_shared<CSimProcessor>(1, 7);
        m_pSim->SetChannel(0, {3, 2, 11});
        m_pSim->SetChannel(1, {5, 1, 7});
        for (int n = 1; n <= PROGRAM_COUNT; ++n) {
            // Works on a copy and stores it back, so the fields not set here keep the simulator's
            // own values.
            SimProgram p = m_pSim->Program(n);
            // Programs count from 1 and each gets its own name: program 1 is "Prog-7", program 2
            // is "Prog-14". A name stored one slot off therefore shows up in the comparison.
            p.name = Name(("Prog-" + std::to_string(n * 7)).c_str());
            p.inputLock = {static_cast<uint8_t>(n % 8), 0, 0, 0};
            m_pSim->SetProgram(n, p);
        }
        m_pSim->SetInputLock({0x05, 0, 0, 1, '1', '2', '3', '4', '5', '6'});
        m_pSim->SetSystemLock({0x81, 0, 0, 0});
    }
    void TearDown() override {
        // The fake device is shared by the whole process. Without the reset, an attached processor
        // and its faults would carry over into the next test.
        FakeHid::Reset();
        LinkTest::TearDown();
    }

    // Queues the sequence, drives it over the link and checks the tables against the device.
    void RunSequence(const std::function<void(const CSendData&)>& write) {
        // A failed ASSERT leaves only this function, not the calling test, which still goes on to
        // close its link.
        ASSERT_EQ(QueueConnectSequence(m_Audio, m_Command), CONNECT_SEQUENCE_FRAMES);
        CSendDriver driver(m_Command, write);
        driver.Start();
        // The wait runs the event loop, which the driver's timer needs in order to tick. The
        // connected message ends it, and the time limit covers a sequence that stalls.
        ASSERT_TRUE(WaitUntil([&] { return m_Sink.Has(MsgTypeConnected); }, 15000))
            << "queue left: " << m_Command.GetSendDataCount() << ", writes " << driver.Writes();
        driver.Stop();
        EXPECT_TRUE(QueueEmpty());
        EXPECT_EQ(driver.Writes(), CONNECT_SEQUENCE_FRAMES) << "no frame needed a resend";
        EXPECT_EQ(driver.Resends(), 0);
        ExpectTablesMirrorTheDevice();
    }

    // Expected values are read back from the simulator rather than repeated from SetUp, so
    // changing the setup needs no change here.
    void ExpectTablesMirrorTheDevice() {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            SCOPED_TRACE(ch);
            const SimLevels levels = m_pSim->Channel(ch);
            EXPECT_EQ(gChannelParams[ch].wAfc, levels.wAfc);
            EXPECT_EQ(gChannelParams[ch].wAeq, levels.wAeq);
            EXPECT_EQ(gChannelParams[ch].wAnr, levels.wAnr);
        }
        for (int n = 1; n <= PROGRAM_COUNT; ++n) {
            const SimName name = m_pSim->Program(n).name;
            EXPECT_EQ(std::memcmp(gProgramNames[n], name.data(), PROGRAM_NAME_SIZE), 0) << "program " << n;
        }
        uint8_t block[LOCK_BLOCK_SIZE];
        // One buffer serves both lock blocks, so each must be compared before the next GetBlock
        // overwrites it.
        gLockRecords[0].GetBlock(LOCK_INPUT, block);
        const SimLockBlock input = m_pSim->InputLock();
        EXPECT_EQ(std::memcmp(block, input.data(), LOCK_BLOCK_SIZE), 0) << "input lock";
        gLockRecords[0].GetBlock(LOCK_SYSTEM, block);
        const SimLockBlock system = m_pSim->SystemLock();
        EXPECT_EQ(std::memcmp(block, system.data(), LOCK_BLOCK_SIZE), 0) << "system lock";
        const auto ip = m_pSim->IpAddress();
        EXPECT_TRUE(std::equal(ip.begin(), ip.end(), gSysIpAddress));
        const auto status = m_pSim->Status();
        EXPECT_TRUE(std::equal(status.begin(), status.end(), gSysStatus));
        EXPECT_EQ(gSysDeviceId[0], m_pSim->DeviceId());
        EXPECT_EQ(gSysProgram[2], m_pSim->ProgramInUse()) << "word 2: the program in use";
        EXPECT_EQ(gSysBaudRate[0], m_pSim->BaudIndex());
        EXPECT_EQ(gSysStartup[0], m_pSim->Startup());
    }

    std::shared_ptr<CSimProcessor> m_pSim;
};

TEST_F(LinksConnectSequence, OverUsbHid) {
    gLinkType = LINK_USB_HID;
    FakeHid::Attach(m_pSim);
    CUSBHid hid(&m_Command);
    ASSERT_EQ(hid.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);
    // Reading starts before the first frame goes out, since a reply left unread for 21 ticks would
    // cause a resend and fail the write count.
    hid.StartReadThread();
    RunSequence([&](const CSendData& d) { hid.WriteSendData(d); });
    hid.CloseDevice();
}

TEST_F(LinksConnectSequence, OverRs485WithSeveralDevicesOnTheBus) {
    gLinkType = LINK_RS485;
    CSimPtyBus bus;
    m_pSim->SetDeviceId(17);
    bus.AddDevice(std::make_shared<CSimProcessor>(1));
    bus.AddDevice(m_pSim);
    ASSERT_TRUE(bus.Open()) << bus.ErrorString().toStdString();
    CSerialPort port;
    m_Command.SetSerialPort(&port);
    QObject::connect(&port, &CSerialPort::dataReceived, [this] { m_Command.OnComReceive(); });
    std::string strError;
    ASSERT_EQ(m_Command.OpenComPort(bus.SlavePath().toStdString(), 10, &strError), 1) << strError;
    // Set before RunSequence builds the frames, so that they address device 17 and not device 1 on
    // the same bus. An answer from the other processor would not match the values given to m_pSim.
    m_Audio.SetDeviceId(17);
    RunSequence([&](const CSendData&) { m_Command.WriteHeadToSerial(); });
}

TEST_F(LinksConnectSequence, OverNetworkAndWifi) {
    struct Case {
        const char* name;
        SimTransport transport;
        int nLinkType;
    } cases[] = {{"network", SimTransport::Tcp, LINK_NETWORK}, {"wifi", SimTransport::Wifi, LINK_WIFI}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcessTables();
        // Both cases share one sink. A connected message left from the network case would end the
        // WiFi wait at once, before its frames had gone out.
        m_Sink.m_Msgs.clear();
        gLinkType = c.nLinkType;
        CSimTcpServer server(m_pSim, c.transport);
        ASSERT_TRUE(server.Listen());
        CSimFaults faults;
        // The pause is far below the 210 ms a frame may wait, so a split reply must be put
        // together without a resend.
        faults.nSplitPauseMs = 2;   // every reply in two pieces
        server.SetFaults(faults);
        CClientSocket socket;
        socket.SetCommand(&m_Command);
        QSignalSpy connected(&socket, &CClientSocket::connectFinished);
        // The connection completes through the event loop. The signal is therefore awaited, and
        // its first argument tells whether it succeeded.
        socket.ConnectTo(QStringLiteral("127.0.0.1"), server.Port());
        ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
        ASSERT_TRUE(connected.at(0).at(0).toBool());
        RunSequence([&](const CSendData& d) { socket.SendData(d); });
        socket.Close();
    }
}

// A stray byte in front of every reply costs no reply on any link: the whole sequence goes
// through without a single resend.
TEST_F(LinksConnectSequence, StrayByteInFrontOfEveryReplyCostsNothing) {
    CSimFaults stray;
    stray.nStrayEvery = 1;
    // Gives each link clean tables and an empty sink, so neither values nor the connected message
    // of the link before can make this one pass.
    auto restart = [this](int nLinkType) {
        ResetProcessTables();
        m_Sink.m_Msgs.clear();
        gLinkType = nLinkType;
    };
    {
        SCOPED_TRACE("USB");
        restart(LINK_USB_HID);
        FakeHid::Attach(m_pSim);
        FakeHid::SetFaults(stray);
        CUSBHid hid(&m_Command);
        ASSERT_EQ(hid.OpenDevice(HID_VENDOR_ID, HID_PRODUCT_ID), 1);
        hid.StartReadThread();
        RunSequence([&](const CSendData& d) { hid.WriteSendData(d); });
        hid.CloseDevice();
    }
    {
        SCOPED_TRACE("RS485");
        restart(LINK_RS485);
        CSimPtyBus bus;
        bus.AddDevice(m_pSim);
        bus.SetFaults(stray);
        ASSERT_TRUE(bus.Open()) << bus.ErrorString().toStdString();
        CSerialPort port;
        m_Command.SetSerialPort(&port);
        QObject::connect(&port, &CSerialPort::dataReceived, [this] { m_Command.OnComReceive(); });
        ASSERT_EQ(m_Command.OpenComPort(bus.SlavePath().toStdString(), 10), 1);
        RunSequence([&](const CSendData&) { m_Command.WriteHeadToSerial(); });
        m_Command.CloseComPort();
        // The port ends with this block while m_Command goes on to serve the TCP cases, so the
        // pointer to it must be dropped here.
        m_Command.SetSerialPort(nullptr);
    }
    const struct {
        const char* name;
        SimTransport transport;
        int nLinkType;
    } tcp[] = {{"network", SimTransport::Tcp, LINK_NETWORK}, {"WiFi", SimTransport::Wifi, LINK_WIFI}};
    for (const auto& c : tcp) {
        SCOPED_TRACE(c.name);
        restart(c.nLinkType);
        CSimTcpServer server(m_pSim, c.transport);
        server.SetFaults(stray);
        ASSERT_TRUE(server.Listen());
        CClientSocket socket;
        socket.SetCommand(&m_Command);
        QSignalSpy connected(&socket, &CClientSocket::connectFinished);
        socket.ConnectTo(QStringLiteral("127.0.0.1"), server.Port());
        ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
        RunSequence([&](const CSendData& d) { socket.SendData(d); });
        socket.Close();
    }
}

}  // namespace
