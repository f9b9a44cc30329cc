// qm3ctl exporter: its request parser, fleet file and exposition; then the exporter run as a
// process against simulated processors in this process (reached through a relay that records
// every frame the probes send), and a real Prometheus with the shipped configuration. TLS and
// basic authentication are tried with curl against certificates openssl makes in the test.

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <crypt.h>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>

#include "cli/ctlexporter.h"
#include "cli/ctloptions.h"
#include "links/clientsocket.h"
#include "protocol/protocoldefs.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/ctlprocess.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/ownaddress.h"
#include "tests/common/testclock.h"
#include "tests/common/testframe.h"

namespace {

// Every test here binds addresses of this process's own (tests/common/ownaddress.h): the fleet
// file's net: targets mean port 5000 and Prometheus' configuration names host:port, and a second
// suite on the same machine must not meet them. 0 the exporter, 1 Prometheus, 2 and 3 the probe's
// targets, 4 the RS485 bus's simulator, 5 to 24 the fleet Prometheus scrapes, 25 a slow processor.
QString ExporterHost() { return OwnLoopback(0); }
QString PrometheusHost() { return OwnLoopback(1); }

// A GET of /metrics of exactly nBytes up to and with its empty line, padded in one header.
QByteArray RequestOfBytes(int nBytes) {
    const QByteArray start = "GET /metrics HTTP/1.1\r\nX-Pad: ";
    return start + QByteArray(nBytes - start.size() - 4, 'a') + "\r\n\r\n";
}

// A GET of / with nHeaders headers.
QByteArray RequestWithHeaders(int nHeaders) {
    QByteArray r = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < nHeaders; ++i)
        r += "X-" + QByteArray::number(i) + ": 1\r\n";
    return r + "\r\n";
}

// Serves the event loop until pred holds or nMs passed.
template <typename Pred>
bool WaitFor(Pred pred, int nMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > nMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

struct HttpAnswer {
    int nStatus = 0;   // 0: no answer (closed or timed out)
    QByteArray head;
    QByteArray body;
};

// Sends raw bytes and reads the answer to its end (the server closes the connection). HTTP/1.0
// requests keep Prometheus from chunking its answer. source: the address to send from.
HttpAnswer HttpRaw(const QString& host, quint16 wPort, const QByteArray& request, int nTimeoutMs = 30000,
                   const QString& source = {}) {
    QTcpSocket s;
    if (!source.isEmpty())
        s.bind(QHostAddress(source), 0);
    s.connectToHost(host, wPort);
    HttpAnswer a;
    if (!s.waitForConnected(5000))
        return a;
    s.write(request);
    QByteArray data;
    QEventLoop loop;
    QObject::connect(&s, &QTcpSocket::readyRead, &loop, [&] { data += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    if (s.state() == QAbstractSocket::ConnectedState)
        loop.exec();
    data += s.readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    a.head = data.left(end);
    a.body = data.mid(end + 4);
    a.nStatus = a.head.mid(9, 3).toInt();
    return a;
}

HttpAnswer HttpGet(const QString& host, quint16 wPort, const QByteArray& target) {
    return HttpRaw(host, wPort, "GET " + target + " HTTP/1.0\r\nHost: x\r\n\r\n");
}

// The value of one sample of an exposition ("qm3_up", "qm3_input_level_dbu{channel=\"1\"}").
double Sample(const QByteArray& exposition, const QByteArray& series, bool* pFound = nullptr) {
    for (const QByteArray& line : exposition.split('\n'))
        if (line.startsWith(series + ' ')) {
            if (pFound)
                *pFound = true;
            return line.mid(series.size() + 1).toDouble();
        }
    if (pFound)
        *pFound = false;
    return qQNaN();
}

// A TCP relay in front of a simulator: counts connections and keeps every byte the probes send.
class CFrameRelay : public QObject {
public:
    bool Listen(const QString& host, quint16 wPort, quint16 wSimPort) {
        m_wSimPort = wSimPort;
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_Server.nextPendingConnection()) {
                ++m_nConnections;
                auto* out = new QTcpSocket(in);
                out->connectToHost(m_Server.serverAddress(), m_wSimPort);
                connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray b = in->readAll();
                    m_Sent += b;
                    out->write(b);
                });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            }
        });
        return m_Server.listen(QHostAddress(host), wPort);
    }
    int Connections() const { return m_nConnections; }
    // The Op byte of every frame sent through the relay.
    std::vector<uint8_t> Ops() const {
        std::vector<uint8_t> ops;
        const auto* p = reinterpret_cast<const uint8_t*>(m_Sent.constData());
        const qsizetype n = m_Sent.size();
        for (qsizetype i = 0; i + FRAME_OVERHEAD <= n;) {
            if (p[i] != 0x5A || p[i + 1] != 0x5A || p[i + 2] != 0x5A || p[i + 3] != 0xCC) {
                ++i;
                continue;
            }
            ops.push_back(p[i + 4]);
            i += FRAME_OVERHEAD + (p[i + 16] | p[i + 17] << 8);
        }
        return ops;
    }

private:
    QTcpServer m_Server;
    quint16 m_wSimPort = 0;
    int m_nConnections = 0;
    QByteArray m_Sent;
};

// Connections that send a request's head a byte a second and never end it, each opened again a
// second after the server drops it: what any local user can do to a server on loopback.
class CSlowClients : public QObject {
public:
    CSlowClients(const QString& source, const QString& host, quint16 wPort, int nCount)
        : m_strSource(source), m_strHost(host), m_wPort(wPort) {
        for (int i = 0; i < nCount; ++i) {
            auto* s = new QTcpSocket(this);
            connect(s, &QTcpSocket::connected, s, [s] { s->write("GET /metrics HTTP/1.1\r\nX-Slow: "); });
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            connect(s, &QTcpSocket::disconnected, s, [this, s] {
                ++m_nDropped;
                QTimer::singleShot(1000, s, [this, s] { Open(s); });
            });
            Open(s);
        }
        connect(&m_Tick, &QTimer::timeout, this, [this] {
            for (QTcpSocket* s : findChildren<QTcpSocket*>())
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write("a");
        });
        m_Tick.start(1000);
    }
    ~CSlowClients() override {
        // Closed while this is whole: their disconnected signals reach this.
        qDeleteAll(findChildren<QTcpSocket*>());
    }
    int Dropped() const { return m_nDropped; }

private:
    void Open(QTcpSocket* s) {
        s->abort();
        s->bind(QHostAddress(m_strSource), 0);
        s->connectToHost(m_strHost, m_wPort);
    }
    QString m_strSource, m_strHost;
    quint16 m_wPort;
    QTimer m_Tick;
    int m_nDropped = 0;
};

QProcessEnvironment ExporterEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    UseTestClock(&env);
    env.insert("QM3_SEARCH_ADDRESS", "127.0.0.1:9");
    return env;
}

QStringList ExporterArgs(const QString& strFleet) {
    return {"exporter", "--listen", QString("%1:0").arg(ExporterHost()), "--fleet", strFleet};
}

// The exporter (the test build of qm3ctl, on the tests' clock) on ExporterHost(), a free port.
struct Exporter {
    QProcess process;
    quint16 wPort = 0;
    QString strError;
    // nMaxFds: its descriptor limit (soft and hard), 0 for this process's; nClockDivisor: its
    // clock and its workers', 0 for the tests'.
    explicit Exporter(const QString& strFleet, rlim_t nMaxFds = 0, const QStringList& extra = {},
                      int nClockDivisor = 0) {
        QProcessEnvironment env = ExporterEnvironment();
        if (nClockDivisor)
            env.insert("QM3CTL_CLOCK_DIVISOR", QString::number(nClockDivisor));
        process.setProcessEnvironment(env);
        if (nMaxFds)
            process.setChildProcessModifier([nMaxFds] {
                const struct rlimit rl { nMaxFds, nMaxFds };
                ::setrlimit(RLIMIT_NOFILE, &rl);
            });
        process.start(QM3CTL_PATH, ExporterArgs(strFleet) + extra);
        if (!WaitFor([this] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 20000)) {
            strError = "no 'listening' line";
            return;
        }
        const QList<QByteArray> words = process.readLine().trimmed().split(' ');
        if (words.size() == 3 && words[0] == "listening")
            wPort = static_cast<quint16>(words[2].toUInt());
        else
            strError = QString::fromUtf8(process.readAllStandardError());
    }
    ~Exporter() {
        process.kill();
        process.waitForFinished(5000);
    }
    HttpAnswer Get(const QByteArray& target) const { return HttpGet(ExporterHost(), wPort, target); }
    // Its log so far, one event a line.
    QList<QByteArray> LogLines() {
        strLog += process.readAllStandardError();
        QList<QByteArray> lines = strLog.split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // The lines of the log that hold every one of words.
    QList<QByteArray> LogLinesWith(const QList<QByteArray>& words) {
        QList<QByteArray> out;
        for (const QByteArray& line : LogLines())
            if (std::all_of(words.begin(), words.end(), [&line](const QByteArray& w) { return line.contains(w); }))
                out << line;
        return out;
    }
    QByteArray strLog;
};

// A bcrypt hash of password, cost 4 (the cheapest: the tests check many); prefix "$2b$" or "$2y$".
QByteArray Bcrypt(const QByteArray& password, const char* szPrefix = "$2b$") {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(szPrefix, 4, nullptr, 0, salt, sizeof salt))
        return {};
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.constData(), salt, data.get());
    return hash && hash[0] != '*' ? QByteArray(hash) : QByteArray();
}

// openssl in dir; false with its output in *pError.
bool OpenSsl(const QTemporaryDir& dir, const QStringList& args, QString* pError) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *pError = "openssl " + args.join(' ') + ": " + QString::fromUtf8(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

// NAME.crt and NAME.key in dir: an EC key and a certificate for strSubject, for the address
// strIp when given, self-signed or signed by the certificate and key strCa.crt/.key.
bool MakeCertificate(const QTemporaryDir& dir, const QString& strName, const QString& strIp, const QString& strCa,
                     QString* pError) {
    const QStringList key = {"-newkey",       "ec",      "-pkeyopt",       "ec_paramgen_curve:prime256v1",
                             "-nodes",        "-keyout", strName + ".key", "-subj",
                             "/CN=" + strName};
    const QStringList san = strIp.isEmpty() ? QStringList{} : QStringList{"-addext", "subjectAltName=IP:" + strIp};
    if (strCa.isEmpty())
        return OpenSsl(
            dir, QStringList{"req", "-x509", "-days", "2"} + key + san + QStringList{"-out", strName + ".crt"}, pError);
    return OpenSsl(dir, QStringList{"req"} + key + QStringList{"-out", strName + ".csr"}, pError) &&
           OpenSsl(dir,
                   {"x509", "-req", "-in", strName + ".csr", "-CA", strCa + ".crt", "-CAkey", strCa + ".key",
                    "-set_serial", "2", "-days", "2", "-out", strName + ".crt"},
                   pError);
}

struct CurlAnswer {
    int nExit = -1;   // curl's own; 0 when it had an answer
    int nStatus = 0;
    QByteArray head, body;
    QString strErr;
};

// curl on https:// (or http://) ExporterHost():wPort path; args: its other options.
CurlAnswer Curl(const char* szScheme, quint16 wPort, const QByteArray& path, const QStringList& args = {}) {
    QProcess p;
    p.start("curl", QStringList{"-sS", "--noproxy", "*", "--max-time", "20", "-i", "-w", "\n@%{http_code}"} + args +
                        QStringList{QString("%1://%2:%3%4").arg(szScheme, ExporterHost()).arg(wPort).arg(path)});
    CurlAnswer a;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return a;
    a.nExit = p.exitCode();
    a.strErr = QString::fromUtf8(p.readAllStandardError());
    QByteArray out = p.readAllStandardOutput();
    const qsizetype at = out.lastIndexOf("\n@");
    a.nStatus = at < 0 ? 0 : out.mid(at + 2).toInt();
    out.truncate(std::max<qsizetype>(at, 0));
    const qsizetype end = out.indexOf("\r\n\r\n");
    a.head = out.left(end);
    a.body = end < 0 ? QByteArray() : out.mid(end + 4);
    return a;
}

// What a parsed web configuration holds, in one line.
QString WebConfigText(const WebConfig& c) {
    QStringList parts;
    if (c.Tls())
        parts << "cert=" + c.strCertFile << "key=" + c.strKeyFile;
    if (c.bRequireClientCert)
        parts << "ca=" + c.strClientCaFile;
    if (c.bTls13Only)
        parts << "TLS13";
    if (c.bTls12Only)
        parts << "TLS12";
    for (const auto& [name, hash] : c.users)
        parts << "user=" + name;
    return parts.join(' ');
}

QString WriteFile(const QTemporaryDir& dir, const char* szName, const QByteArray& text) {
    QFile f(dir.filePath(szName));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    return f.fileName();
}

// A simulated processor on address:wPort (port 0: a free one), network TCP only, with the
// faults given (on the tests' clock).
std::unique_ptr<CSimulator> StartSim(const QString& address, int nPort, bool bPty = false, const QString& faults = {}) {
    auto sim = std::make_unique<CSimulator>();
    CSimOptions o;
    o.bind = QHostAddress(address);
    o.nTcpPort = nPort;
    o.nWifiPort = -1;
    o.nUdpPort = -1;
    o.bPty = bPty;
    if (!faults.isEmpty() && !o.faults.Add(FaultsOnTestClock(faults).toStdString())) {
        qWarning("bad faults %s", qPrintable(faults));
        return nullptr;
    }
    QString error;
    if (!sim->Start(o, &error)) {
        qWarning("simulator on %s: %s", qPrintable(address), qPrintable(error));
        return nullptr;
    }
    return sim;
}

void Recall(CSimProcessor& p, int n) {
    const auto frame = TestFrame({OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM, static_cast<uint16_t>(n)}, {1, 0});
    p.HandleFrame(frame.data(), static_cast<int>(frame.size()));
}

QByteArray StateText(const CSimProcessor& p) {
    const SimState s = p.State();
    QByteArray b(reinterpret_cast<const char*>(&s.programs), sizeof s.programs);
    b += QByteArray::number(s.nProgramInUse) + QByteArray(reinterpret_cast<const char*>(s.workingName.data()), 12);
    for (const SimLevels& l : s.ch)
        b += QByteArray::number(l.wAfc) + ',' + QByteArray::number(l.wAeq) + ',' + QByteArray::number(l.wAnr) + ';';
    b += QByteArray(reinterpret_cast<const char*>(s.inputLock.data()), 10);
    b += QByteArray(reinterpret_cast<const char*>(s.systemLock.data()), 10);
    b += QByteArray::number(s.byDeviceId) + QByteArray::number(s.nBaudIndex) + QByteArray::number(s.nStartup);
    for (uint16_t w : s.ip)
        b += QByteArray::number(w) + '.';
    return b;
}

}   // namespace

class TestExporter : public QObject {
    Q_OBJECT

private slots:
    void httpRequests_data();
    void httpRequests();
    void scrapeTimeout_data();
    void scrapeTimeout();
    void queryValues_data();
    void queryValues();
    void fleetFile_data();
    void fleetFile();
    void exposition();
    void logLines_data();
    void logLines();
    void webConfig_data();
    void webConfig();
    void basicAuth();

    void probeIsReadOnlyAndRefusesOthers();
    void busyPortIsReportedNotFought();
    void busOfTwelveIsReadInTurn_data();
    void busOfTwelveIsReadInTurn();
    void aQueuedProbeGetsItsOwnDeadline();
    void scrapeTimeoutEndsTheProbe();
    void slowClientsDoNotStarveOthers();
    void aBurstAtTheLimitIsAnswered();
    void reloadKeepsAGoodFleetAndLogs();
    void eachRequestKeepsItsOwnDeadline();
    void outOfDescriptorsIsTheExportersOwnError();
    void tlsAndBasicAuth();
    void tlsClientCertificates();
    void tlsHandshakesKeepTheLimits();
    void badWebConfigIsRefusedAtStart_data();
    void badWebConfigIsRefusedAtStart();
    void prometheusWithShippedConfig();
};

// ---- the parts -------------------------------------------------------------------------------

void TestExporter::httpRequests_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    const int ok = int(EHttpParse::Ok), more = int(EHttpParse::NeedMore), bad = int(EHttpParse::Bad),
              large = int(EHttpParse::TooLarge);
    QTest::newRow("probe") << QByteArray("GET /probe?target=a HTTP/1.1\r\nHost: x\r\n\r\n") << ok
                           << QByteArray("/probe") << QByteArray("target=a");
    QTest::newRow("no headers") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << ok << QByteArray("/metrics")
                                << QByteArray();
    QTest::newRow("scrape timeout") << QByteArray(
                                           "GET /probe HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 4.5\r\n\r\n")
                                    << ok << QByteArray("/probe") << QByteArray();
    QTest::newRow("other method is parsed")
        << QByteArray("POST / HTTP/1.1\r\n\r\n") << ok << QByteArray("/") << QByteArray();
    QTest::newRow("head unfinished") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << more << QByteArray()
                                     << QByteArray();
    QTest::newRow("absolute URI") << QByteArray("GET http://evil/ HTTP/1.1\r\n\r\n") << bad << QByteArray()
                                  << QByteArray();
    QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2\r\n\r\n") << bad << QByteArray() << QByteArray();
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << bad << QByteArray() << QByteArray();
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n") << bad << QByteArray() << QByteArray();
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\r\n\r\n") << bad << QByteArray() << QByteArray();
    QTest::newRow("control byte in target")
        << QByteArray("GET /a\x01 HTTP/1.1\r\n\r\n") << bad << QByteArray() << QByteArray();
    QTest::newRow("headers at the limit")
        << RequestWithHeaders(HTTP_MAX_HEADERS) << ok << QByteArray("/") << QByteArray();
    QTest::newRow("too many headers") << RequestWithHeaders(HTTP_MAX_HEADERS + 1) << large << QByteArray()
                                      << QByteArray();
    QTest::newRow("bytes at the limit") << RequestOfBytes(HTTP_MAX_REQUEST_BYTES) << ok << QByteArray("/metrics")
                                        << QByteArray();
    QTest::newRow("a byte over") << RequestOfBytes(HTTP_MAX_REQUEST_BYTES + 1) << large << QByteArray() << QByteArray();
    // In pieces: a head that ends at the limit is still waited for one byte before it; a head
    // that has not ended at the limit never will.
    QTest::newRow("a byte short of the limit, unfinished")
        << RequestOfBytes(HTTP_MAX_REQUEST_BYTES).chopped(1) << more << QByteArray() << QByteArray();
    QTest::newRow("unfinished at the limit") << RequestOfBytes(HTTP_MAX_REQUEST_BYTES + 1).left(HTTP_MAX_REQUEST_BYTES)
                                             << large << QByteArray() << QByteArray();
    QTest::newRow("authorization") << QByteArray("GET /metrics HTTP/1.1\r\nauthorization:  Basic YTpi \r\n\r\n") << ok
                                   << QByteArray("/metrics") << QByteArray();
    QTest::newRow("two authorizations")
        << QByteArray("GET / HTTP/1.1\r\nAuthorization: Basic YTpi\r\nAuthorization: Basic Yjpj\r\n\r\n") << bad
        << QByteArray() << QByteArray();
    QTest::newRow("endless header") << "GET / HTTP/1.1\r\nX: " + QByteArray(HTTP_MAX_REQUEST_BYTES, 'a') << large
                                    << QByteArray() << QByteArray();
}

void TestExporter::httpRequests() {
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    HttpRequest r;
    QCOMPARE(int(ParseHttpRequest(data, &r)), result);
    if (result == int(EHttpParse::Ok)) {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QCOMPARE(r.path, path);
        QCOMPARE(r.query, query);
        QCOMPARE(r.dScrapeTimeout, QTest::currentDataTag() == QByteArray("scrape timeout") ? 4.5 : 0.0);
        QCOMPARE(r.authorization,
                 QTest::currentDataTag() == QByteArray("authorization") ? QByteArray("Basic YTpi") : QByteArray());
    }
}

// X-Prometheus-Scrape-Timeout-Seconds as the request holds it, and the probe's deadline it makes.
// A value that is not a positive number is no timeout: the probe keeps its own deadline.
void TestExporter::scrapeTimeout_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("seconds");   // HttpRequest::dScrapeTimeout
    QTest::addColumn<int>("deadline");
    QTest::newRow("Prometheus' default") << QByteArray("10") << 10.0 << PROBE_DEADLINE_MS;
    QTest::newRow("less half a second") << QByteArray("4.5") << 4.5 << 4000;
    QTest::newRow("just above the floor") << QByteArray("1.25") << 1.25 << 750;
    QTest::newRow("the floor") << QByteArray("0.7") << 0.7 << 500;
    QTest::newRow("longer than the probe's own") << QByteArray("60") << 60.0 << PROBE_DEADLINE_MS;
    QTest::newRow("huge") << QByteArray("1e12") << 1e12 << PROBE_DEADLINE_MS;
    QTest::newRow("zero") << QByteArray("0") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("negative") << QByteArray("-5") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("negative, under a second") << QByteArray("-0.25") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("not a number") << QByteArray("soon") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("empty") << QByteArray("") << 0.0 << PROBE_DEADLINE_MS;
    // Read as numbers by Qt, but no timeout anyone means.
    QTest::newRow("largest double") << QByteArray("1.7e308") << 1.7e308 << PROBE_DEADLINE_MS;
    QTest::newRow("inf") << QByteArray("inf") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("-inf") << QByteArray("-inf") << 0.0 << PROBE_DEADLINE_MS;
    QTest::newRow("nan") << QByteArray("nan") << 0.0 << PROBE_DEADLINE_MS;
}

void TestExporter::scrapeTimeout() {
    QFETCH(QByteArray, value);
    QFETCH(double, seconds);
    QFETCH(int, deadline);
    HttpRequest r;
    QCOMPARE(ParseHttpRequest(
                 "GET /probe?target=a HTTP/1.1\r\nx-prometheus-scrape-timeout-seconds: " + value + "\r\n\r\n", &r),
             EHttpParse::Ok);
    QVERIFY2(std::isfinite(r.dScrapeTimeout), QByteArray::number(r.dScrapeTimeout).constData());
    QCOMPARE(r.dScrapeTimeout, seconds);
    QCOMPARE(ProbeDeadlineMs(r, PROBE_DEADLINE_MS), deadline);
}

void TestExporter::queryValues_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QByteArray("target=room-1") << true << "room-1";
    QTest::newRow("among others") << QByteArray("module=x&target=hall&b") << true << "hall";
    QTest::newRow("percent") << QByteArray("target=room%2D1%2e5") << true << "room-1.5";
    QTest::newRow("plus") << QByteArray("target=a+b") << true << "a b";
    QTest::newRow("encoded key") << QByteArray("t%61rget=x") << true << "x";
    QTest::newRow("missing") << QByteArray("targets=x") << false << "";
    QTest::newRow("twice") << QByteArray("target=a&target=b") << false << "";
    QTest::newRow("broken escape") << QByteArray("target=a%2") << false << "";
    QTest::newRow("not hex") << QByteArray("target=%zz") << false << "";
    QTest::newRow("not UTF-8") << QByteArray("target=%ff") << false << "";
}

void TestExporter::queryValues() {
    QFETCH(QByteArray, query);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QString got;
    QCOMPARE(QueryValue(query, "target", &got), found);
    if (found)
        QCOMPARE(got, value);
}

void TestExporter::fleetFile_data() {
    QTest::addColumn<QByteArray>("text");     // %1: the test's folder, which holds the file "port" and "link" to it
    QTest::addColumn<bool>("fifo");           // the fleet file is a FIFO instead
    QTest::addColumn<QStringList>("names");   // empty: refused
    QTest::addColumn<QString>("ports");       // one letter a target: the same letter, the same port
    QTest::addColumn<QString>("error");
    // Two targets on one bus share their port: their probes take turns.
    QTest::newRow("good") << QByteArray(
                                 "# rooms\n\nroom-101 net:10.0.4.11  # first floor\nhall wifi:10.10.100.254\n"
                                 "bus-a.3 rs485:/dev/ttyUSB0,3\nbus_a_4 rs485:/dev/ttyUSB0,4\n")
                          << false << QStringList{"room-101", "hall", "bus-a.3", "bus_a_4"} << "abcc"
                          << "";
    QTest::newRow("one bus through a symlink")
        << QByteArray("bus-1 rs485:%1/port\nbus-2 rs485:%1/link,2\nother rs485:%1/other,3\n") << false
        << QStringList{"bus-1", "bus-2", "other"} << "aab"
        << "";
    // The file's own checks are tst_fleet's; here only that a refusal says where.
    QTest::newRow("bad line") << QByteArray("a net:10.0.0.1\na net:10.0.0.2\n") << false << QStringList{} << ""
                              << "fleet: line 2:";
    // Refused before it is opened: open() would wait for a writer.
    QTest::newRow("FIFO") << QByteArray() << true << QStringList{} << ""
                          << "not a regular file";
}

void TestExporter::fleetFile() {
    QFETCH(QByteArray, text);
    QFETCH(bool, fifo);
    QFETCH(QStringList, names);
    QFETCH(QString, ports);
    QFETCH(QString, error);
    QTemporaryDir dir;
    WriteFile(dir, "port", "");
    QVERIFY(QFile::link(dir.filePath("port"), dir.filePath("link")));
    const QString path = dir.filePath("fleet");
    std::optional<CFifoWatchdog> watchdog;
    if (fifo)
        QVERIFY(watchdog.emplace(QFile::encodeName(path).toStdString()).Made());
    else
        WriteFile(dir, "fleet", QString::fromUtf8(text).replace("%1", dir.path()).toUtf8());
    std::vector<ExporterTarget> targets;
    QStringList errors;
    QCOMPARE(ReadExporterFleet(path, &targets, &errors), !names.isEmpty());
    QStringList got;
    for (const auto& t : targets)
        got << t.strName;
    QCOMPARE(got, names);
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < targets.size(); ++j)
            QVERIFY2((ports[qsizetype(i)] == ports[qsizetype(j)]) == (targets[i].strPort == targets[j].strPort),
                     qPrintable(targets[i].strPort + " | " + targets[j].strPort));
    if (!error.isEmpty()) {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(error), qPrintable(errors[0]));
        // The command refuses it alike, before it listens.
        const CtlRun r = RunProcessToEnd(QM3CTL_PATH, ExporterArgs(path), ExporterEnvironment(), 20000);
        QVERIFY2(r.nExit == CTL_FILE_ERROR && r.strErr.contains(error) && !r.strOut.contains("listening"),
                 qPrintable(Why(r)));
    }
    QVERIFY2(!watchdog || !watchdog->Fired(), "blocked on the FIFO");
}

void TestExporter::exposition() {
    const QJsonObject ok = QJsonDocument::fromJson(
                               R"({"ok":true,"program":7,"name":"Say \"hi\"\\","deviceId":3,
        "channels":[{"afc":3,"aeq":0,"anr":15,"afcBypass":false,"aeqBypass":true,"anrBypass":false},
                    {"afc":1,"aeq":2,"anr":0,"afcBypass":false,"aeqBypass":false,"anrBypass":true}],
        "inputLock":{"afc":true,"aeq":false,"anr":false,"password":true},
        "systemLock":{"load":true,"save":false,"password":false},
        "meters":[[70,46,24,0],[120,100,0,3]]})")
                               .object();
    const QByteArray up = ProbeExposition(ok, 1.25, 12.5);
    const QList<QPair<QByteArray, double>> expected = {
        {"qm3_up", 1},
        {"qm3_busy", 0},
        {"qm3_probe_age_seconds", 12.5},
        {"qm3_probe_duration_seconds", 1.25},
        {"qm3_program", 7},
        {R"(qm3_program_info{name="Say \"hi\"\\"})", 1},
        {"qm3_device_id", 3},
        {R"(qm3_device_info{device_id="3"})", 1},
        {"probe_success", 1},
        {"probe_duration_seconds", 1.25},
        {R"(qm3_block_level{channel="1",block="anr"})", 15},
        {R"(qm3_block_level{channel="2",block="aeq"})", 2},
        {R"(qm3_block_bypassed{channel="1",block="aeq"})", 1},
        {R"(qm3_block_bypassed{channel="2",block="anr"})", 1},
        {R"(qm3_input_locked{block="afc"})", 1},
        {R"(qm3_system_locked{item="load"})", 1},
        {R"(qm3_lock_password_set{lock="input"})", 1},
        {R"(qm3_input_level_dbu{channel="1"})", -30},
        {R"(qm3_input_level_dbu{channel="2"})", 20},
        {R"(qm3_afc_suppression_ratio{channel="2"})", 1},
        {R"(qm3_afc_speaker_pickup{channel="1"})", 24},
        {R"(qm3_afc_speaker_suppression{channel="2"})", 3},
    };
    for (const auto& [series, value] : expected) {
        bool found = false;
        QCOMPARE(Sample(up, series, &found), value);
        QVERIFY2(found, series.constData());
    }
    QVERIFY(!up.contains("qm3_probe_failure"));

    // A failed probe is down with its reason; a port held by a user's session is busy and neither
    // up nor down (a rule on qm3_up == 0 must not page for it).
    const struct {
        const char* szReason;
        bool bBusy;
    } failures[] = {{"timeout", false}, {"no_answer", false}, {"not_found", false}, {"busy", true}};
    QList<QByteArray> texts{up};
    for (const auto& f : failures) {
        const QByteArray text = ProbeExposition({{"ok", false}, {"reason", f.szReason}}, 0.1);
        const QByteArray what = f.szReason + QByteArray(":\n") + text;
        bool bUpGiven = false, bSuccessGiven = false, bFailureGiven = false;
        const double dUp = Sample(text, "qm3_up", &bUpGiven);
        const double dSuccess = Sample(text, "probe_success", &bSuccessGiven);
        Sample(text, "qm3_probe_failure{reason=\"" + QByteArray(f.szReason) + "\"}", &bFailureGiven);
        QVERIFY2(Sample(text, "qm3_busy") == (f.bBusy ? 1.0 : 0.0), what.constData());
        QVERIFY2(bUpGiven == !f.bBusy && bSuccessGiven == !f.bBusy && bFailureGiven == !f.bBusy, what.constData());
        if (!f.bBusy)
            QVERIFY2(dUp == 0.0 && dSuccess == 0.0, what.constData());
        QVERIFY2(Sample(text, "probe_duration_seconds") == 0.1, what.constData());
        QVERIFY2(!text.contains("qm3_program"), what.constData());
        texts << text;
    }

    // All pass Prometheus' own checker (format and naming conventions).
    for (const QByteArray& text : texts) {
        QProcess promtool;
        promtool.start("/usr/bin/promtool", {"check", "metrics"});
        QVERIFY2(promtool.waitForStarted(), "promtool is missing (package prometheus)");
        promtool.write(text);
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(30000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAllStandardOutput() + promtool.readAllStandardError());
        QVERIFY2(promtool.readAllStandardOutput().trimmed().isEmpty(), "promtool has remarks");
    }
}

// A log line stays one line and one key=value per field, whatever a worker or a file said.
void TestExporter::logLines_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << "room-1" << QByteArray("k=room-1");
    QTest::newRow("space") << "no answer" << QByteArray(R"(k="no answer")");
    QTest::newRow("empty") << "" << QByteArray(R"(k="")");
    QTest::newRow("quote and backslash") << R"(say "a\b")" << QByteArray(R"(k="say \"a\\b\"")");
    QTest::newRow("line feed") << "a\nlevel=error msg=forged" << QByteArray(R"(k="a\nlevel=error msg=forged")");
    QTest::newRow("equals") << "a=b" << QByteArray(R"(k="a=b")");
    QTest::newRow("control bytes") << QString("a\rb\x1b") << QByteArray(R"(k="a\x0db\x1b")");
    QTest::newRow("UTF-8") << QString::fromUtf8("房间") << QByteArray("k=\xe6\x88\xbf\xe9\x97\xb4");
}

void TestExporter::logLines() {
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    const QDateTime when(QDate(2026, 3, 1), QTime(12, 30, 5, 250), Qt::UTC);
    const QByteArray line = LogLine(ELogLevel::Warn, "probe failed", {{"k", value}}, when);
    QCOMPARE(line, R"(ts=2026-03-01T12:30:05.250Z level=warn msg="probe failed" )" + written);
}

// The web configuration's subset of YAML: what Prometheus' exporters' files hold is read, paths
// from the file's folder; what would not be honoured, or is not sound YAML, is refused by its line.
void TestExporter::webConfig_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");   // WebConfigText, or "error: " and a part of the error
    const QByteArray hash = "$2y$10$mDwo.lAisC94iLAyP81MCesa29IzH37oigHC/42V2pdJlUprsJPze";
    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    const QString tlsText = "cert=/etc/qm3/server.crt key=/etc/qm3/server.key";
    QTest::newRow("sample") << "# TLS and users\n" + tls + "basic_auth_users:\n  alice: " + hash + "\n  bob: " + hash +
                                   "   # the second\n"
                            << tlsText + " user=alice user=bob";
    QTest::newRow("quoted, commented, paths")
        << QByteArray(
               "tls_server_config:\n    cert_file: \042tls/a b.crt\042  # c\n    key_file: \047/srv/it\047\047s.key\047\n")
        << QString("cert=/etc/qm3/tls/a b.crt key=/srv/it\047s.key");
    QTest::newRow("parent folder") << QByteArray(
                                          "tls_server_config:\n  cert_file: ../a.crt\n  key_file: ./b/../a.key\n")
                                   << QString("cert=/etc/a.crt key=/etc/qm3/a.key");
    QTest::newRow("BOM, CRLF, document start")
        << QByteArray("\xEF\xBB\xBF---\r\ntls_server_config:\r\n  cert_file: server.crt\r\n  key_file: server.key\r\n")
        << tlsText;
    QTest::newRow("empty file") << QByteArray("# nothing yet\n") << QString("");
    QTest::newRow("empty sections")
        << QByteArray("tls_server_config: {}\nbasic_auth_users:\nhttp_server_config:\n  http2: false\n") << QString("");
    QTest::newRow("client certificates")
        << tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: /etc/ca.crt\n"
        << tlsText + " ca=/etc/ca.crt";
    QTest::newRow("TLS 1.3 only") << tls + "  min_version: TLS13\n" << tlsText + " TLS13";
    QTest::newRow("TLS 1.2 only") << tls + "  max_version: TLS12\n" << tlsText + " TLS12";
    QTest::newRow("quoted user name") << "basic_auth_users:\n  \042team a\042: \042" + hash + "\042\n"
                                      << QString("user=team a");

    QTest::newRow("unknown key") << QByteArray("tls_config:\n  cert_file: a\n")
                                 << QString("error: line 1: unknown key tls_config");
    QTest::newRow("inline certificate") << QByteArray("tls_server_config:\n  cert: |\n    ---BEGIN\n")
                                        << QString("error: line 2: flow collections, anchors, tags and block scalars");
    QTest::newRow("inline key, quoted") << QByteArray("tls_server_config:\n  key: \042---BEGIN\042\n")
                                        << QString("error: line 2: tls_server_config.key is not supported");
    QTest::newRow("cipher list") << tls + "  cipher_suites:\n    - TLS_AES_128_GCM_SHA256\n"
                                 << QString("error: line 4: tls_server_config.cipher_suites is not supported");
    QTest::newRow("headers") << QByteArray("http_server_config:\n  headers:\n    X-Frame-Options: deny\n")
                             << QString("error: line 2: http_server_config.headers is not supported");
    QTest::newRow("rate limit") << QByteArray("rate_limit:\n  burst: 20\n")
                                << QString("error: line 1: rate_limit is not supported");
    QTest::newRow("tab") << QByteArray("tls_server_config:\n\tcert_file: a\n") << QString("error: line 2: a tab");
    QTest::newRow("user twice") << "basic_auth_users:\n  alice: " + hash + "\n  alice: " + hash + "\n"
                                << QString("error: line 3: alice given twice");
    QTest::newRow("section twice") << tls + "tls_server_config:\n"
                                   << QString("error: line 4: tls_server_config given twice");
    QTest::newRow("md5crypt") << QByteArray("basic_auth_users:\n  alice: $1$abcdefgh$abcdefghijklmnopqrstuv\n")
                              << QString("error: line 2: basic_auth_users: alice: not a bcrypt hash");
    QTest::newRow("plain password") << QByteArray("basic_auth_users:\n  alice: secret\n")
                                    << QString("error: line 2: basic_auth_users: alice: not a bcrypt hash");
    QTest::newRow("bcrypt cost 3") << "basic_auth_users:\n  alice: $2y$03$" + hash.mid(7) + "\n"
                                   << QString("error: line 2: basic_auth_users: alice: not a bcrypt hash");
    QTest::newRow("bcrypt cut") << "basic_auth_users:\n  alice: " + hash.chopped(1) + "\n"
                                << QString("error: line 2: basic_auth_users: alice: not a bcrypt hash");
    QTest::newRow("user without hash") << QByteArray("basic_auth_users:\n  alice:\n")
                                       << QString("error: line 2: basic_auth_users: alice: not a bcrypt hash");
    QTest::newRow("colon in a user name") << "basic_auth_users:\n  \042a:b\042: " + hash + "\n"
                                          << QString("error: line 2: basic_auth_users: a user name");
    QTest::newRow("certificate without key")
        << QByteArray("tls_server_config:\n  cert_file: a.crt\n")
        << QString("error: tls_server_config: cert_file and key_file are both needed");
    QTest::newRow("client options alone") << QByteArray("tls_server_config:\n  client_auth_type: NoClientCert\n")
                                          << QString("error: cert_file and key_file are both needed");
    QTest::newRow("client CA without the policy") << tls + "  client_ca_file: ca.crt\n"
                                                  << QString("error: client_ca_file without client_auth_type");
    QTest::newRow("policy without client CA") << tls + "  client_auth_type: RequireAndVerifyClientCert\n"
                                              << QString("error: RequireAndVerifyClientCert needs client_ca_file");
    QTest::newRow("unchecked client certificates")
        << tls + "  client_auth_type: RequireAnyClientCert\n  client_ca_file: c\n"
        << QString("error: client_auth_type RequireAnyClientCert is not supported");
    QTest::newRow("TLS 1.0") << tls + "  min_version: TLS10\n"
                             << QString("error: min_version TLS10: TLS 1.2 is the oldest");
    QTest::newRow("versions crossed") << tls + "  min_version: TLS13\n  max_version: TLS12\n"
                                      << QString("error: min_version is above max_version");
    QTest::newRow("nested lines") << QByteArray("tls_server_config:\n  cert_file:\n    path: x\n")
                                  << QString("error: line 3: nested lines under cert_file");
    QTest::newRow("indentation changes") << QByteArray("tls_server_config:\n    cert_file: a\n  key_file: b\n")
                                         << QString("error: line 3: the indentation differs");
    QTest::newRow("quote not closed") << QByteArray("tls_server_config:\n  cert_file: \042a.crt\n")
                                      << QString("error: line 2: a quoted value not closed");
    QTest::newRow("value on a section") << QByteArray("basic_auth_users: alice\n")
                                        << QString("error: line 1: expected the lines of basic_auth_users below it");
    QTest::newRow("indented first line") << QByteArray("  cert_file: a\n")
                                         << QString("error: line 1: an indented line outside");
    QTest::newRow("colon in a plain value") << QByteArray("tls_server_config:\n  cert_file: a: b\n")
                                            << QString("error: line 2: \042: \042 inside a plain value");
    QTest::newRow("no colon") << QByteArray("tls_server_config\n") << QString("error: line 1: expected KEY: VALUE");
    QTest::newRow("second document") << tls + "---\nbasic_auth_users:\n" << QString("error: line 4: a second document");
    QTest::newRow("http2 not a boolean") << QByteArray("http_server_config:\n  http2: maybe\n")
                                         << QString("error: line 2: http_server_config.http2: expected true or false");
}

void TestExporter::webConfig() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    WebConfig c;
    c.strCertFile = "/left/as/it/was";
    QStringList errors;
    const bool bOk = ParseWebConfig(text, "/etc/qm3", &c, &errors);
    if (expected.startsWith("error: ")) {
        QVERIFY2(!bOk, qPrintable(WebConfigText(c)));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(expected.mid(7)), qPrintable(errors[0]));
        QVERIFY2(!errors[0].contains("$1$") && !errors[0].contains("secret"), qPrintable(errors[0]));
        QCOMPARE(c.strCertFile, QString("/left/as/it/was"));
    } else {
        QVERIFY2(bOk, qPrintable(errors.join('\n')));
        QCOMPARE(WebConfigText(c), expected);
    }
}

// Basic authentication against hashes made here: only the right name with its own password
// passes, however the header is bent.
void TestExporter::basicAuth() {
    const QByteArray alice = Bcrypt("s3cret horse"), bob = Bcrypt("b0b-pass", "$2y$");
    QVERIFY(!alice.isEmpty() && !bob.isEmpty());
    QVERIFY(IsBcryptHash(alice) && IsBcryptHash(bob));
    CBasicAuth auth;
    QVERIFY(auth.Check({}));   // no users: nothing asked
    auth.SetUsers({{"alice", alice}, {"bob", bob}, {QString::fromUtf8("房间"), alice}});
    auto basic = [](const QByteArray& pair) { return "Basic " + pair.toBase64(); };
    const struct {
        const char* szWhat;
        QByteArray header;
        bool bPasses;
    } cases[] = {
        {"alice", basic("alice:s3cret horse"), true},
        {"bob, $2y$", basic("bob:b0b-pass"), true},
        {"a UTF-8 name", basic("房间:s3cret horse"), true},
        {"scheme in any case", "bAsIc " + QByteArray("alice:s3cret horse").toBase64(), true},
        {"again, remembered", basic("alice:s3cret horse"), true},
        {"wrong password", basic("alice:s3cret horsE"), false},
        {"the password of another", basic("bob:s3cret horse"), false},
        {"password cut short", basic("alice:s3cret hors"), false},
        {"password and more after a zero", basic(QByteArray("alice:s3cret horse\0more", 23)), false},
        {"unknown name", basic("carol:s3cret horse"), false},
        {"name in another case", basic("Alice:s3cret horse"), false},
        {"no header", {}, false},
        {"other scheme", "Bearer " + QByteArray("alice:s3cret horse").toBase64(), false},
        {"not base64", "Basic !!!!", false},
        {"no colon", basic("alices3cret horse"), false},
        {"empty", basic(":"), false},
        {"hash as password", basic("alice:" + alice), false},
    };
    for (const auto& c : cases)
        QVERIFY2(auth.Check(c.header) == c.bPasses, c.szWhat);
    // New users: a password that passed before is checked against the new hash.
    auth.SetUsers({{"alice", Bcrypt("new one")}});
    QVERIFY(!auth.Check(basic("alice:s3cret horse")));
    QVERIFY(auth.Check(basic("alice:new one")));
}

// ---- the exporter against simulated processors ------------------------------------------------

void TestExporter::probeIsReadOnlyAndRefusesOthers() {
    // room-1 is reached through the relay on its usual port; gone has nothing on its address.
    const QString room = OwnLoopback(2);
    auto sim = StartSim(room, 0);
    QVERIFY(sim);
    Recall(*sim->Processor(), 9);
    CFrameRelay relay;
    QVERIFY(relay.Listen(room, NET_TCP_PORT, sim->Tcp()->Port()));
    QTemporaryDir dir;
    Exporter exporter(
        WriteFile(dir, "fleet", QString("room-1 net:%1\ngone net:%2\n").arg(room, OwnLoopback(3)).toUtf8()));
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    const QByteArray before = StateText(*sim->Processor());

    const HttpAnswer a = exporter.Get("/probe?target=room%2D1");
    QCOMPARE(a.nStatus, 200);
    QVERIFY(a.head.contains("text/plain; version=0.0.4"));
    QCOMPARE(Sample(a.body, "qm3_up"), 1.0);
    QCOMPARE(Sample(a.body, "qm3_program"), 9.0);
    const SimLevels ch2 = sim->Processor()->Channel(1);
    QCOMPARE(Sample(a.body, R"(qm3_block_level{channel="2",block="anr"})"), double(ch2.wAnr));
    const auto meters = sim->Processor()->Meters();
    QCOMPARE(Sample(a.body, R"(qm3_input_level_dbu{channel="2"})"), double(meters[4]) - 100);
    QVERIFY(Sample(a.body, "qm3_probe_duration_seconds") < 2.0);

    // Read only: the processor holds what it held, and nothing but reads went out.
    QCOMPARE(StateText(*sim->Processor()), before);
    const std::vector<uint8_t> ops = relay.Ops();
    QVERIFY(ops.size() >= 8);
    QVERIFY(std::all_of(ops.begin(), ops.end(), [](uint8_t op) { return op == OP_READ; }));
    QCOMPARE(relay.Connections(), 1);

    // Two probes of one target at once: one link, the same answer for both.
    QByteArray bodies[2];
    {
        QTcpSocket s[2];
        for (QTcpSocket& c : s) {
            c.connectToHost(ExporterHost(), exporter.wPort);
            QVERIFY(c.waitForConnected(5000));
            c.write("GET /probe?target=room-1 HTTP/1.1\r\nHost: x\r\n\r\n");
            c.flush();
        }
        QVERIFY(WaitFor(
            [&] {
                return s[0].state() == QAbstractSocket::UnconnectedState &&
                       s[1].state() == QAbstractSocket::UnconnectedState;
            },
            30000));
        for (int i = 0; i < 2; ++i)
            bodies[i] = s[i].readAll();
    }
    QVERIFY(bodies[0].startsWith("HTTP/1.1 200"));
    QCOMPARE(bodies[1], bodies[0]);
    QCOMPARE(relay.Connections(), 2);

    // Failures, refusals, and requests at the limits. None of them makes a connection.
    const HttpAnswer down = exporter.Get("/probe?target=gone");
    QCOMPARE(down.nStatus, 200);
    QCOMPARE(Sample(down.body, "qm3_up"), 0.0);
    QCOMPARE(Sample(down.body, R"(qm3_probe_failure{reason="refused"})"), 1.0);
    const struct {
        QByteArray request;
        int nStatus;
    } refusals[] = {
        {"GET /probe?target=" + room.toUtf8() + " HTTP/1.1\r\n\r\n", 404},
        {"GET /probe?target=net:" + room.toUtf8() + " HTTP/1.1\r\n\r\n", 404},
        {"GET /probe?target=room-1&target=gone HTTP/1.1\r\n\r\n", 400},
        {"GET /probe HTTP/1.1\r\n\r\n", 400},
        {"GET /probe/room-1 HTTP/1.1\r\n\r\n", 404},
        {"POST /probe?target=room-1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"GET /probe?target=room-1 HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"GET /probe?target=room-1 HTTP/1.1\r\nX: " + QByteArray(HTTP_MAX_REQUEST_BYTES, 'a'), 431},
        {RequestOfBytes(HTTP_MAX_REQUEST_BYTES), 200},
        {RequestOfBytes(HTTP_MAX_REQUEST_BYTES + 1), 431},
        {RequestWithHeaders(HTTP_MAX_HEADERS), 200},
        {RequestWithHeaders(HTTP_MAX_HEADERS + 1), 431},
    };
    for (const auto& r : refusals) {
        const HttpAnswer answer = HttpRaw(ExporterHost(), exporter.wPort, r.request);
        QVERIFY2(answer.nStatus == r.nStatus, r.request.left(60) + " -> " + answer.head);
    }
    QCOMPARE(relay.Connections(), 2);

    // A client that never finishes its request is dropped.
    QElapsedTimer slow;
    slow.start();
    const HttpAnswer timedOut = HttpRaw(ExporterHost(), exporter.wPort, "GET /metrics HTTP/1.1\r\n");
    QCOMPARE(timedOut.nStatus, 408);
    QVERIFY(slow.elapsed() < HTTP_HEAD_TIMEOUT_MS + 3000);

    // The exporter's own figures count what happened.
    const HttpAnswer own = exporter.Get("/metrics");
    QCOMPARE(own.nStatus, 200);
    QCOMPARE(Sample(own.body, R"(qm3_exporter_probes_total{result="success"})"), 2.0);
    QCOMPARE(Sample(own.body, R"(qm3_exporter_probes_total{result="failure"})"), 1.0);
    QVERIFY(Sample(own.body, "process_resident_memory_bytes") > 0);
    QCOMPARE(Sample(own.body, R"(qm3_exporter_build_info{version="1.0",qt_version=")" + QByteArray(qVersion()) + "\"}"),
             1.0);
    // The process figures as the client libraries give them: its own start, its own limit.
    const double start = Sample(own.body, "process_start_time_seconds");
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    QVERIFY2(start <= now + 1 && start > now - 60, QByteArray::number(start - now, 'f', 3).constData());
    struct rlimit rl {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &rl), 0);
    QCOMPARE(Sample(own.body, "process_max_fds"), double(rl.rlim_max < 65536 ? rl.rlim_max : 65536));
    const double fds = Sample(own.body, "process_open_fds");
    QVERIFY(fds > 3 && fds < 100);
    QVERIFY(Sample(own.body, "process_virtual_memory_bytes") > Sample(own.body, "process_resident_memory_bytes"));
    // Every probe in one bucket below the deadline, and the figures pass Prometheus' checker.
    QCOMPARE(Sample(own.body, R"(qm3_exporter_probe_duration_seconds_bucket{le="8"})"), 3.0);
    QCOMPARE(Sample(own.body, R"(qm3_exporter_probe_duration_seconds_bucket{le="+Inf"})"), 3.0);
    QProcess promtool;
    promtool.start("/usr/bin/promtool", {"check", "metrics"});
    QVERIFY2(promtool.waitForStarted(), "promtool is missing (package prometheus)");
    promtool.write(own.body);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    QVERIFY2(promtool.exitCode() == 0 && promtool.readAllStandardOutput().trimmed().isEmpty(),
             promtool.readAllStandardOutput() + promtool.readAllStandardError());
}

void TestExporter::busyPortIsReportedNotFought() {
    // A user's session holds the RS485 port: the probe says busy and leaves it alone.
    auto sim = StartSim(OwnLoopback(4), 0, true);
    QVERIFY(sim);
    const QString bus = sim->Pty()->SlavePath();
    QTemporaryDir dir;
    Exporter exporter(WriteFile(dir, "fleet", "bus-1 rs485:" + bus.toUtf8() + ",1\n"));
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    QCOMPARE(Sample(exporter.Get("/probe?target=bus-1").body, "qm3_up"), 1.0);

    // The exporter reads the bus by itself: the user gets the port between two reads.
    QSerialPort user(bus);
    QVERIFY(WaitFor([&user] { return user.open(QIODevice::ReadWrite); }, 10000));
    const int frames = sim->Processor()->FramesHandled();
    // Its kept result is served until the port is next tried.
    QVERIFY(WaitFor([&] { return Sample(exporter.Get("/probe?target=bus-1").body, "qm3_busy") == 1.0; },
                    BUS_REREAD_MS + 5000));
    const HttpAnswer a = exporter.Get("/probe?target=bus-1");
    bool bUpGiven = true;
    Sample(a.body, "qm3_up", &bUpGiven);
    QVERIFY2(!bUpGiven && !a.body.contains("qm3_probe_failure"), a.body.constData());
    QCOMPARE(sim->Processor()->FramesHandled(), frames);
    QVERIFY(user.isOpen());
}

// Twelve processors on one RS485 port, scraped at Prometheus' pace (every 15 s, a 10 s timeout, the
// targets spread over the interval) on a clock twice as fast: after the first round every healthy
// one is up in every scrape; one that stops reads down (timeout) from two intervals later on;
// while a user's session holds the port all of them read busy and none up or down, and the
// processors hear nothing; once it is free they read as before. On a bus that loses one reply in
// seven (a probe then takes twice as long) every one stays up.
void TestExporter::busOfTwelveIsReadInTurn_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("bStopAndHold");
    QTest::newRow("sound") << QString() << true;
    QTest::newRow("lossy") << QString("pty:drop=7") << false;
}

void TestExporter::busOfTwelveIsReadInTurn() {
    QFETCH(QString, faults);
    QFETCH(bool, bStopAndHold);
    constexpr int kDevices = 12, kDivisor = 2, kIntervalMs = 15000 / kDivisor, kStopped = 5;
    CSimulator sim;
    CSimOptions o;
    o.bind = QHostAddress(OwnLoopback(28));
    o.nTcpPort = o.nWifiPort = o.nUdpPort = -1;
    o.bPty = true;
    QVERIFY(faults.isEmpty() || o.faults.Add(FaultsOnTestClock(faults).toStdString()));
    o.deviceIds.clear();
    for (int id = 1; id <= kDevices; ++id)
        o.deviceIds.push_back(static_cast<uint8_t>(id));
    QString error;
    QVERIFY2(sim.Start(o, &error), qPrintable(error));
    const QString bus = sim.Pty()->SlavePath();
    QByteArray fleet;
    for (int id = 1; id <= kDevices; ++id)
        fleet += "bus-" + QByteArray::number(id) + " rs485:" + bus.toUtf8() + ',' + QByteArray::number(id) + '\n';
    QTemporaryDir dir;
    Exporter exporter(WriteFile(dir, "fleet", fleet), 0, {}, kDivisor);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));

    struct Seen {
        bool bUpGiven = false;
        double dUp = 0, dBusy = 0, dAge = 0;
        qint64 nAtMs = 0;   // since the clock given to round
        QByteArray body;
    };
    // One round: every target once, spread over the interval, each request sent at its time
    // whether the ones before it were answered or not, as Prometheus does.
    auto round = [&](const QElapsedTimer& clock) {
        std::vector<Seen> seen(kDevices);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> data(kDevices);
        const qint64 start = clock.elapsed();
        for (int i = 0; i < kDevices; ++i) {
            WaitFor([&] { return clock.elapsed() >= start + i * kIntervalMs / kDevices; }, kIntervalMs);
            seen[size_t(i)].nAtMs = clock.elapsed();
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket* p = sockets.back().get();
            QObject::connect(p, &QTcpSocket::readyRead, p, [p, &data, i] { data[size_t(i)] += p->readAll(); });
            p->connectToHost(ExporterHost(), exporter.wPort);
            p->write("GET /probe?target=bus-" + QByteArray::number(i + 1) +
                     " HTTP/1.0\r\nX-Prometheus-Scrape-Timeout-Seconds: " + QByteArray::number(10.0 / kDivisor) +
                     "\r\n\r\n");
        }
        WaitFor([&] { return clock.elapsed() >= start + kIntervalMs; }, kIntervalMs);
        // The last request's own timeout, and some.
        WaitFor(
            [&] {
                return std::all_of(sockets.begin(), sockets.end(),
                                   [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
            },
            10000 / kDivisor + 2000);
        for (int i = 0; i < kDevices; ++i) {
            Seen& s = seen[size_t(i)];
            const QByteArray& d = data[size_t(i)];
            const QByteArray body = d.mid(d.indexOf("\r\n\r\n") + 4);
            s.dUp = Sample(body, "qm3_up", &s.bUpGiven);
            s.dBusy = Sample(body, "qm3_busy");
            s.dAge = Sample(body, "qm3_probe_age_seconds");
            s.body = "bus-" + QByteArray::number(i + 1) + ": " + d;
        }
        return seen;
    };
    auto up = [](const Seen& s) { return s.bUpGiven && s.dUp == 1.0 && s.dBusy == 0.0; };
    QElapsedTimer clock;
    clock.start();
    // Until each has been read once: the first round of a bus takes longer than an interval.
    auto probesEnded = [&exporter] {
        const QByteArray own = exporter.Get("/metrics").body;
        return Sample(own, R"(qm3_exporter_probes_total{result="success"})") +
               Sample(own, R"(qm3_exporter_probes_total{result="failure"})");
    };
    QVERIFY(WaitFor([&] { return probesEnded() >= kDevices; }, 60000));
    double dWorstAge = 0;
    for (int r = 0; r < 2; ++r)
        for (const Seen& s : round(clock)) {
            QVERIFY2(up(s), s.body.constData());
            dWorstAge = std::max(dWorstAge, s.dAge);
        }
    qInfo("12 on one bus, every %d ms: oldest result served %.1f s", kIntervalMs, dWorstAge);
    if (!bStopAndHold)
        return;

    sim.Processor(kStopped - 1)->SetDeviceId(200);
    QElapsedTimer sinceStop;
    sinceStop.start();
    int nUpAfterStop = 0;
    for (int r = 0; r < 3; ++r) {
        const std::vector<Seen> seen = round(sinceStop);
        for (int i = 0; i < kDevices; ++i) {
            const Seen& s = seen[size_t(i)];
            if (i + 1 != kStopped) {
                QVERIFY2(up(s), s.body.constData());
            } else if (up(s)) {
                ++nUpAfterStop;
                QVERIFY2(s.nAtMs < 2 * kIntervalMs, s.body.constData());
            } else {
                QVERIFY2(s.bUpGiven && s.dUp == 0.0 && s.dBusy == 0.0 &&
                             s.body.contains(R"(qm3_probe_failure{reason="timeout"} 1)"),
                         s.body.constData());
            }
        }
    }
    qInfo("the stopped one read up in %d scrape(s) after it stopped", nUpAfterStop);

    QSerialPort user(bus);
    QVERIFY(WaitFor([&user] { return user.open(QIODevice::ReadWrite); }, 10000));
    auto framesHeard = [&sim] {
        int n = 0;
        for (int i = 0; i < kDevices; ++i)
            n += sim.Processor(size_t(i))->FramesHandled();
        return n;
    };
    const int frames = framesHeard();
    round(clock);   // kept results until the port is tried
    for (const Seen& s : round(clock))
        QVERIFY2(!s.bUpGiven && s.dBusy == 1.0, s.body.constData());
    QCOMPARE(framesHeard(), frames);
    user.close();
    round(clock);
    round(clock);
    for (const Seen& s : round(clock))
        QVERIFY2(s.body.startsWith("bus-" + QByteArray::number(kStopped) + ":") ? s.bUpGiven && s.dUp == 0.0 : up(s),
                 s.body.constData());
}

// Probes that wait for their port (names of one processor, which takes one connection) each get
// their own deadline from their start: the last of them, started after the others took longer
// than a deadline, is up, not timed out by a deadline that counted its wait.
void TestExporter::aQueuedProbeGetsItsOwnDeadline() {
    constexpr int kNames = 8;
    auto sim = StartSim(OwnLoopback(29), NET_TCP_PORT, false, "tcp:delay=400");
    QVERIFY(sim);
    QByteArray fleet;
    for (int i = 0; i < kNames; ++i)
        fleet += "name-" + QByteArray::number(i) + " net:" + OwnLoopback(29).toUtf8() + '\n';
    QTemporaryDir dir;
    Exporter exporter(WriteFile(dir, "fleet", fleet));
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> answers(kNames);
    std::vector<qint64> answeredMs(kNames, -1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kNames; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* p = sockets.back().get();
        QObject::connect(p, &QTcpSocket::readyRead, p, [p, &answers, i] { answers[size_t(i)] += p->readAll(); });
        QObject::connect(p, &QTcpSocket::disconnected, p,
                         [&answeredMs, &clock, i] { answeredMs[size_t(i)] = clock.elapsed(); });
        p->connectToHost(ExporterHost(), exporter.wPort);
        // Prometheus' header with a timeout longer than the probe's own, or none.
        p->write("GET /probe?target=name-" + QByteArray::number(i) + " HTTP/1.0\r\n" +
                 (i % 2 ? QByteArray() : QByteArray("X-Prometheus-Scrape-Timeout-Seconds: 40\r\n")) + "\r\n");
    }
    QVERIFY(WaitFor([&] { return std::all_of(answeredMs.begin(), answeredMs.end(), [](qint64 n) { return n >= 0; }); },
                    kNames * PROBE_DEADLINE_MS));
    for (int i = 0; i < kNames; ++i)
        QVERIFY2(answers[size_t(i)].contains("\nqm3_up 1\n"), answers[size_t(i)].constData());
    // Else the test shows nothing.
    const qint64 lastMs = *std::max_element(answeredMs.begin(), answeredMs.end());
    qInfo("the last of %d probes of one processor answered after %lld ms", kNames, lastMs);
    QVERIFY(lastMs > PROBE_DEADLINE_MS);
}

// A scrape timeout ends the probe before Prometheus would give up; one that is zero, negative or
// not a number is no timeout and leaves the probe its own deadline (a shortened probe of a slow
// processor would read as down).
void TestExporter::scrapeTimeoutEndsTheProbe() {
    // Each reply 400 ms late on the processor's clock (100 on the tests'): a probe takes more than
    // a second, far less than its own deadline.
    auto sim = StartSim(OwnLoopback(25), NET_TCP_PORT, false, "tcp:delay=400");
    QVERIFY(sim);
    QTemporaryDir dir;
    Exporter exporter(WriteFile(dir, "fleet", "slow net:" + OwnLoopback(25).toUtf8() + "\n"));
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    const struct {
        const char* szValue;   // nullptr: no header
        bool bUp;
    } cases[] = {
        {nullptr, true}, {"0", true},  {"-5", true}, {"-0.5", true},
        {"soon", true},  {"30", true}, {"1", false},   // 500 ms: ended as "timeout"; last, as its link is cut
    };
    for (const auto& c : cases) {
        const QByteArray header =
            c.szValue ? "X-Prometheus-Scrape-Timeout-Seconds: " + QByteArray(c.szValue) + "\r\n" : QByteArray();
        const HttpAnswer a =
            HttpRaw(ExporterHost(), exporter.wPort, "GET /probe?target=slow HTTP/1.1\r\nHost: x\r\n" + header + "\r\n");
        const QByteArray what = QByteArray(c.szValue ? c.szValue : "no header") + ": " + a.body;
        QVERIFY2(a.nStatus == 200, what.constData());
        QVERIFY2(Sample(a.body, "qm3_up") == (c.bUp ? 1.0 : 0.0), what.constData());
        const double seconds = Sample(a.body, "qm3_probe_duration_seconds");
        // Slower than the shortest deadline, or a shortened probe would not show; ended by its
        // deadline (a coarse timer may fire a little early), not by the probe's own 8 s.
        if (c.bUp) {
            QVERIFY2(seconds > 0.5, what.constData());
        } else {
            QVERIFY2(Sample(a.body, R"(qm3_probe_failure{reason="timeout"})") == 1.0, what.constData());
            QVERIFY2(seconds > 0.4 && seconds < 4.0, what.constData());
        }
    }
}

// 600 connections of one address that trickle their heads never delay another client's /metrics
// beyond a second, from their own address (the same as a scraper's on loopback) or another; and
// a client of another address that is itself halfway through its head is not dropped for them.
void TestExporter::slowClientsDoNotStarveOthers() {
    QTemporaryDir dir;
    // 1024 descriptors: at most 512 connections, 256 from one address, fewer than the slow ones.
    Exporter exporter(WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n"), 1024);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    const QString slowAddress = OwnLoopback(26), otherAddress = OwnLoopback(27);

    QTcpSocket halfway;
    QVERIFY(halfway.bind(QHostAddress(otherAddress), 0));
    halfway.connectToHost(ExporterHost(), exporter.wPort);
    QVERIFY(halfway.waitForConnected(5000));
    halfway.write("GET /metrics HTTP/1.1\r\n");
    halfway.flush();
    QElapsedTimer sinceHalfway;
    sinceHalfway.start();
    CSlowClients slow(slowAddress, ExporterHost(), exporter.wPort, 600);
    QTest::qWait(1000);
    // Well within the head's deadline.
    QVERIFY(sinceHalfway.elapsed() < HTTP_HEAD_TIMEOUT_MS - 500);
    halfway.write("Host: x\r\n\r\n");
    QVERIFY(WaitFor([&] { return halfway.state() == QAbstractSocket::UnconnectedState; }, 10000));
    const QByteArray halfwayAnswer = halfway.readAll();
    QVERIFY2(halfwayAnswer.startsWith("HTTP/1.1 200"), halfwayAnswer.left(200).constData());

    // Several head deadlines long: the slow ones are cut and come back meanwhile.
    QElapsedTimer window;
    window.start();
    qint64 nWorstMs = 0;
    QStringList late;
    for (int i = 0; window.elapsed() < 3 * HTTP_HEAD_TIMEOUT_MS + 1000; ++i) {
        const QString& source = i % 2 ? otherAddress : slowAddress;
        QElapsedTimer t;
        t.start();
        const HttpAnswer a = HttpRaw(ExporterHost(), exporter.wPort, "GET /metrics HTTP/1.0\r\n\r\n", 5000, source);
        nWorstMs = std::max(nWorstMs, t.elapsed());
        if (a.nStatus != 200 || t.elapsed() > 1000)
            late << QString("from %1: %2 after %3 ms").arg(source).arg(a.nStatus).arg(t.elapsed());
        QTest::qWait(100);
    }
    QVERIFY2(late.isEmpty(), qPrintable(late.join('\n')));
    qInfo("worst /metrics beside 600 slow connections: %lld ms", nWorstMs);
    QVERIFY(slow.Dropped() > 0);
    const HttpAnswer own = exporter.Get("/metrics");
    QVERIFY(Sample(own.body, "qm3_exporter_http_connections_dropped_total") > 0);
    // The slow address's, and this request's own.
    QVERIFY2(Sample(own.body, R"(qm3_exporter_http_connections{state="reading"})") <= EXPORTER_MAX_PEER_CONNECTIONS + 1,
             own.body.constData());
}

// SIGHUP reads the fleet file again and a refused one leaves the targets as they were; each probe
// failure and each of these events is one line on stderr, at its level; SIGTERM ends it cleanly.
void TestExporter::reloadKeepsAGoodFleetAndLogs() {
    QTemporaryDir dir;
    const QByteArray gone = "gone net:" + OwnLoopback(3).toUtf8() + "\n";
    const QString fleet = WriteFile(dir, "fleet", gone);
    Exporter exporter(fleet);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    QCOMPARE(exporter.LogLinesWith({"level=info", "msg=listening", "targets=1"}).size(), 1);
    auto targets = [&exporter] {
        return QJsonDocument::fromJson(exporter.Get("/targets").body).array()[0].toObject()["targets"].toArray();
    };
    QCOMPARE(targets(), (QJsonArray{"gone"}));

    QCOMPARE(Sample(exporter.Get("/probe?target=gone").body, "qm3_up"), 0.0);
    QVERIFY(WaitFor([&] { return !exporter.LogLinesWith({"probe failed"}).isEmpty(); }, 5000));
    const QList<QByteArray> failed = exporter.LogLinesWith({"probe failed"});
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed[0].contains("level=warn") && failed[0].contains("target=gone") &&
                 failed[0].contains("reason=refused") && failed[0].contains("error="),
             failed[0].constData());

    // A good file with one more target.
    WriteFile(dir, "fleet", gone + "hall net:" + OwnLoopback(2).toUtf8() + "\n");
    ::kill(static_cast<pid_t>(exporter.process.processId()), SIGHUP);
    QVERIFY(WaitFor([&] { return !exporter.LogLinesWith({"fleet file read"}).isEmpty(); }, 5000));
    QCOMPARE(targets(), (QJsonArray{"gone", "hall"}));
    QCOMPARE(exporter.Get("/probe?target=hall").nStatus, 200);
    // A bad one: refused, logged with its line, the targets kept.
    WriteFile(dir, "fleet", "hall net:" + OwnLoopback(2).toUtf8() + "\nhall net:" + OwnLoopback(3).toUtf8() + "\n");
    ::kill(static_cast<pid_t>(exporter.process.processId()), SIGHUP);
    QVERIFY(WaitFor([&] { return !exporter.LogLinesWith({"level=error", "refused"}).isEmpty(); }, 5000));
    QVERIFY2(exporter.LogLinesWith({"level=error", "refused"})[0].contains("line 2"), exporter.strLog.constData());
    QCOMPARE(exporter.process.state(), QProcess::Running);
    QCOMPARE(targets(), (QJsonArray{"gone", "hall"}));

    exporter.process.terminate();
    QVERIFY(exporter.process.waitForFinished(10000));
    QCOMPARE(exporter.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(exporter.process.exitCode(), CTL_OK);
    QCOMPARE(exporter.LogLinesWith({"level=info", "msg=stopping", "signal=SIGTERM"}).size(), 1);

    // --log.level: what is below it is not written.
    const struct {
        const char* szLevel;
        bool bListening, bProbeFailed;
    } levels[] = {{"debug", true, true}, {"warn", false, true}, {"error", false, false}};
    for (const auto& l : levels) {
        Exporter quiet(WriteFile(dir, "fleet", gone), 0, {"--log.level", l.szLevel});
        QVERIFY2(quiet.wPort, qPrintable(quiet.strError));
        QCOMPARE(Sample(quiet.Get("/probe?target=gone").body, "qm3_up"), 0.0);
        ::kill(static_cast<pid_t>(quiet.process.processId()), SIGHUP);
        QVERIFY(WaitFor(
                    [&] {
                        return !quiet.LogLinesWith({"level=info", "fleet file read"}).isEmpty();
                    },
                    1000) == l.bListening);
        QCOMPARE(!quiet.LogLinesWith({"msg=listening"}).isEmpty(), l.bListening);
        QCOMPARE(!quiet.LogLinesWith({"probe failed"}).isEmpty(), l.bProbeFailed);
    }
    const CtlRun bad = RunProcessToEnd(QM3CTL_PATH, ExporterArgs(fleet) + QStringList{"--log.level=loud"},
                                       ExporterEnvironment(), 20000);
    QVERIFY2(bad.nExit == CTL_USAGE && bad.strErr.contains("--log.level loud"), qPrintable(Why(bad)));
}

// A request that joins a probe under way is answered by its own deadline, not the first one's;
// and a probe started by a request with a short deadline goes on for one with a longer.
void TestExporter::eachRequestKeepsItsOwnDeadline() {
    auto sim = StartSim(OwnLoopback(25), NET_TCP_PORT, false, "tcp:delay=400");
    QVERIFY(sim);
    QTemporaryDir dir;
    Exporter exporter(WriteFile(dir, "fleet", "slow net:" + OwnLoopback(25).toUtf8() + "\n"));
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    auto request = [](const char* szTimeout) {
        QByteArray r = "GET /probe?target=slow HTTP/1.1\r\nHost: x\r\n";
        if (szTimeout)
            r += "X-Prometheus-Scrape-Timeout-Seconds: " + QByteArray(szTimeout) + "\r\n";
        return r + "\r\n";
    };
    const struct {
        const char* szFirst;    // nullptr: no timeout (the probe's own 8 s)
        const char* szSecond;   // "1": a deadline of 500 ms
        bool bFirstUp, bSecondUp;
    } cases[] = {{nullptr, "1", true, false}, {"1", nullptr, false, true}};
    for (const auto& c : cases) {
        QTcpSocket s[2];
        QElapsedTimer clock[2];
        qint64 answeredMs[2] = {-1, -1};
        QByteArray answers[2];
        for (int i = 0; i < 2; ++i) {
            s[i].connectToHost(ExporterHost(), exporter.wPort);
            QVERIFY(s[i].waitForConnected(5000));
            clock[i].start();
            s[i].write(request(i == 0 ? c.szFirst : c.szSecond));
            s[i].flush();
            QObject::connect(&s[i], &QTcpSocket::disconnected, &s[i], [&, i] {
                answeredMs[i] = clock[i].elapsed();
                answers[i] = s[i].readAll();
            });
            QTest::qWait(100);
        }
        QVERIFY(WaitFor([&] { return answeredMs[0] >= 0 && answeredMs[1] >= 0; }, 20000));
        const QByteArray what = "first " + answers[0] + "\nsecond " + answers[1];
        const qint64 shortMs = c.bFirstUp ? answeredMs[1] : answeredMs[0];
        const qint64 longMs = c.bFirstUp ? answeredMs[0] : answeredMs[1];
        QVERIFY2(answers[0].contains(c.bFirstUp ? "\nqm3_up 1\n" : "\nqm3_up 0\n"), what.constData());
        QVERIFY2(answers[1].contains(c.bSecondUp ? "\nqm3_up 1\n" : "\nqm3_up 0\n"), what.constData());
        // The short one ended by its own 500 ms (a coarse timer may fire a little early), well
        // before the probe, which took more than a second.
        QVERIFY2(shortMs > 400 && shortMs < 1000, qPrintable(QString("%1 ms\n").arg(shortMs) + what));
        QVERIFY2(longMs > 1000, qPrintable(QString("%1 ms\n").arg(longMs) + what));
        QVERIFY2((c.bFirstUp ? answers[1] : answers[0]).contains(R"(qm3_probe_failure{reason="timeout"} 1)"),
                 what.constData());
    }
}

// Out of descriptors, the exporter says the fault is its own (503 and its own error count), never
// that a processor is down; it accepts and probes again once descriptors are free.
void TestExporter::outOfDescriptorsIsTheExportersOwnError() {
    constexpr int kTargets = 16;
    std::vector<std::unique_ptr<CSimulator>> sims;
    QByteArray fleet;
    for (int i = 0; i < kTargets; ++i) {
        sims.push_back(StartSim(OwnLoopback(5 + i), NET_TCP_PORT, false, "tcp:delay=200"));
        QVERIFY(sims.back());
        fleet += "room-" + QByteArray::number(i) + " net:" + OwnLoopback(5 + i).toUtf8() + '\n';
    }
    QTemporaryDir dir;
    // Room for a few workers at once, not for all of them (and 16 connections from one address).
    Exporter exporter(WriteFile(dir, "fleet", fleet), 64);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> answers(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* p = sockets.back().get();
        QObject::connect(p, &QTcpSocket::readyRead, p, [p, &answers, i] { answers[size_t(i)] += p->readAll(); });
        p->connectToHost(ExporterHost(), exporter.wPort);
        p->write("GET /probe?target=room-" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    QVERIFY(WaitFor(
        [&] {
            return std::all_of(sockets.begin(), sockets.end(),
                               [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
        },
        60000));
    int nUp = 0, nOwn = 0;
    for (const QByteArray& a : answers) {
        if (a.startsWith("HTTP/1.1 200") && a.contains("\nqm3_up 1\n"))
            ++nUp;
        else if (a.startsWith("HTTP/1.1 503") && a.contains("descriptors"))
            ++nOwn;
        else
            QFAIL(
                ("neither up nor the exporter's own error: " + a.left(600) + "\nlog: " + exporter.LogLines().join('\n'))
                    .constData());
    }
    QVERIFY2(nUp > 0 && nOwn > 0, qPrintable(QString("%1 up, %2 503").arg(nUp).arg(nOwn)));
    QVERIFY(WaitFor([&] { return !exporter.LogLinesWith({"level=error", "descriptors"}).isEmpty(); }, 5000));
    QVERIFY(exporter.LogLinesWith({"probe failed"}).isEmpty());
    const HttpAnswer own = exporter.Get("/metrics");
    QVERIFY2(Sample(own.body, R"(qm3_exporter_errors_total{kind="descriptors"})") > 0, own.body.constData());
    QCOMPARE(Sample(own.body, R"(qm3_exporter_probes_total{result="failure"})"), 0.0);
    // Free again: every room probes.
    for (int i = 0; i < kTargets; i += 5)
        QVERIFY(exporter.Get("/probe?target=room-" + QByteArray::number(i)).body.contains("\nqm3_up 1\n"));
}

// At the connection limits, what gives way is a connection that holds its slot without a
// request: a burst of whole requests from one address is answered, each of them, 200 or 503,
// never cut off unanswered.
void TestExporter::aBurstAtTheLimitIsAnswered() {
    QTemporaryDir dir;
    // 48 descriptors: at most 24 connections, 12 from one address.
    Exporter exporter(WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n"), 48);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> answers(100);
        for (size_t i = 0; i < answers.size(); ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket* p = sockets.back().get();
            QObject::connect(p, &QTcpSocket::readyRead, p, [p, &answers, i] { answers[i] += p->readAll(); });
            p->connectToHost(ExporterHost(), exporter.wPort);
            p->write("GET /metrics HTTP/1.0\r\n\r\n");
        }
        QVERIFY(WaitFor(
            [&] {
                return std::all_of(sockets.begin(), sockets.end(),
                                   [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
            },
            30000));
        int n200 = 0;
        for (size_t i = 0; i < answers.size(); ++i)
            answers[i] += sockets[i]->readAll();
        for (const QByteArray& a : answers) {
            QVERIFY2(a.startsWith("HTTP/1.1 200") || a.startsWith("HTTP/1.1 503"),
                     ("cut off: " + a.left(100) + "\nlog: " + exporter.LogLines().join('\n')).constData());
            n200 += a.startsWith("HTTP/1.1 200");
        }
        QVERIFY(n200 > 0);
    }
}

// ---- a real Prometheus -------------------------------------------------------------------------

// TLS with a certificate of this test's own and basic authentication, tried with curl: the
// right user passes, anyone else is answered 401 with a challenge; plain HTTP on the port is
// refused in words; no password reaches the log; SIGHUP reads the configuration again and keeps
// the one before when the new one is bad.
void TestExporter::tlsAndBasicAuth() {
    QTemporaryDir dir;
    QString error;
    QVERIFY2(MakeCertificate(dir, "server", ExporterHost(), {}, &error), qPrintable(error));
    const QByteArray users = "basic_auth_users:\n  prometheus: " + Bcrypt("s3cret horse") + "\n";
    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    const QString web = WriteFile(dir, "web.yml", tls + users);
    Exporter exporter(WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n"), 0,
                      {"--web.config.file", web, "--log.level", "debug"});
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    QCOMPARE(exporter.LogLinesWith({"msg=listening", "tls=on", "basic_auth_users=1"}).size(), 1);
    const QStringList ca = {"--cacert", dir.filePath("server.crt")};
    const QStringList good = ca + QStringList{"--user", "prometheus:s3cret horse"};

    const struct {
        const char* szWhat;
        QStringList args;
        QByteArray path;
        int nStatus;
    } cases[] = {
        {"no authentication", ca, "/metrics", 401},
        {"wrong password", ca + QStringList{"--user", "prometheus:s3cret horsE"}, "/metrics", 401},
        {"unknown user", ca + QStringList{"--user", "admin:s3cret horse"}, "/metrics", 401},
        {"the right user", good, "/metrics", 200},
        {"the right user, a probe", good, "/probe?target=gone", 200},
        {"no authentication, a probe", ca, "/probe?target=gone", 401},
        {"no authentication, an unknown path", ca, "/nothing", 401},
    };
    for (const auto& c : cases) {
        const CurlAnswer a = Curl("https", exporter.wPort, c.path, c.args);
        QVERIFY2(
            a.nExit == 0 && a.nStatus == c.nStatus,
            qPrintable(QString("%1: curl %2, HTTP %3: %4").arg(c.szWhat).arg(a.nExit).arg(a.nStatus).arg(a.strErr)));
        if (c.nStatus == 401)
            QVERIFY2(a.head.contains("\r\nWWW-Authenticate: Basic realm="), a.head.constData());
    }
    const CurlAnswer metrics = Curl("https", exporter.wPort, "/metrics", good);
    QVERIFY2(metrics.body.contains("\nqm3_exporter_build_info{"), metrics.body.left(300).constData());
    QVERIFY(Sample(metrics.body, R"(qm3_exporter_http_responses_total{code="401"})") >= 4);
    QCOMPARE(Sample(Curl("https", exporter.wPort, "/probe?target=gone", good).body, "qm3_up"), 0.0);

    // Plain HTTP: told so, in the clear, and the port goes on serving TLS.
    const HttpAnswer plain = exporter.Get("/metrics");
    QVERIFY2(plain.nStatus == 400 && plain.body.contains("HTTPS"), plain.head.constData());
    const CurlAnswer plainCurl = Curl("http", exporter.wPort, "/metrics", {"--user", "prometheus:s3cret horse"});
    QVERIFY2(plainCurl.nStatus == 400 && !plainCurl.body.contains("qm3_"), plainCurl.body.constData());
    QCOMPARE(Curl("https", exporter.wPort, "/metrics", good).nStatus, 200);

    // A bad file (a key that is not there): logged, the configuration before kept.
    WriteFile(dir, "web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: gone.key\n" + users);
    ::kill(static_cast<pid_t>(exporter.process.processId()), SIGHUP);
    QVERIFY(WaitFor([&] { return !exporter.LogLinesWith({"level=error", "web config refused"}).isEmpty(); }, 5000));
    QVERIFY2(exporter.LogLinesWith({"web config refused"})[0].contains("gone.key: no such file"),
             exporter.strLog.constData());
    QCOMPARE(Curl("https", exporter.wPort, "/metrics", good).nStatus, 200);
    QCOMPARE(Curl("https", exporter.wPort, "/metrics", ca).nStatus, 401);
    // A good one with another password: the old one is refused from now on.
    WriteFile(dir, "web.yml", tls + "basic_auth_users:\n  prometheus: " + Bcrypt("new horse") + "\n");
    ::kill(static_cast<pid_t>(exporter.process.processId()), SIGHUP);
    QVERIFY(WaitFor(
        [&] {
            return !exporter.LogLinesWith({"level=info", "web config read", "tls=on"}).isEmpty();
        },
        5000));
    QCOMPARE(Curl("https", exporter.wPort, "/metrics", good).nStatus, 401);
    QCOMPARE(Curl("https", exporter.wPort, "/metrics", ca + QStringList{"--user", "prometheus:new horse"}).nStatus,
             200);

    // Not the passwords, not the header that carries them, at the most verbose level.
    exporter.LogLines();
    for (const QByteArray& secret : {QByteArray("s3cret"), QByteArray("new horse"),
                                     QByteArray("prometheus:s3cret horse").toBase64().left(16), QByteArray("Basic")})
        QVERIFY2(!exporter.strLog.contains(secret), exporter.strLog.constData());
    QVERIFY(!exporter.LogLinesWith({"level=debug", "no valid basic authentication"}).isEmpty());
}

// client_auth_type RequireAndVerifyClientCert: only a certificate its CA signed gets in.
void TestExporter::tlsClientCertificates() {
    QTemporaryDir dir;
    QString error;
    QVERIFY2(MakeCertificate(dir, "server", ExporterHost(), {}, &error), qPrintable(error));
    QVERIFY2(MakeCertificate(dir, "ca", {}, {}, &error), qPrintable(error));
    QVERIFY2(MakeCertificate(dir, "client", {}, "ca", &error), qPrintable(error));
    QVERIFY2(MakeCertificate(dir, "stranger", {}, {}, &error), qPrintable(error));
    const QString web = WriteFile(dir, "web.yml",
                                  "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                  "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n");
    Exporter exporter(WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n"), 0,
                      {"--web.config.file", web});
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    const QStringList ca = {"--cacert", dir.filePath("server.crt")};
    auto with = [&dir](const char* szName) {
        return QStringList{"--cert", dir.filePath(QString(szName) + ".crt"), "--key",
                           dir.filePath(QString(szName) + ".key")};
    };
    const CurlAnswer signedOne = Curl("https", exporter.wPort, "/metrics", ca + with("client"));
    QVERIFY2(signedOne.nExit == 0 && signedOne.nStatus == 200, qPrintable(signedOne.strErr));
    for (const QStringList& args : {ca, ca + with("stranger")}) {
        const CurlAnswer a = Curl("https", exporter.wPort, "/metrics", args);
        QVERIFY2(a.nExit != 0 && a.nStatus == 0, qPrintable(args.join(' ') + ": " + a.body));
    }
}

// A TLS handshake is the head of a request: one that stalls loses its slot by the head's
// deadline, and stalled handshakes from one address give way to another client's scrape.
void TestExporter::tlsHandshakesKeepTheLimits() {
    QTemporaryDir dir;
    QString error;
    QVERIFY2(MakeCertificate(dir, "server", ExporterHost(), {}, &error), qPrintable(error));
    const QString web =
        WriteFile(dir, "web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
    // 64 descriptors: 32 connections, 16 from one address.
    Exporter exporter(WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n"), 64,
                      {"--web.config.file", web});
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    // The start of a TLS record and nothing more, or nothing at all.
    // The address's 16 slots, and once they have waited a while, 8 more that take the oldest.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 24; ++i) {
        if (i == 16)
            QTest::qWait(400);
        stalled.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(stalled.back()->bind(QHostAddress(OwnLoopback(28)), 0));
        stalled.back()->connectToHost(ExporterHost(), exporter.wPort);
        QVERIFY(stalled.back()->waitForConnected(5000));
        if (i % 2)
            stalled.back()->write("\x16\x03\x01");
        stalled.back()->flush();
    }
    QTest::qWait(200);
    QElapsedTimer t;
    t.start();
    const CurlAnswer a = Curl("https", exporter.wPort, "/metrics",
                              {"--cacert", dir.filePath("server.crt"), "--interface", OwnLoopback(29)});
    QVERIFY2(a.nStatus == 200 && t.elapsed() < 1500,
             qPrintable(QString("%1 after %2 ms: %3").arg(a.nStatus).arg(t.elapsed()).arg(a.strErr)));
    QVERIFY2(Sample(a.body, "qm3_exporter_http_connections_dropped_total") >= 8, a.body.constData());
    QVERIFY2(Sample(a.body, R"(qm3_exporter_http_connections{state="reading"})") <= 17, a.body.constData());
    QVERIFY(WaitFor(
        [&] {
            return std::all_of(stalled.begin(), stalled.end(),
                               [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
        },
        HTTP_HEAD_TIMEOUT_MS + 3000));
}

// A web configuration that cannot be served ends the exporter before it listens, with the file
// and the reason: nothing is served in the clear that was meant to be guarded.
void TestExporter::badWebConfigIsRefusedAtStart_data() {
    QTest::addColumn<QByteArray>("text");   // empty: no such file
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");
    const QByteArray tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
    QTest::newRow("no such file") << QByteArray() << CTL_FILE_ERROR << "web.yml: no such file";
    QTest::newRow("a bad line") << QByteArray("tls_server_config:\n  cert_file: server.crt\n  keyfile: server.key\n")
                                << CTL_FILE_ERROR << "web.yml: line 3: unknown key tls_server_config.keyfile";
    QTest::newRow("no such certificate") << QByteArray(
                                                "tls_server_config:\n  cert_file: none.crt\n  key_file: server.key\n")
                                         << CTL_FILE_ERROR << "none.crt: no such file";
    QTest::newRow("a certificate for a key")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: server.crt\n") << CTL_FILE_ERROR
        << "server.crt: no PEM private key";
    QTest::newRow("a key for a certificate")
        << QByteArray("tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n") << CTL_FILE_ERROR
        << "server.key: no PEM certificate";
    QTest::newRow("the key of another certificate")
        << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n") << CTL_FILE_ERROR
        << "other.key: not the key of the certificate in";
    QTest::newRow("no such client CA")
        << tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.crt\n"
        << CTL_FILE_ERROR << "ca.crt: no such file";
    QTest::newRow("a password in the clear")
        << QByteArray("basic_auth_users:\n  prometheus: s3cret\n") << CTL_FILE_ERROR
        << "line 2: basic_auth_users: prometheus: not a bcrypt hash";
    QTest::newRow("the option without its file") << QByteArray("-") << CTL_USAGE << "--web.config.file";
}

void TestExporter::badWebConfigIsRefusedAtStart() {
    QFETCH(QByteArray, text);
    QFETCH(int, exit);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString error;
    QVERIFY2(MakeCertificate(dir, "server", ExporterHost(), {}, &error), qPrintable(error));
    QVERIFY2(MakeCertificate(dir, "other", ExporterHost(), {}, &error), qPrintable(error));
    const QString fleet = WriteFile(dir, "fleet", "gone net:" + OwnLoopback(3).toUtf8() + "\n");
    const QString web = text.isEmpty() ? dir.filePath("web.yml") : WriteFile(dir, "web.yml", text);
    const QStringList args =
        ExporterArgs(fleet) + (text == "-" ? QStringList{"--web.config.file"} : QStringList{"--web.config.file", web});
    const CtlRun run = RunProcessToEnd(QM3CTL_PATH, args, ExporterEnvironment(), 20000);
    QVERIFY2(run.nExit == exit && run.strErr.contains(message), qPrintable(Why(run)));
    QVERIFY2(!run.strOut.contains("listening"), qPrintable(run.strOut));
    QVERIFY2(!run.strErr.contains("s3cret"), qPrintable(run.strErr));
}

void TestExporter::prometheusWithShippedConfig() {
    constexpr int kSims = 20;
    static_assert(5 + kSims <= kOwnLoopbackCount);
    QTemporaryDir dir;
    std::vector<std::unique_ptr<CSimulator>> sims;
    QByteArray fleet;
    QHash<QString, int> program;   // instance -> working program
    for (int i = 0; i < kSims; ++i) {
        const QString address = OwnLoopback(5 + i);
        sims.push_back(StartSim(address, NET_TCP_PORT));
        QVERIFY(sims.back());
        const QString name = QString("room-%1").arg(101 + i);
        program[name] = 2 + i;
        Recall(*sims.back()->Processor(), 2 + i);
        fleet += name.toUtf8() + " net:" + address.toUtf8() + '\n';
    }
    const QString fleetPath = WriteFile(dir, "fleet", fleet);
    Exporter exporter(fleetPath);
    QVERIFY2(exporter.wPort, qPrintable(exporter.strError));
    // The targets file beside the configuration, as the shipped one names it.
    const CtlRun sd = RunProcessToEnd(QM3CTL_PATH, {"fleet", fleetPath, "file-sd", dir.filePath("qm3-targets.json")},
                                      ExporterEnvironment(), 20000);
    QVERIFY2(sd.nExit == 0, qPrintable(Why(sd)));

    // The test's copy of the shipped configuration: the exporter's address and shorter intervals;
    // the relabelling and the discovery are the shipped ones. The rules are the shipped ones with
    // a processor's and the exporter's alerts due after 10 s instead of 5 and 2 minutes.
    QFile shipped(QM3_EXPORTER_SHIPPED "/prometheus-qm3.yml");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray config = shipped.readAll();
    const QByteArray exporterAddress = ExporterHost().toUtf8() + ':' + QByteArray::number(exporter.wPort);
    QVERIFY(config.contains("127.0.0.1:9773"));
    config.replace("127.0.0.1:9773", exporterAddress)
        .replace("scrape_interval: 60s", "scrape_interval: 5s")
        .replace("scrape_timeout: 10s", "scrape_timeout: 5s")
        .replace("evaluation_interval: 60s", "evaluation_interval: 5s");
    WriteFile(dir, "prometheus.yml", config);
    QFile shippedRules(QM3_EXPORTER_SHIPPED "/qm3-alerts.yml");
    QVERIFY(shippedRules.open(QIODevice::ReadOnly));
    QByteArray rules = shippedRules.readAll();
    QCOMPARE(rules.count("for: 5m"), 1);
    QCOMPARE(rules.count("for: 2m"), 1);
    rules.replace("for: 5m", "for: 10s").replace("for: 2m", "for: 10s");
    WriteFile(dir, "qm3-alerts.yml", rules);

    quint16 wPromPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(PrometheusHost()), 0));
        wPromPort = probe.serverPort();
    }
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    // Started again later on the same storage: the log goes on.
    auto startPrometheus = [&] {
        prometheus.setStandardOutputFile(dir.filePath("prometheus.log"), QIODevice::Append);
        prometheus.start(
            "/usr/bin/prometheus",
            {"--config.file=" + dir.filePath("prometheus.yml"), "--storage.tsdb.path=" + dir.filePath("data"),
             QString("--web.listen-address=%1:%2").arg(PrometheusHost()).arg(wPromPort), "--web.enable-lifecycle"});
        return prometheus.waitForStarted();
    };
    QVERIFY2(startPrometheus(), "prometheus is missing (package prometheus)");
    auto stop = qScopeGuard([&] {
        prometheus.terminate();
        if (!prometheus.waitForFinished(10000)) {
            prometheus.kill();
            prometheus.waitForFinished(5000);
        }
    });
    auto log = [&] {
        QFile f(dir.filePath("prometheus.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(3000) : QByteArray();
    };

    // instance -> value of an instant vector query.
    auto query = [&](const QByteArray& promql) {
        QHash<QString, double> values;
        const HttpAnswer a = HttpGet(PrometheusHost(), wPromPort,
                                     "/api/v1/query?query=" + QUrl::toPercentEncoding(QString::fromUtf8(promql)));
        const QJsonObject o = QJsonDocument::fromJson(a.body).object();
        for (const QJsonValue& r : o["data"].toObject()["result"].toArray()) {
            const QJsonObject s = r.toObject();
            values[s["metric"].toObject()["instance"].toString()] = s["value"].toArray()[1].toString().toDouble();
        }
        return values;
    };
    // "alertname instance" -> state ("pending", "firing") of every active alert.
    auto alerts = [&] {
        QHash<QString, QString> states;
        const QJsonObject o =
            QJsonDocument::fromJson(HttpGet(PrometheusHost(), wPromPort, "/api/v1/alerts").body).object();
        for (const QJsonValue& v : o["data"].toObject()["alerts"].toArray()) {
            const QJsonObject labels = v.toObject()["labels"].toObject();
            states[labels["alertname"].toString() + ' ' + labels["instance"].toString()] =
                v.toObject()["state"].toString();
        }
        return states;
    };
    auto instancesWith = [](const QHash<QString, double>& values, double v) {
        QSet<QString> out;
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.value() == v)
                out << it.key();
        return out;
    };

    // Two scrapes of every processor, all up, each with its own program. A scrape that a loaded
    // machine made late is not a fault: the wait is for all up at once, within the bound.
    const bool bScraped = WaitFor(
        [&] {
            const auto counts = query("count_over_time(qm3_up[5m])");
            return counts.size() == kSims &&
                   std::all_of(counts.begin(), counts.end(), [](double n) { return n >= 2; }) &&
                   instancesWith(query("qm3_up"), 1).size() == kSims;
        },
        120000);
    QVERIFY2(bScraped, HttpGet(PrometheusHost(), wPromPort, "/api/v1/query?query=qm3_probe_failure").body + log());
    const auto up = query("qm3_up");
    QCOMPARE(instancesWith(up, 1).size(), kSims);
    const auto programs = query("qm3_program");
    QCOMPARE(programs.size(), kSims);
    for (auto it = program.begin(); it != program.end(); ++it)
        QCOMPARE(programs.value(it.key()), double(it.value()));

    // Three processors stop: exactly those three are down after the next scrapes, and say why.
    // A probe that was under way when its processor stopped ends with another reason (the link
    // closed under it), so the wait is for a scrape that found the port closed.
    const QSet<QString> stopped{"room-103", "room-110", "room-120"};
    for (const QString& name : stopped)
        sims[static_cast<size_t>(name.mid(5).toInt() - 101)]->Stop();
    QSet<QString> down;
    QSet<QString> refused;
    const bool bSeen = WaitFor(
        [&] {
            const auto now = query("qm3_up");
            down = instancesWith(now, 0);
            const auto reasons = query(R"(qm3_probe_failure{reason="refused"})");
            refused = QSet<QString>(reasons.keyBegin(), reasons.keyEnd());
            return now.size() == kSims && down == stopped && instancesWith(now, 1).size() == kSims - 3 &&
                   refused == stopped;
        },
        120000);
    QVERIFY2(bSeen,
             qPrintable("down: " + QStringList(down.values()).join(' ') +
                        "\nrefused: " + QStringList(refused.values()).join(' ') + "\n" +
                        HttpGet(PrometheusHost(), wPromPort, "/api/v1/query?query=qm3_probe_failure").body + log()));

    // The exporter stops, and Prometheus is started again meanwhile: the exporter's own alert
    // fires, every room is still a target of the new run (down, not gone: the samples from before
    // the restart would show up 0 for minutes either way), and no room's alert stands for it.
    exporter.process.kill();
    QVERIFY(exporter.process.waitForFinished(5000));
    const QString exporterAlert = "Qm3ExporterDown " + exporterAddress;
    QVERIFY2(WaitFor([&] { return alerts().value(exporterAlert) == "firing"; }, 120000),
             qPrintable(QStringList(alerts().keys()).join('\n') + "\n" + log()));
    prometheus.terminate();
    QVERIFY(prometheus.waitForFinished(30000));
    QVERIFY(startPrometheus());
    // instance -> health of the probes' active targets.
    auto targetHealth = [&] {
        QHash<QString, QString> health;
        const QJsonObject o =
            QJsonDocument::fromJson(HttpGet(PrometheusHost(), wPromPort, "/api/v1/targets?state=active").body).object();
        for (const QJsonValue& v : o["data"].toObject()["activeTargets"].toArray()) {
            const QJsonObject labels = v.toObject()["labels"].toObject();
            if (labels["job"].toString() == "qm3")
                health[labels["instance"].toString()] = v.toObject()["health"].toString();
        }
        return health;
    };
    QHash<QString, QString> states;
    QHash<QString, QString> targets;
    const bool bStillWatched = WaitFor(
        [&] {
            states = alerts();
            targets = targetHealth();
            return states.value(exporterAlert) == "firing" && targets.size() == kSims &&
                   std::all_of(targets.begin(), targets.end(), [](const QString& h) { return h == "down"; });
        },
        120000);
    QVERIFY2(bStillWatched, qPrintable("alerts:\n" + QStringList(states.keys()).join('\n') +
                                       "\ntargets: " + QStringList(targets.keys()).join(' ') + "\n" + log()));
    // Long enough for a room's alert to fire had it not been held back.
    QString roomAlert;
    WaitFor(
        [&] {
            states = alerts();
            for (auto it = states.begin(); it != states.end(); ++it)
                if (it.key().startsWith("Qm3ProcessorDown ") && it.value() == "firing")
                    roomAlert = it.key();
            return !roomAlert.isEmpty();
        },
        25000);
    QVERIFY2(roomAlert.isEmpty(), qPrintable(roomAlert));
}

QTEST_GUILESS_MAIN(TestExporter)
#include "tst_exporter.moc"
