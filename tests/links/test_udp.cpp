// The network search on loopback: against the simulator's responder and against a scripted
// device socket that answers what a test needs (sizes, several senders, late answers).

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>

#include "links/udpclient.h"
#include "linktestsupport.h"
#include "sim/simudpresponder.h"

namespace {

constexpr int kWindowMs = 400;

// A device socket bound to one loopback address; remembers where the search came from.
class CScriptedDevice {
public:
    explicit CScriptedDevice(const char* address) {
        EXPECT_TRUE(m_Socket.bind(QHostAddress(QString::fromLatin1(address)), 0)) << address;
        QObject::connect(&m_Socket, &QUdpSocket::readyRead, [this] {
            while (m_Socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_Socket.receiveDatagram();
                m_Requests.append(d.data());
                m_From = d.senderAddress();
                m_wFromPort = static_cast<quint16>(d.senderPort());
            }
        });
    }
    void Answer(int nBytes) {
        m_Socket.writeDatagram(QByteArray(nBytes, 'x'), m_From, m_wFromPort);
    }
    quint16 Port() const { return m_Socket.localPort(); }

    QUdpSocket m_Socket;
    QList<QByteArray> m_Requests;
    QHostAddress m_From;
    quint16 m_wFromPort = 0;
};

class LinksUdp : public ::testing::Test {
protected:
    void SetUp() override {
        gUDPDeviceSearchEnd = 0;
        m_Client.SetWindowMs(kWindowMs);
    }
    bool RunToEnd() {
        QSignalSpy spy(&m_Client, &CUdpClient::searchFinished);
        return WaitUntil([&] { return spy.count() == 1; }, kWindowMs + 2000);
    }
    CUdpClient m_Client;
    CTraceRecorder m_Trace;
};

TEST_F(LinksUdp, DefaultDestinationIsTheBroadcastPort5000) {
    EXPECT_EQ(m_Client.GetDestinationAddress(), QHostAddress(QHostAddress::Broadcast));
    EXPECT_EQ(m_Client.GetDestinationPort(), 5000);
    // Not started here: no test ever sends to the broadcast address.
}

TEST_F(LinksUdp, SimulatorFoundInsideTheWindow) {
    CSimUdpResponder responder;
    ASSERT_TRUE(responder.Bind(QHostAddress(QHostAddress::LocalHost), 0));
    m_Client.SetDestination(QHostAddress(QHostAddress::LocalHost), responder.Port());
    m_Client.StartSearch();
    EXPECT_TRUE(m_Client.IsSearching());
    ASSERT_TRUE(WaitUntil([&] { return m_Client.GetResults().size() == 1; }));
    EXPECT_EQ(gUDPDeviceSearchEnd, 0) << "the window is still open";
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(m_Client.IsSearching());
    EXPECT_EQ(m_Client.GetResults(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(responder.Answered(), 1) << "one datagram per search";
    EXPECT_EQ(gUDPDeviceSearchEnd, 10);
    for (const char* line : {"the client is start.", "send broadcast data:QM3V1.0", "gUDPDeviceSearchEnd-1:0",
                             "received msg: QM3 SIM", "from -- Addr: 127.0.0.1"})
        EXPECT_EQ(m_Trace.Lines(TraceArea::Network, line).size(), 1u) << line;
}

TEST_F(LinksUdp, AnswersOfUpTo255BytesCountInArrivalOrderWithDuplicates) {
    CScriptedDevice a("127.0.0.2"), b("127.0.0.3"), c("127.0.0.4");
    // One search reaches one address; the others learn the client's port from a's request.
    m_Client.SetDestination(QHostAddress(QStringLiteral("127.0.0.2")), a.Port());
    m_Client.StartSearch();
    ASSERT_TRUE(WaitUntil([&] { return a.m_Requests.size() == 1; }));
    EXPECT_EQ(a.m_Requests[0], QByteArray("QM3V1.0")) << "exactly the 7 bytes, no terminator";
    b.m_From = c.m_From = a.m_From;
    b.m_wFromPort = c.m_wFromPort = a.m_wFromPort;
    a.Answer(255);
    ASSERT_TRUE(WaitUntil([&] { return m_Client.GetResults().size() == 1; }));
    c.Answer(256);   // too long: skipped
    b.Answer(1);
    ASSERT_TRUE(WaitUntil([&] { return m_Client.GetResults().size() == 2; }));
    a.Answer(7);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_Client.GetResults(),
              (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(m_Trace.Lines(TraceArea::Network, "\"recvfrom\" error!").size(), 1u);
    // What the lists show: each processor once, in the order of its first answer.
    EXPECT_EQ(m_Client.GetFoundAddresses(), (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
}

// Where a search goes, computed from an injected interface list: nothing is sent here.
TEST(LinksUdpDestinations, LimitedBroadcastPlusEveryBroadcastCapableInterface) {
    using F = QNetworkInterface::InterfaceFlag;
    const QNetworkInterface::InterfaceFlags live = F::IsUp | F::IsRunning | F::CanBroadcast;
    const QHostAddress kLimited(QHostAddress::Broadcast);
    const std::vector<SearchInterface> interfaces{
        {"eth0", live, {QHostAddress("192.168.1.255")}},
        {"wlan0", live, {QHostAddress("10.0.255.255"), QHostAddress("192.168.1.255")}},   // the same net twice
        {"lo", F::IsUp | F::IsRunning | F::IsLoopBack, {QHostAddress("127.255.255.255")}},
        {"eth1", F::CanBroadcast, {QHostAddress("172.16.255.255")}},                         // down
        {"tun0", F::IsUp | F::IsRunning | F::IsPointToPoint, {QHostAddress("10.8.0.255")}},  // no broadcast
        {"docker0", live, {QHostAddress("::1"), QHostAddress()}},                              // nothing IPv4
    };
    const QList<QHostAddress> expected{kLimited, QHostAddress("192.168.1.255"), QHostAddress("10.0.255.255")};
    EXPECT_EQ(SearchDestinations(kLimited, interfaces), expected);
    EXPECT_EQ(SearchDestinations(kLimited, {}), QList<QHostAddress>{kLimited});

    // The override (QM3_SEARCH_ADDRESS, tests) replaces all of it.
    const QHostAddress loop("127.0.0.1");
    EXPECT_EQ(SearchDestinations(loop, interfaces), QList<QHostAddress>{loop});

    // The client computes its list from the interfaces it is given, for its current destination.
    CUdpClient client;
    client.SetInterfaceSource([&] { return interfaces; });
    EXPECT_EQ(client.Destinations(), expected);
    qputenv("QM3_SEARCH_ADDRESS", "127.0.0.1:5002");
    QHostAddress address = client.GetDestinationAddress();
    quint16 wPort = client.GetDestinationPort();
    SearchDestinationFromEnvironment(&address, &wPort);
    qunsetenv("QM3_SEARCH_ADDRESS");
    client.SetDestination(address, wPort);
    EXPECT_EQ(client.Destinations(), QList<QHostAddress>{loop});
}

TEST_F(LinksUdp, NothingCountsAfterTheWindowAndTheNextSearchStartsEmpty) {
    CScriptedDevice a("127.0.0.2"), b("127.0.0.3");
    m_Client.SetDestination(QHostAddress(QStringLiteral("127.0.0.2")), a.Port());
    m_Client.StartSearch();
    ASSERT_TRUE(WaitUntil([&] { return a.m_Requests.size() == 1; }));
    a.Answer(10);
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(m_Client.GetResults().size(), 1);
    a.Answer(10);   // late
    Pump(50);
    EXPECT_EQ(m_Client.GetResults().size(), 1) << "nothing after the window";

    m_Client.SetDestination(QHostAddress(QStringLiteral("127.0.0.3")), b.Port());
    m_Client.StartSearch();
    ASSERT_TRUE(WaitUntil([&] { return b.m_Requests.size() == 1; }));
    EXPECT_TRUE(m_Client.GetResults().isEmpty());
    EXPECT_NE(b.m_wFromPort, a.m_wFromPort) << "a new socket for the new search";
    a.Answer(10);   // to the first search's socket: gone
    b.Answer(10);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(m_Client.GetResults(), QStringList{QStringLiteral("127.0.0.3")});
}

// Nothing listens on the port (the datagram only earns a port-unreachable): the window still
// runs to its end, once, with nothing found, and the trace says so.
TEST_F(LinksUdp, NobodyListeningEndsEmptyAfterTheWindow) {
    quint16 wPort = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        wPort = probe.localPort();
    }
    m_Client.SetDestination(QHostAddress(QHostAddress::LocalHost), wPort);
    QSignalSpy spy(&m_Client, &CUdpClient::searchFinished);
    m_Client.StartSearch();
    Pump(kWindowMs / 2);
    EXPECT_TRUE(m_Client.IsSearching()) << "an unreachable port does not end the window early";
    ASSERT_TRUE(WaitUntil([&] { return spy.count() == 1; }, kWindowMs + 2000));
    Pump(50);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(m_Client.GetFoundAddresses().isEmpty());
    EXPECT_EQ(gUDPDeviceSearchEnd, 10);
    EXPECT_EQ(m_Trace.Lines(TraceArea::Network, "no device answered the search").size(), 1u);
}

TEST_F(LinksUdp, RestartDuringASearchDropsTheOldAnswers) {
    CScriptedDevice a("127.0.0.2");
    m_Client.SetDestination(QHostAddress(QStringLiteral("127.0.0.2")), a.Port());
    m_Client.StartSearch();
    ASSERT_TRUE(WaitUntil([&] { return a.m_Requests.size() == 1; }));
    const quint16 wFirst = a.m_wFromPort;
    m_Client.StartSearch();
    ASSERT_TRUE(WaitUntil([&] { return a.m_Requests.size() == 2; }));
    a.m_wFromPort = wFirst;
    a.Answer(10);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(m_Client.GetResults().isEmpty());
}

}  // namespace
