// The simulator's transports over loopback: TCP (network and WiFi) with stream reassembly and
// every fault kind, the search responder, two devices on one pty bus, the USB bridge reached by
// the fake hidapi through its socket, and the qm3sim program itself.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <termios.h>
#include <unistd.h>

#include "protocol/audiodata.h"
#include "protocol/fixedtext.h"
#include "protocol/frame.h"
#include "protocol/tables.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simhidbridge.h"
#include "sim/simlog.h"
#include "sim/simptybus.h"
#include "sim/simsender.h"
#include "sim/simtcpserver.h"
#include "sim/simudpresponder.h"
#include "sim/simulator.h"

namespace {

// Copies the frame, so the result stays valid after the builder's temporary object is gone.
QByteArray Bytes(const std::unique_ptr<CSendData>& p) {
    return QByteArray(reinterpret_cast<const char*>(p->GetData()), p->GetLength());
}

// Points into the array's own storage: use it while the array lives and is unchanged.
const uint8_t* U(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

// Judges the frame at the very start of the bytes; a stray byte in front has to be cut off first.
FrameStatus Check(const QByteArray& a) {
    int n = 0;
    return ValidateFrame(U(a), static_cast<int>(a.size()), &n);
}

// A TCP client that keeps everything it received.
struct Client {
    QTcpSocket socket;
    QByteArray received;
    Client() {
        // Runs only when the event loop does, so received grows during the QTRY_ macros and qWait,
        // not between plain statements. The lambda holds this, so a Client has to stay where it
        // was built.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    }
    bool Connect(quint16 port) {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return socket.waitForConnected(3000);
    }
    void Send(const QByteArray& a) {
        socket.write(a);
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        socket.flush();
    }
};

// Frames in a byte string, split by their announced size.
QList<QByteArray> Frames(QByteArray a) {
    QList<QByteArray> out;
    while (a.size() >= FRAME_HEADER_SIZE) {
        const int n = ReadLe16(U(a) + FRAME_OFS_LENGTH) + FRAME_OVERHEAD;
        if (a.size() < n)
            break;
        out << a.left(n);
        a.remove(0, n);
    }
    return out;
}

int OpenRaw(const QString& path) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK is what
    // lets ReadFd() come back when the line is empty.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        termios tio{};
        tcgetattr(fd, &tio);
        // A terminal in its default mode would hold bytes until a line end, translate some of them
        // and echo the simulator's replies back to it as if they were requests. Raw mode passes
        // binary frames unchanged.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

QByteArray ReadFd(int fd) {
    QByteArray out;
    char buf[256];
    ssize_t n;
    // Reads until nothing is waiting, when read gives -1 on a non-blocking descriptor. A blocking
    // one would hang here. An empty result means no bytes yet, or an error.
    while ((n = ::read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<qsizetype>(n));
    return out;
}

// Byte 0 is the report number and stays 0; the data fills bytes 1 to 64, padded with zeros. Longer
// input is cut at 64, and since as many bytes go in as come out, the report keeps its size.
QByteArray UsbReport(const QByteArray& frame) {
    QByteArray r(USB_REPORT_SIZE, '\0');
    r.replace(1, qMin<qsizetype>(frame.size(), 64), frame.left(64));
    return r;
}

// Polls a non-blocking handle while the event loop serves the bridge; the result of the read
// that returned something (QTRY_* would read a second time to report).
int HidReadWithin(hid_device* d, uint8_t* buf, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    int n = 0;
    // The bridge lives in this same thread and can answer only while events are processed, so a
    // plain sleep here would never see a reply. Returns 0 on time-out and -1 once the device has
    // gone.
    while ((n = hid_read(d, buf, 64)) == 0 && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return n;
}

int HidWrite(hid_device* d, const QByteArray& frame) {
    const QByteArray r = UsbReport(frame);
    return hid_write(d, U(r), static_cast<size_t>(r.size()));
}

}  // namespace

// Most tests build a server in this process on a free port, send frames made by the program's own
// builders, and let the QTRY_ macros run the event loop that serves both ends. The later ones
// start the qm3sim program and talk to it through its ports, its standard input and its exit code.
// The builders' tables, such as gProgramNames and gLockRecords, are process-wide and hold the PC
// side's values, separate from the state inside each CSimProcessor.
class TstSimTransports : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Several tests change the
    // link type or the tables, and the next one must not inherit that.
    void init() {
        ResetProcessTables();
        gLinkType = LINK_NETWORK;
    }

    void tcpAnswersWholeAndSplitFrames() {
        auto sim = std::make_shared<CSimProcessor>(1);
        CSimTcpServer server(sim);
        // Port 0 lets the system choose a free port, which Port() then tells, so parallel runs do
        // not collide.
        QVERIFY(server.Listen(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(server.Port() != 0);
        Client c;
        QVERIFY(c.Connect(server.Port()));
        CAudioData audio;
        // Two requests in one write, then one in two pieces with garbage in front.
        c.Send(Bytes(audio.MakeSysStatus()) + Bytes(audio.MakeChannelRead(1)));
        const QByteArray name = Bytes(audio.MakeSysProgramNameRead(3));
        // The server has to skip three bytes that start no frame and then keep the first 7 bytes
        // of the request until the rest arrives. Until then just the two earlier replies may be
        // there.
        c.Send(QByteArray("\x01\x02\x03", 3) + name.left(7));
        QTRY_COMPARE_WITH_TIMEOUT(Frames(c.received).size(), 2, 2000);
        c.Send(name.mid(7));
        QTRY_COMPARE_WITH_TIMEOUT(Frames(c.received).size(), 3, 2000);
        const auto f = Frames(c.received);
        QCOMPARE(uint8_t(f[0][FRAME_OFS_CODE]), CODE_SYS_STATUS);
        QCOMPARE(uint8_t(f[1][FRAME_OFS_GROUP]), GROUP_CH_READ);
        QCOMPARE(uint8_t(f[2][FRAME_OFS_CODE]), CODE_SYS_PROGRAM_NAME);
        // The reply repeats the index asked for, which ties it to the request that came in two
        // pieces.
        QCOMPARE(ReadLe16(U(f[2]) + FRAME_OFS_INDEX), uint16_t{3});
        for (const QByteArray& fr : f)
            QCOMPARE(Check(fr), FrameStatus::Ok);
    }

    void senderWritesAtOnceWithoutDelayAndInOrderWithIt() {
        // Undelayed replies are written inside the call that handled the request, so they leave
        // the process well within a millisecond; delayed pieces never overtake each other.
        std::vector<std::vector<uint8_t>> written;
        int nClosed = 0;
        CSimSender sender([&](const std::vector<uint8_t>& b) { written.push_back(b); }, [&] { ++nClosed; });
        CSimFaultOutcome now;
        // A chunk is a run of bytes and its delay in milliseconds. The event loop has not run when
        // the size is checked below, so the write must have happened inside Send().
        now.chunks.push_back({{1}, 0});
        sender.Send(now);
        QCOMPARE(written.size(), size_t(1));

        CSimFaultOutcome late;
        late.chunks.push_back({{2}, 60});
        // Chunk 3 has the shorter delay, yet it may leave only after chunk 2. The close follows
        // both.
        late.chunks.push_back({{3}, 20});
        late.bClose = true;
        sender.Send(late);
        CSimFaultOutcome after;
        after.chunks.push_back({{4}, 0});
        // Has no delay of its own, but must not overtake what is already queued; the close comes
        // first and it is never written.
        sender.Send(after);
        QCOMPARE(written.size(), size_t(1));   // queued behind the delayed ones
        QTRY_COMPARE_WITH_TIMEOUT(nClosed, 1, 2000);
        QCOMPARE(written.size(), size_t(3));   // 1, 2, 3; the close drops what was queued after it
        QCOMPARE(written[1][0], uint8_t(2));
        QCOMPARE(written[2][0], uint8_t(3));
    }

    void tcpFaults_data() {
        QTest::addColumn<QString>("fault");
        // The faults name no transport, and the table still gives them out for TCP.
        QTest::newRow("drop every 2nd") << "drop=2";
        QTest::newRow("delay") << "delay=150";
        QTest::newRow("bad check") << "badcheck";
        QTest::newRow("bad end") << "badend";
        QTest::newRow("stray byte") << "stray";
        QTest::newRow("split") << "split=120";
        QTest::newRow("close after 2") << "close=2";
    }

    // Every fault on its own, as the client sees it; and the --verbose log says what really went
    // out: the bytes of its "->" lines are the bytes the client received, a dropped reply says so.
    void tcpFaults() {
        QFETCH(QString, fault);
        QStringList log;
        SetSimLog([&log](const std::string& l) { log << QString::fromStdString(l); });
        // Any failed check returns from the function at once. The guard then removes the logger,
        // which refers to the local list and must not outlive it.
        auto quiet = qScopeGuard([] { SetSimLog({}); });
        CSimFaultTable table;
        std::string err;
        QVERIFY2(table.Add(fault.toStdString(), &err), err.c_str());
        auto sim = std::make_shared<CSimProcessor>(1);
        CSimTcpServer server(sim);
        server.SetFaults(table.For(SimTransport::Tcp));
        QVERIFY(server.Listen());
        Client c;
        QVERIFY(c.Connect(server.Port()));
        CAudioData audio;
        // The reply to this request has 28 bytes, the unit in which the sizes below are counted.
        const QByteArray req = Bytes(audio.MakeSysStatus());
        const CSimFaults f = table.For(SimTransport::Tcp);
        QElapsedTimer t;
        t.start();
        c.Send(req);

        if (f.nDropEvery) {
            // With drop=2 the first reply comes, the second is dropped and the third comes: 28,
            // still 28, then 56 bytes.
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 2000);
            c.Send(req);
            QTest::qWait(150);   // bounded: the second reply must not come at all
            QCOMPARE(c.received.size(), 28);
            c.Send(req);
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 56, 2000);
        } else if (f.nDelayMs) {
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 3000);
            // Allows 10 ms less than the 150 asked for, as timers may fire slightly early.
            QVERIFY2(t.elapsed() >= 140, qPrintable(QString::number(t.elapsed())));
        } else if (f.nBadCheckEvery) {
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 2000);
            // A wrong check leaves the size alone: all 28 bytes arrive and just the validation
            // tells.
            QCOMPARE(Check(c.received), FrameStatus::BadCheck);
        } else if (f.nBadEndEvery) {
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 2000);
            QCOMPARE(Check(c.received), FrameStatus::BadEnd);
            QCOMPARE(uint8_t(c.received.back()), SIM_BAD_END);
        } else if (f.nStrayEvery) {
            // One stray byte and the 28-byte frame make 29; without its first byte the frame is
            // intact.
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 29, 2000);
            QCOMPARE(uint8_t(c.received[0]), SIM_STRAY_BYTE);
            QCOMPARE(Check(c.received.mid(1)), FrameStatus::Ok);
        } else if (f.nSplitPauseMs > 0) {
            // Half of the 28 bytes comes first. The pause is 120 ms, but the clock is read when
            // the first half is noticed, which may be a little late, hence the bound of 100.
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 14, 2000);
            const qint64 nFirst = t.elapsed();
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 3000);
            QVERIFY2(t.elapsed() - nFirst >= 100, qPrintable(QString::number(t.elapsed() - nFirst)));
            QCOMPARE(Check(c.received), FrameStatus::Ok);
        } else if (f.nCloseAfter) {
            // The spy has to exist before the second request, or the disconnection could be
            // missed.
            QSignalSpy closed(&c.socket, &QTcpSocket::disconnected);
            QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 2000);
            QCOMPARE(closed.count(), 0);
            c.Send(req);
            QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 2000);
            QCOMPARE(c.received.size(), 56);   // the second reply left before the close
            // A new connection is served again.
            Client d;
            QVERIFY(d.Connect(server.Port()));
            d.Send(req);
            QTRY_COMPARE_WITH_TIMEOUT(d.received.size(), 28, 2000);
            // The log covers the whole server, not one connection, so the second client's bytes
            // are added for the comparison below.
            c.received += d.received;
        }
        QByteArray logged;
        int nDropped = 0;
        for (const QString& l : log) {
            if (l.startsWith("tcp -> dropped ("))
                ++nDropped;
            else if (l.startsWith("tcp -> ("))
                logged += QByteArray::fromHex(l.section(") ", 1).toLatin1());
        }
        QCOMPARE(logged.toHex(' '), c.received.toHex(' '));
        QCOMPARE(nDropped, f.nDropEvery ? 1 : 0);
    }

    void verboseLogNeverShowsAPassword() {
        QStringList lines;
        SetSimLog([&lines](const std::string& l) { lines << QString::fromStdString(l); });
        auto sim = std::make_shared<CSimProcessor>(1);
        CSimTcpServer server(sim);
        // The two faults shift the reply by one byte and cut it in two, so the hiding has to work
        // on the pieces as they are logged and not just on a whole, well-formed frame.
        CSimFaults f;
        f.nStrayEvery = 1;
        f.nSplitPauseMs = 0;
        server.SetFaults(f);
        QVERIFY(server.Listen());
        Client c;
        QVERIFY(c.Connect(server.Port()));
        CAudioData audio;
        // Four leading bytes and then the six of the password, which is why the check on the
        // processor's lock starts at offset 4.
        const uint8_t block[10] = {1, 0, 0, 1, 's', 'e', 'c', 'r', 'e', 't'};
        gLockRecords[0].SetBlock(LOCK_SYSTEM, block);
        QByteArray write = Bytes(audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_SYSTEM));
        QByteArray broken = write;
        // One flipped bit near the end makes the frame invalid. It gets no reply, but it still
        // carries the password and must not show it in the log either.
        broken[broken.size() - 2] = char(broken[broken.size() - 2] ^ 0x01);   // dropped by the reader
        c.Send(broken + write + Bytes(audio.MakeSysLockBlock(OP_READ, 0, LOCK_SYSTEM)));
        // Two replies, each with one stray byte: 2, plus 20 for the answer to the write and 30 for
        // the read. The broken frame adds nothing.
        QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 2 + 20 + 30, 2000);
        SetSimLog({});
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sim->SystemLock().data()) + 4, 6), QByteArray("secret"));
        QVERIFY(lines.size() >= 4);
        for (const QString& l : lines) {
            QVERIFY2(!l.contains(QStringLiteral("73 65 63 72 65 74")), qPrintable(l));
            QVERIFY2(!l.contains(QStringLiteral("secret")), qPrintable(l));
        }
        // The stars prove that the password bytes were logged in masked form; without this check,
        // a log that left the frames out would pass too.
        QVERIFY(lines.join('\n').contains(QStringLiteral("** ** ** ** ** **")));
    }

    void wifiAndNetworkReachTheSameProcessor() {
        auto sim = std::make_shared<CSimProcessor>(1);
        // Both servers hold the same processor, so a value written over WiFi can be read back over
        // the network port.
        CSimTcpServer net(sim, SimTransport::Tcp);
        CSimTcpServer wifi(sim, SimTransport::Wifi);
        QVERIFY(net.Listen());
        QVERIFY(wifi.Listen());
        // Set before the request is built; the reply's link byte is checked against it below.
        gLinkType = LINK_WIFI;
        CAudioData audio;
        audio.GetChannel(0).SetAnr(11);
        Client w;
        QVERIFY(w.Connect(wifi.Port()));
        w.Send(Bytes(audio.MakeChannelWrite(0)));
        QTRY_COMPARE_WITH_TIMEOUT(w.received.size(), 20, 2000);
        QCOMPARE(uint8_t(w.received[FRAME_OFS_LINK]), uint8_t(LINK_WIFI));
        QCOMPARE(sim->Channel(0).wAnr, uint16_t{11});
        gLinkType = LINK_NETWORK;
        Client n;
        QVERIFY(n.Connect(net.Port()));
        n.Send(Bytes(audio.MakeChannelRead(0)));
        QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), 28, 2000);
        // The value sits 4 bytes into the payload, low byte first.
        QCOMPARE(ReadLe16(U(n.received) + FRAME_OFS_PAYLOAD + 4), uint16_t{11});
    }

    void udpAnswersTheSearchToTheSenderOnly() {
        CSimUdpResponder responder;
        QVERIFY(responder.Bind(QHostAddress(QHostAddress::LocalHost), 0));
        QUdpSocket client;
        QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Sent before the real search: had it been answered, its reply would be the first to
        // arrive and the comparisons or the count below would fail.
        client.writeDatagram(QByteArray("hello"), QHostAddress(QHostAddress::LocalHost), responder.Port());
        client.writeDatagram(QByteArray("QM3V1.0"), QHostAddress(QHostAddress::LocalHost), responder.Port());
        QTRY_VERIFY_WITH_TIMEOUT(client.hasPendingDatagrams(), 2000);
        const QNetworkDatagram d = client.receiveDatagram();
        QCOMPARE(d.data(), CSimUdpResponder::Reply());
        QCOMPARE(d.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(d.senderPort(), int(responder.Port()));
        QTest::qWait(50);
        QVERIFY(!client.hasPendingDatagrams());   // "hello" got nothing
        QCOMPARE(responder.Answered(), 1);

        CSimFaults f;
        f.nDropEvery = 1;
        responder.SetFaults(f);
        client.writeDatagram(QByteArray("QM3V1.0"), QHostAddress(QHostAddress::LocalHost), responder.Port());
        // Nothing arriving cannot be waited for, so the test gives a reply 100 ms to show up and
        // then checks that none did.
        QTest::qWait(100);
        QVERIFY(!client.hasPendingDatagrams());
    }

    void ptyBusCarriesTwoDevices() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("rs485"));
        gLinkType = LINK_RS485;
        CAudioData audio;
        {
            CSimPtyBus bus;
            auto d1 = std::make_shared<CSimProcessor>(1);
            auto d3 = std::make_shared<CSimProcessor>(3);
            bus.AddDevice(d1);
            bus.AddDevice(d3);
            QVERIFY2(bus.Open(link), qPrintable(bus.ErrorString()));
            QVERIFY(bus.SlavePath().startsWith(QStringLiteral("/dev/pts/")));
            QCOMPARE(QFileInfo(link).symLinkTarget(), bus.SlavePath());

            const int fd = OpenRaw(link);
            QVERIFY(fd >= 0);
            QByteArray req;
            // Nobody on the bus has id 2, so three requests in one write must give two replies, in
            // the order of the requests.
            for (uint8_t id : {uint8_t{1}, uint8_t{2}, uint8_t{3}})
                req += Bytes(audio.MakeSysSearchDeviceId(id));
            QCOMPARE(::write(fd, req.constData(), static_cast<size_t>(req.size())), ssize_t(req.size()));
            QByteArray got;
            // The macro evaluates its condition again and again. Adding to got each time keeps
            // earlier bytes, so a frame read in pieces is still counted once it is whole.
            QTRY_VERIFY_WITH_TIMEOUT((got += ReadFd(fd), Frames(got).size() == 2), 2000);
            const auto f = Frames(got);
            QCOMPARE(int(f[0][FRAME_OFS_DEVICE]), 1);
            QCOMPARE(int(f[1][FRAME_OFS_DEVICE]), 3);

            // Device 3's program names, not device 1's.
            StoreFixedText(gProgramNames[0], PROGRAM_NAME_SIZE, "Bus three");
            audio.SetDeviceId(3);
            const QByteArray w = Bytes(audio.MakeSysProgramNameWrite(0));
            QCOMPARE(::write(fd, w.constData(), static_cast<size_t>(w.size())), ssize_t(w.size()));
            got.clear();
            QTRY_VERIFY_WITH_TIMEOUT((got += ReadFd(fd), got.size() >= 20), 2000);
            QCOMPARE(LoadFixedText(d3->WorkingName().data(), PROGRAM_NAME_SIZE), std::string("Bus three"));
            // Device 1 still has the name it started with, so the write did not reach both.
            QCOMPARE(LoadFixedText(d1->WorkingName().data(), PROGRAM_NAME_SIZE), std::string("Speech"));

            // close=N silences the line.
            CSimFaults fault;
            // A bus has no connection to close, so after the one reply it is allowed the line goes
            // quiet; the descriptor stays open and a later request gets nothing.
            fault.nCloseAfter = 1;
            bus.SetFaults(fault);
            const QByteArray s = Bytes(audio.MakeSysStatus());
            ::write(fd, s.constData(), static_cast<size_t>(s.size()));
            got.clear();
            QTRY_VERIFY_WITH_TIMEOUT((got += ReadFd(fd), got.size() >= 28), 2000);
            QTRY_VERIFY_WITH_TIMEOUT(bus.IsSilent(), 2000);
            ::write(fd, s.constData(), static_cast<size_t>(s.size()));
            QTest::qWait(100);
            QVERIFY(ReadFd(fd).isEmpty());
            ::close(fd);
        }
        QVERIFY(!QFileInfo::exists(link));   // the link goes with the bus
        // exists() follows a symbolic link and is false for one whose target has gone. This second
        // check catches a link left dangling.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void usbBridgeServesTheFakeHidapiOverItsSocket() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("hid.sock"));
        auto sim = std::make_shared<CSimProcessor>(1);
        CSimHidBridge bridge(sim);
        bridge.SetLoaderDelay(100);
        QVERIFY2(bridge.Listen(path), qPrintable(bridge.ErrorString()));
        FakeHid::Reset();   // no processor in this process: the fake goes to the socket
        // The fake reads the socket's path from the environment, so this has to be set before the
        // first hid_ call that should find the device.
        qputenv(FakeHid::SOCKET_ENV, QFile::encodeName(path));
        gLinkType = LINK_USB_HID;
        CAudioData audio;

        hid_device_info* pList = hid_enumerate(0x0483, 0x5750);
        QVERIFY(pList);
        hid_free_enumeration(pList);
        hid_device* d = hid_open(0x0483, 0x5750, nullptr);
        QVERIFY(d);
        hid_device* e = hid_open(0x0483, 0x5750, nullptr);
        QVERIFY(e);
        hid_set_nonblocking(d, 1);
        hid_set_nonblocking(e, 1);
        uint8_t buf[64];
        QCOMPARE(hid_read(d, buf, 64), 0);
        QCOMPARE(HidWrite(d, Bytes(audio.MakeSysStatus())), USB_REPORT_SIZE);
        QCOMPARE(HidReadWithin(d, buf), 64);
        QCOMPARE(buf[FRAME_OFS_CODE], CODE_SYS_STATUS);
        QCOMPARE(hid_read(e, buf, 64), 0);   // the other handle hears nothing of it

        // The loader jump: the device leaves (handles fail), comes back in loader mode.
        QSignalSpy plugged(&bridge, &CSimHidBridge::PluggedChanged);
        HidWrite(d, Bytes(audio.MakeUpdateStart()));
        QCOMPARE(HidReadWithin(d, buf), -1);
        QVERIFY(!hid_enumerate(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(bridge.IsPlugged(), 2000);
        QCOMPARE(plugged.count(), 2);
        QVERIFY(sim->InLoader());
        // A handle that fails after the jump still has to be closed; the loader needs a new one.
        hid_close(d);
        hid_close(e);

        hid_device* u = hid_open(0x0483, 0x5750, nullptr);
        QVERIFY(u);
        hid_set_nonblocking(u, 1);
        // Two full blocks of 2048 and one of 4 bytes. The pattern wraps at 256, so byte 0 is 1,
        // byte 1 is 14 and byte 20 is 5.
        QByteArray img(4100, '\0');
        for (int i = 0; i < img.size(); ++i)
            img[i] = char(i * 13 + 1);
        auto acked = [&](const std::unique_ptr<CSendData>& p) {
            HidWrite(u, Bytes(p));
            return HidReadWithin(u, buf) == 64 && buf[FRAME_OFS_OP] == OP_ACK_51;
        };
        QVERIFY(acked(audio.MakeUpdateStart()));
        for (int ofs = 0; ofs < img.size(); ofs += 2048) {
            const auto nBlock = static_cast<uint16_t>(qMin(2048, int(img.size()) - ofs));
            QVERIFY(acked(audio.MakeUpdateDataHead(nBlock)));
            // The chunks carry no frame and get no acknowledgement of their own; the block's end
            // is what gets answered. The last one has 4 bytes and is padded by UsbReport().
            for (int j = 0; j < nBlock; j += 64)
                QCOMPARE(HidWrite(u, img.mid(ofs + j, qMin(64, nBlock - j))), USB_REPORT_SIZE);
            QVERIFY(acked(audio.MakeUpdateDataEnd(nBlock)));
        }
        HidWrite(u, Bytes(audio.MakeUpdateEnd()));
        // The end of the update reaches the processor through the socket, so it takes effect when
        // the event loop runs, not inside the write.
        QTRY_VERIFY_WITH_TIMEOUT(!sim->InLoader(), 2000);
        QCOMPARE(sim->LoaderImageHash(), SimImageHash(U(img), static_cast<size_t>(img.size())));
        hid_close(u);
        // The variable belongs to the whole process and would send later hid_ calls to a socket
        // that is gone.
        qunsetenv(FakeHid::SOCKET_ENV);
    }

    void programServesOnFreePortsAndStopsCleanly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("bus"));
        const QString sock = dir.filePath(QStringLiteral("hid.sock"));
        quint16 udpPort = 0;
        {
            // The test passes a definite port and compares it with the one the program prints. The
            // probe has to be destroyed before the program starts, or the port would still be
            // taken.
            QUdpSocket probe;   // a free port for the responder, given back at once
            QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
            udpPort = probe.localPort();
        }
        QProcess sim;
        sim.setProgram(QStringLiteral(QM3SIM_BINARY));
        sim.setArguments({"--tcp-port", "0", "--wifi-port", "0", "--udp-port", QString::number(udpPort), "--pty", link,
                          "--device-ids", "1,3", "--usb-socket", sock, "--seed", "9"});
        sim.start();
        QVERIFY(sim.waitForStarted(3000));
        QByteArray out;
        // The ports are chosen by the program, so nothing can connect before its service lines and
        // the closing "ready" have been read.
        QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput(), out.contains("ready\n")), 5000);
        QMap<QString, QStringList> services;
        for (const QByteArray& line : out.split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
            // Each line is a service name and its values, so "tcp ADDR PORT" becomes tcp with the
            // address at 0 and the port at 1. "ready" is a single word and is left out.
            if (parts.size() >= 2)
                services[parts[0]] = parts.mid(1);
        }
        QCOMPARE(services.value("tcp").value(0), QStringLiteral("127.0.0.1"));
        const auto tcpPort = static_cast<quint16>(services.value("tcp").value(1).toUInt());
        const auto wifiPort = static_cast<quint16>(services.value("wifi").value(1).toUInt());
        QVERIFY(tcpPort != 0 && wifiPort != 0 && tcpPort != wifiPort);
        QCOMPARE(services.value("udp").value(1).toUInt(), uint(udpPort));
        QCOMPARE(services.value("pty").value(1), link);
        QCOMPARE(services.value("usb-socket").value(0), sock);

        CAudioData audio;
        Client c;
        QVERIFY(c.Connect(tcpPort));
        c.Send(Bytes(audio.MakeSysDeviceId(OP_READ, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(c.received.size(), 28, 3000);
        // No device was named for this connection, and the id that comes back is 1, the first in
        // the list given to --device-ids.
        QCOMPARE(ReadLe16(U(c.received) + FRAME_OFS_PAYLOAD), uint16_t{1});

        QUdpSocket u;
        QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
        u.writeDatagram(QByteArray("QM3V1.0"), QHostAddress(QHostAddress::LocalHost), udpPort);
        QTRY_VERIFY_WITH_TIMEOUT(u.hasPendingDatagrams(), 3000);
        QCOMPARE(u.receiveDatagram().data(), CSimUdpResponder::Reply());

        const int fd = OpenRaw(link);
        QVERIFY(fd >= 0);
        audio.SetDeviceId(3);
        const QByteArray s = Bytes(audio.MakeSysSearchDeviceId(3));
        QCOMPARE(::write(fd, s.constData(), static_cast<size_t>(s.size())), ssize_t(s.size()));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += ReadFd(fd), got.size() >= 28), 3000);
        QCOMPARE(int(got[FRAME_OFS_DEVICE]), 3);
        ::close(fd);

        // Its state on request: the first device, or the one named; an id nobody has is said on
        // stderr and prints nothing.
        sim.write("state\nstate 3\nstate 99\n");
        QByteArray states, errors;
        // Output and errors come through separate pipes in no fixed order, so both are collected
        // until the two states and the complaint are there.
        QTRY_VERIFY_WITH_TIMEOUT((states += sim.readAllStandardOutput(), errors += sim.readAllStandardError(),
                                  states.count('\n') >= 2 && errors.contains("no device with id 99")),
                                 3000);
        const QList<QByteArray> lines = states.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(lines[i].startsWith("state {"), lines[i].constData());
            // Skips the six characters of "state " and leaves the JSON object.
            const QJsonObject o = QJsonDocument::fromJson(lines[i].mid(6)).object();
            QCOMPARE(o["settings"].toObject()["deviceId"].toInt(), i == 0 ? 1 : 3);
            QCOMPARE(o["programs"].toArray().size(), PROGRAM_COUNT);
        }

        sim.terminate();   // SIGTERM
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        // A process killed by the signal itself would count as crashed. A normal exit with code 0
        // means the program handled SIGTERM, and the checks below that it removed its link and
        // socket.
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(sock));
    }

    // --fleet: one process serves several simulators on consecutive addresses, each answering on
    // its own address with programs of its own, the faults of --fault-on on the ones it names
    // only, and "state N" per simulator.
    void programServesAFleet() {
        QProcess sim;
        sim.start(QStringLiteral(QM3SIM_BINARY),
                  {"--fleet", "3", "--bind", "127.0.3.1", "--tcp-port", "0", "--wifi-port", "0", "--udp-port", "0",
                   "--fault-on", "2:tcp:drop=all"});
        QVERIFY(sim.waitForStarted(3000));
        // Stops the program even when a check fails and the function returns early.
        auto stop = qScopeGuard([&sim] {
            sim.kill();
            sim.waitForFinished(3000);
        });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput(), out.contains("ready\n")), 5000);
        const QList<QByteArray> lines = out.trimmed().split('\n');
        // One line for each of the three simulators and the final "ready".
        QCOMPARE(lines.size(), 4);
        std::vector<quint16> tcpPorts;
        for (int n = 1; n <= 3; ++n) {
            // "sim N tcp ADDR PORT | wifi ADDR PORT"
            const QStringList w = QString::fromUtf8(lines[n - 1]).split(QLatin1Char(' '));
            // The line splits into 9 words: the TCP address is word 3 and its port word 4, with
            // the bar as word 5.
            QVERIFY2(w.size() == 9 && w[0] == "sim" && w[1] == QString::number(n) && w[2] == "tcp" && w[5] == "|",
                     lines[n - 1].constData());
            QCOMPARE(w[3], QString("127.0.3.%1").arg(n));
            tcpPorts.push_back(static_cast<quint16>(w[4].toUInt()));
        }

        CAudioData audio;
        auto answers = [&](int n) {
            QTcpSocket socket;
            QByteArray got;
            QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
            socket.connectToHost(QHostAddress(QString("127.0.3.%1").arg(n)), tcpPorts[static_cast<size_t>(n - 1)]);
            if (!socket.waitForConnected(3000))
                return false;
            socket.write(Bytes(audio.MakeSysDeviceId(OP_READ, 1)));
            QElapsedTimer t;
            t.start();
            // A simulator that answers ends this early; for the one that drops its replies the
            // full second passes before the result is false.
            while (got.size() < 28 && t.elapsed() < 1000)
                QTest::qWait(20);
            return got.size() >= 28;
        };
        QVERIFY(answers(1));
        QVERIFY(!answers(2));   // its TCP drops every reply
        QVERIFY(answers(3));

        // The third-last command names a simulator that works, the next a fourth that does not
        // exist, and the last gives no number. The second also names a device. Three states and
        // two messages must come back.
        sim.write("state 1\nstate 2 1\nstate 3\nstate 4\nstate\n");
        QByteArray states, errors;
        QTRY_VERIFY_WITH_TIMEOUT(
            (states += sim.readAllStandardOutput(), errors += sim.readAllStandardError(),
             states.count('\n') >= 3 && errors.contains("no simulator 4") && errors.contains("state N [ID]")),
            3000);
        QStringList names;
        for (const QByteArray& line : states.trimmed().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line.mid(6)).object();
            // Entry 4 is the fifth program, hence P5. The names carry the simulator's number,
            // which shows that each has programs of its own.
            names << o["programs"].toArray()[4].toObject()["name"].toString();
        }
        QCOMPARE(names, (QStringList{"S1d1 P5", "S2d1 P5", "S3d1 P5"}));
    }

    void programRefusesBadOptions_data() {
        // The expected code separates two kinds of refusal: 2 for a malformed or out-of-range
        // value or --fault-on without a fleet, and 1 for options that read well but cannot be
        // served, such as a remote address. Where ports are 0, a port already in use cannot be the
        // cause.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("remote bind") << QStringList{"--bind", "192.0.2.1", "--tcp-port", "0", "--wifi-port", "0", "--udp-port", "0"} << 1;
        QTest::newRow("bad fault") << QStringList{"--fault", "usb:explode", "--udp-port", "0"} << 2;
        QTest::newRow("bad id") << QStringList{"--device-ids", "1,251", "--udp-port", "0"} << 2;
        QTest::newRow("bad port") << QStringList{"--tcp-port", "70000"} << 2;
        QTest::newRow("fault-on without fleet") << QStringList{"--fault-on", "1:drop=all", "--udp-port", "0"} << 2;
        QTest::newRow("fault-on bad list") << QStringList{"--fleet", "2", "--fault-on", "0:drop=all"} << 2;
        // The fleet has two simulators and the fault names a third. The list itself is well
        // formed, so the code is 1, unlike the row above with its number 0.
        QTest::newRow("fault-on past the fleet")
            << QStringList{"--fleet", "2", "--bind", "127.0.3.9", "--fault-on", "3:drop=all", "--udp-port", "0"} << 1;
        QTest::newRow("fleet leaves 127/8")
            << QStringList{"--fleet", "3", "--bind", "127.255.255.254", "--tcp-port", "0", "--udp-port", "0"} << 1;
        QTest::newRow("fleet with usb") << QStringList{"--fleet", "2", "--bind", "127.0.3.9", "--usb-socket", "/tmp/x"}
                                        << 1;
    }

    void programRefusesBadOptions() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QProcess sim;
        sim.start(QStringLiteral(QM3SIM_BINARY), args);
        // A program that accepted the options would go on serving, so the time-out is what catches
        // a missing refusal.
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), exitCode);
        QVERIFY(!sim.readAllStandardOutput().contains("ready"));
        QVERIFY(!sim.readAllStandardError().isEmpty());
    }

    void helpDocumentsEveryOption() {
        QProcess sim;
        sim.start(QStringLiteral(QM3SIM_BINARY), {"--help"});
        QVERIFY(sim.waitForFinished(5000));
        const QByteArray help = sim.readAllStandardOutput();
        // The list is kept by hand and also holds the environment variable, two fault names and
        // the state command. A new option is checked only once it is added here.
        for (const char* opt : {"--bind", "--allow-remote", "--tcp-port", "--wifi-port", "--udp-port", "--pty",
                                "--device-ids", "--usb-socket", "--fault", "--seed", "--verbose", "--loader-delay",
                                "--fleet", "--fault-on", "QM3_FAKEHID_SOCKET", "badcheck", "split", "state"})
            QVERIFY2(help.contains(opt), opt);
    }
};

// Creates a QCoreApplication, so the tests run without a display but still have the event loop
// that sockets, timers and processes need.
QTEST_GUILESS_MAIN(TstSimTransports)
#include "tst_simtransports.moc"
