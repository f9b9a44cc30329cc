// The TCP link against the simulator's network and WiFi servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

#include "links/clientsocket.h"
#include "linktestsupport.h"
#include "protocol/tables.h"
#include "sim/simprocessor.h"
#include "sim/simtcpserver.h"

namespace {

// Drives one CClientSocket over loopback, against the simulator's server for requests with replies
// and against a bare listener where a test must control the peer itself. A request waits in
// m_Command's queue, goes out through the socket, and its reply comes back while WaitUntil runs
// the event loop; an emptied queue is the sign that the reply was parsed. The global gLinkType
// decides whether received bytes are handed over at all, so tests set it before traffic arrives.
// What the queue cannot show, such as the size of each received piece, is read from the trace
// lines.
class LinksTcp : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        m_pSim = std::make_shared<CSimProcessor>();
        // m_Command is a base class member, so it is destroyed after m_Socket and the pointer
        // handed over here stays valid for the socket's whole life.
        m_Socket.SetCommand(&m_Command);
    }
    bool ConnectTo(quint16 wPort) {
        // The spy must exist before ConnectTo, or an early signal would be missed. If the wait
        // times out, the && below keeps at(0) from being called on an empty spy.
        QSignalSpy spy(&m_Socket, &CClientSocket::connectFinished);
        m_Socket.ConnectTo(QStringLiteral("127.0.0.1"), wPort);
        return WaitUntil([&] { return spy.count() == 1; }) && spy.at(0).at(0).toBool();
    }

    std::shared_ptr<CSimProcessor> m_pSim;
    CClientSocket m_Socket;
    // Declared last, so destroyed first: the trace hook is removed before the socket goes away.
    CTraceRecorder m_Trace;
};

struct TcpCase {
    const char* name;
    SimTransport transport;
    int nLinkType;
    // Matched against the start of a trace line, so it must include everything before the byte
    // count.
    const char* receiveTrace;
};
const TcpCase kTcpCases[] = {
    {"network", SimTransport::Tcp, LINK_NETWORK, "net -- MCU TO PC:"},
    {"wifi", SimTransport::Wifi, LINK_WIFI, "Wifi -- MCU TO PC:"},
};

TEST_F(LinksTcp, SplitRepliesReachTheParserOfTheLinkType) {
    // Both rounds use the same m_Socket, so the second one also covers connecting again after
    // Close. The recorder is shared too, hence the Clear.
    for (const TcpCase& c : kTcpCases) {
        SCOPED_TRACE(c.name);
        m_Trace.Clear();
        gLinkType = c.nLinkType;
        CSimTcpServer server(m_pSim, c.transport);
        ASSERT_TRUE(server.Listen());
        CSimFaults faults;
        // TCP keeps no message boundaries; without a pause the two parts of a reply could arrive
        // in a single read and nothing would be split.
        faults.nSplitPauseMs = 30;
        server.SetFaults(faults);
        ASSERT_TRUE(ConnectTo(server.Port()));
        EXPECT_TRUE(m_Socket.IsConnected());
        m_Socket.SendData(*QueueStatus());
        ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
        // At least two, not exactly two, because the stream may be cut into more pieces than the
        // server wrote.
        EXPECT_GE(m_Trace.Lines(TraceArea::Network, c.receiveTrace).size(), 2u) << "two pieces";
        EXPECT_EQ(gSysStatus[0], m_pSim->Status()[0]);
        EXPECT_FALSE(m_Trace.Lines(TraceArea::Network, "(Normal -- PC To MCU:)").empty());
        m_Socket.Close();
        EXPECT_FALSE(m_Socket.IsConnected());
    }
}

TEST_F(LinksTcp, BytesAreDroppedForAnyOtherLinkType) {
    CSimTcpServer server(m_pSim, SimTransport::Tcp);
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(ConnectTo(server.Port()));
    for (int nLinkType : {LINK_NONE, LINK_USB_HID, LINK_RS485}) {
        SCOPED_TRACE(nLinkType);
        gLinkType = nLinkType;   // read when the bytes arrive, not at connect time
        // A fresh spy each round starts at zero. Its signal proves that the server got the
        // request, so a missing reply trace is not just a request that never arrived.
        QSignalSpy handled(&server, &CSimTcpServer::FrameHandled);
        m_Socket.SendData(*QueueStatus());
        ASSERT_TRUE(WaitUntil([&] { return handled.count() == 1; }));
        // Nothing signals a dropped reply, so the loop runs a little longer to give the bytes time
        // to arrive before their absence is checked.
        Pump(50);
        EXPECT_EQ(m_Command.GetSendDataCount(), 1);
        EXPECT_TRUE(m_Trace.Lines(TraceArea::Network, "net -- MCU TO PC:").empty());
        // The unanswered request is still queued; left there, the next round would count 2 instead
        // of 1.
        m_Command.ClearSendData();
    }
    // Without a command object the bytes go nowhere either.
    gLinkType = LINK_NETWORK;
    // The link type is back to one that accepts bytes, so only the missing command object can
    // explain the drop.
    m_Socket.SetCommand(nullptr);
    QSignalSpy handled(&server, &CSimTcpServer::FrameHandled);
    auto pFrame = m_Audio.MakeSysStatus();
    m_Socket.SendData(*pFrame);
    ASSERT_TRUE(WaitUntil([&] { return handled.count() == 1; }));
    Pump(50);
    EXPECT_TRUE(m_Trace.Lines(TraceArea::Network, "net -- MCU TO PC:").empty());
}

TEST_F(LinksTcp, AtMost400BytesPerHandOver) {
    // A peer that pours 1000 bytes at once (more than any frame) to see the receive size.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* pPeerSide = nullptr;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] { pPeerSide = peer.nextPendingConnection(); });
    gLinkType = LINK_NETWORK;
    ASSERT_TRUE(ConnectTo(peer.serverPort()));
    // The client can be connected before the server object has run its newConnection handler, so
    // the peer side needs its own wait.
    ASSERT_TRUE(WaitUntil([&] { return pPeerSide != nullptr; }));
    pPeerSide->write(QByteArray(1000, '\x11'));
    int nTotal = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // The predicate runs repeatedly and sums all lines afresh each time. The prefix has 17
        // characters, so substr(17) starts at the byte count.
        nTotal = 0;
        for (const std::string& line : m_Trace.Lines(TraceArea::Network, "net -- MCU TO PC:"))
            nTotal += std::stoi(line.substr(17));
        return nTotal == 1000;
    }));
    const auto lines = m_Trace.Lines(TraceArea::Network, "net -- MCU TO PC:");
    // With at most 400 bytes a piece, 1000 bytes need three or more, for example 400 + 400 + 200.
    EXPECT_GE(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_LE(std::stoi(line.substr(17)), NET_READ_MAX) << line;
}

// A frame written is on its way when the write returns, not on the event loop's next turn: the
// peer reads it while this thread runs no events.
TEST_F(LinksTcp, AWrittenFrameLeavesAtOnce) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* pPeerSide = nullptr;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] { pPeerSide = peer.nextPendingConnection(); });
    gLinkType = LINK_WIFI;
    ASSERT_TRUE(ConnectTo(peer.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return pPeerSide != nullptr; }));
    const auto frame = m_Audio.MakeSysRealtime();
    ASSERT_EQ(m_Socket.SendData(*frame), frame->GetLength());
    // Polling the raw descriptor waits up to 2 seconds without running Qt events. A frame still
    // sitting in the client's write buffer would leave this at 0.
    pollfd p{static_cast<int>(pPeerSide->socketDescriptor()), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "nothing arrived without the event loop";
    uint8_t buf[64];
    EXPECT_EQ(::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT), frame->GetLength());
    EXPECT_TRUE(std::equal(buf, buf + frame->GetLength(), frame->GetData()));
}

TEST_F(LinksTcp, FailedConnectsReturnAtOnceAndSayWhy) {
    quint16 wClosedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves a port number that nobody listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        wClosedPort = probe.serverPort();
    }
    struct Case {
        QString address;
        quint16 wPort;
        ETcpConnectError eError;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), wClosedPort, ETcpConnectError::Refused},
        {QString(), NET_TCP_PORT, ETcpConnectError::NoAddress},   // no row selected
        {QStringLiteral("not an address"), WIFI_TCP_PORT, ETcpConnectError::NoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QSignalSpy spy(&m_Socket, &CClientSocket::connectFinished);
        QElapsedTimer timer;
        timer.start();
        m_Socket.ConnectTo(c.address, c.wPort);
        EXPECT_LT(timer.elapsed(), 200) << "the caller is never blocked";
        // Even an unusable address is still "connecting" here: the failure is reported later from
        // the event loop, not from inside ConnectTo.
        EXPECT_TRUE(m_Socket.IsConnecting());
        ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }));
        EXPECT_FALSE(spy.at(0).at(0).toBool());
        EXPECT_EQ(m_Socket.GetConnectError(), c.eError);
        EXPECT_FALSE(m_Socket.GetConnectErrorString().isEmpty());
        EXPECT_FALSE(m_Socket.IsConnected());
        EXPECT_EQ(m_Socket.Send(reinterpret_cast<const uint8_t*>("x"), 1), -1);
    }
}

TEST_F(LinksTcp, ConnectThatHangsEndsAtTheTimeOut) {
    // A loopback listener that never accepts: once its queue is full, further SYNs go
    // unanswered, like a processor that is switched off.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    // The port was left at 0 for bind, so the one actually chosen has to be read back.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const quint16 wPort = ntohs(addr.sin_port);

    // Earlier sockets stay alive because their connections are what fills the listener's queue.
    std::vector<std::unique_ptr<CClientSocket>> sockets;
    ETcpConnectError eLast = ETcpConnectError::None;
    QElapsedTimer timer;
    // The first attempts may still fit in the queue and connect; the loop stops at the first one
    // that times out.
    for (int i = 0; i < 4 && eLast != ETcpConnectError::TimedOut; ++i) {
        sockets.push_back(std::make_unique<CClientSocket>());
        CClientSocket& s = *sockets.back();
        s.SetConnectTimeoutMs(300);
        QSignalSpy spy(&s, &CClientSocket::connectFinished);
        timer.start();
        s.ConnectTo(QStringLiteral("127.0.0.1"), wPort);
        ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }, 2000));
        eLast = s.GetConnectError();
    }
    EXPECT_EQ(eLast, ETcpConnectError::TimedOut);
    // The timer restarts for each attempt, so this measures the last one only; 250 leaves some
    // slack below the 300 ms limit.
    EXPECT_GE(timer.elapsed(), 250);
    sockets.clear();
    ::close(fd);
}

TEST_F(LinksTcp, PeerClosingIsNotReported) {
    gLinkType = LINK_NETWORK;
    CSimTcpServer server(m_pSim, SimTransport::Tcp);
    ASSERT_TRUE(server.Listen());
    CSimFaults faults;
    faults.nCloseAfter = 1;
    server.SetFaults(faults);
    ASSERT_TRUE(ConnectTo(server.Port()));
    // Created after the connect has finished, so any count above zero would come from the peer's
    // closing or the lost write.
    QSignalSpy finished(&m_Socket, &CClientSocket::connectFinished);
    m_Socket.SendData(*QueueStatus());
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    // The second request must be written only after the server has dropped the connection, or it
    // might still be answered.
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0; }));
    QueueStatus();
    m_Socket.SendData(*m_Command.GetHeadSendData());   // quietly lost
    Pump(50);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(m_Command.GetSendDataCount(), 1) << "the resend budget will notice";
}

}  // namespace
