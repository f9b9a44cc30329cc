#include "cli/ctlexporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include "cli/ctloptions.h"
#include "cli/ctltext.h"

namespace {
// Upper bounds of the probe-duration histogram, in seconds.
constexpr double kProbeBuckets[] = {0.5, 1, 2, 4, 8};

const char* StatusText(int nStatus) {
    switch (nStatus) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// A label value with backslash, double quote and line feed escaped.
QByteArray LabelValue(const QString& strValue) {
    QByteArray out;
    for (char c : strValue.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray Number(double dValue) { return QByteArray::number(dValue, 'g', 15); }

// One metric family: its HELP and TYPE lines, then its samples.
class CFamily {
public:
    CFamily(QByteArray* pOut, const char* szName, const char* szType, const char* szHelp)
        : m_pOut(pOut), m_szName(szName) {
        *m_pOut += QByteArray("# HELP ") + szName + ' ' + szHelp + "\n# TYPE " + szName + ' ' + szType + '\n';
    }
    // labels: "channel=\"1\"" style, already escaped; empty for none.
    CFamily& Sample(double dValue, const QByteArray& labels = {}, const char* szSuffix = "") {
        *m_pOut += m_szName;
        *m_pOut += szSuffix;
        if (!labels.isEmpty())
            *m_pOut += '{' + labels + '}';
        *m_pOut += ' ' + Number(dValue) + '\n';
        return *this;
    }

private:
    QByteArray* m_pOut;
    const char* m_szName;
};

QByteArray Label(const char* szName, const QString& strValue) {
    return QByteArray(szName) + "=\"" + LabelValue(strValue) + '"';
}

// Resident set size, CPU seconds and open descriptors of this process, from /proc.
struct ProcessFigures {
    double dRssBytes = -1;
    double dCpuSeconds = -1;
    double dOpenFds = -1;
};

ProcessFigures ReadProcessFigures() {
    ProcessFigures f;
    QFile stat("/proc/self/stat");
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name's closing parenthesis, which may itself hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
        // utime 14, stime 15, rss 24 in proc(5)'s numbering; fields[0] is field 3 (state).
        if (fields.size() > 21 && ticks > 0) {
            f.dCpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
            f.dRssBytes = fields[21].toDouble() * page;
        }
    }
    f.dOpenFds = static_cast<double>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return f;
}
}   // namespace

// ---- the exposition --------------------------------------------------------------------------

QByteArray ProbeExposition(const QJsonObject& result, double dSeconds) {
    QByteArray out;
    const bool bUp = result.value("ok").toBool();
    CFamily(&out, "qm3_up", "gauge", "1 when the processor answered the probe, 0 when it did not.").Sample(bUp ? 1 : 0);
    CFamily(&out, "qm3_probe_duration_seconds", "gauge", "How long the probe took.").Sample(dSeconds);
    if (!bUp) {
        const QString reason = result.value("reason").toString(QStringLiteral("error"));
        CFamily(&out, "qm3_probe_failure", "gauge",
                "Why the probe failed (refused, timeout, unreachable, busy, no_answer, closed, ...).")
            .Sample(1, Label("reason", reason));
        return out;
    }
    CFamily(&out, "qm3_program", "gauge", "Number of the working program (1..30).")
        .Sample(result.value("program").toDouble());
    CFamily(&out, "qm3_program_info", "gauge", "Name of the working program, as a label.")
        .Sample(1, Label("name", result.value("name").toString()));
    CFamily(&out, "qm3_device_id", "gauge", "Device id of the processor.").Sample(result.value("deviceId").toDouble());

    static const char* const kBlocks[] = {"afc", "aeq", "anr"};
    const QJsonArray channels = result.value("channels").toArray();
    auto channelLabel = [](int ch) { return Label("channel", QString::number(ch + 1)); };
    {
        CFamily f(&out, "qm3_block_level", "gauge", "Level of a processing block (AFC, AEQ 0..5; ANR 0..15).");
        for (int ch = 0; ch < channels.size(); ++ch)
            for (const char* block : kBlocks)
                f.Sample(channels[ch].toObject().value(block).toDouble(),
                         channelLabel(ch) + ',' + Label("block", block));
    }
    {
        CFamily f(&out, "qm3_block_bypassed", "gauge", "1 when the processing block is bypassed.");
        for (int ch = 0; ch < channels.size(); ++ch)
            for (const char* block : kBlocks)
                f.Sample(channels[ch].toObject().value(QString(block) + "Bypass").toBool() ? 1 : 0,
                         channelLabel(ch) + ',' + Label("block", block));
    }
    const QJsonObject input = result.value("inputLock").toObject();
    {
        CFamily f(&out, "qm3_input_locked", "gauge", "1 when the input lock forbids changing the block.");
        for (const char* block : kBlocks)
            f.Sample(input.value(block).toBool() ? 1 : 0, Label("block", block));
    }
    const QJsonObject system = result.value("systemLock").toObject();
    {
        CFamily f(&out, "qm3_system_locked", "gauge", "1 when the system lock forbids the item.");
        for (auto it = system.begin(); it != system.end(); ++it)
            if (it.key() != "password")
                f.Sample(it.value().toBool() ? 1 : 0, Label("item", it.key()));
    }
    CFamily(&out, "qm3_lock_password_set", "gauge", "1 when the lock has a password.")
        .Sample(input.value("password").toBool() ? 1 : 0, Label("lock", "input"))
        .Sample(system.value("password").toBool() ? 1 : 0, Label("lock", "system"));

    // The four meter words of each channel: input level (100 = 0 dBu, one step a dB), the
    // feedback suppression ratio in percent, the speaker energy picked up, the suppression.
    const QJsonArray meters = result.value("meters").toArray();
    auto word = [&meters](int ch, int i) { return meters[ch].toArray()[i].toDouble(); };
    struct MeterFamily {
        const char* szName;
        const char* szHelp;
        int nWord;
        double dScale, dOffset;
    };
    static const MeterFamily kMeters[] = {
        {"qm3_input_level_dbu", "Input level of the channel in dBu.", 0, 1, -100},
        {"qm3_afc_suppression_ratio", "Speaker energy suppression ratio (0..1).", 1, 0.01, 0},
        {"qm3_afc_speaker_pickup", "Speaker energy picked up by the microphone (meter steps, 24 = full).", 2, 1, 0},
        {"qm3_afc_speaker_suppression", "Speaker energy suppressed (meter steps, 24 = full).", 3, 1, 0},
    };
    for (const MeterFamily& m : kMeters) {
        CFamily f(&out, m.szName, "gauge", m.szHelp);
        for (int ch = 0; ch < meters.size(); ++ch)
            f.Sample(word(ch, m.nWord) * m.dScale + m.dOffset, channelLabel(ch));
    }
    return out;
}

bool ParseListenAddress(const QString& strText, QHostAddress* pAddress, quint16* pPort, QString* pError) {
    const qsizetype colon = strText.lastIndexOf(':');
    QString host = strText.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = strText.mid(colon + 1).toInt(&ok);
    QHostAddress address;
    if (colon <= 0 || !ok || port < 0 || port > 65535 || !address.setAddress(host)) {
        *pError = QString("--listen %1: expected ADDR:PORT (an IP address, a port 0..65535)").arg(strText);
        return false;
    }
    *pAddress = address;
    *pPort = static_cast<quint16>(port);
    return true;
}

// ---- the server ------------------------------------------------------------------------------

struct CExporter::Client {
    quint64 nId = 0;
    QPointer<QTcpSocket> pSocket;
    QByteArray data;
    QTimer timeout;
    bool bServed = false;   // the request was read; no more is
};

struct CExporter::Probe {
    ExporterTarget target;
    std::vector<quint64> waiters;   // clients waiting for the answer
    QProcess* pProcess = nullptr;
    QTimer deadline;
    QElapsedTimer elapsed;
    bool bWaitingOnPort = false;
    bool bEnded = false;
};

CExporter::CExporter(std::vector<ExporterTarget> targets, QString strWorker, QObject* pParent)
    : QObject(pParent), m_Targets(std::move(targets)), m_strWorker(std::move(strWorker)),
      m_ProbeBuckets(std::size(kProbeBuckets), 0) {
    m_Uptime.start();
    m_dStartTime = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    connect(&m_Server, &QTcpServer::newConnection, this, &CExporter::OnNewConnection);
}

CExporter::~CExporter() {
    for (auto& [name, probe] : m_Probes)
        if (probe->pProcess) {
            probe->pProcess->disconnect(this);
            probe->pProcess->kill();
            probe->pProcess->waitForFinished(1000);
        }
}

bool CExporter::Listen(const QHostAddress& address, quint16 wPort, QString* pError) {
    if (!m_Server.listen(address, wPort)) {
        *pError = m_Server.errorString();
        return false;
    }
    return true;
}

void CExporter::OnNewConnection() {
    static quint64 nNextId = 0;
    while (QTcpSocket* pSocket = m_Server.nextPendingConnection()) {
        connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
        if (m_Clients.size() >= EXPORTER_MAX_CONNECTIONS) {
            pSocket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            pSocket->disconnectFromHost();
            ++m_Responses[503];
            continue;
        }
        auto c = std::make_unique<Client>();
        Client* pc = c.get();
        pc->nId = ++nNextId;
        pc->pSocket = pSocket;
        pc->timeout.setSingleShot(true);
        // A slow client must not hold a connection slot: the whole request within the limit.
        connect(&pc->timeout, &QTimer::timeout, this, [this, pc] {
            if (!pc->bServed)
                Reply(pc, 408, "request timeout\n");
            else
                DropClient(pc);
        });
        pc->timeout.start(HTTP_REQUEST_TIMEOUT_MS);
        connect(pSocket, &QTcpSocket::readyRead, this, [this, pc] { OnReadyRead(pc); });
        connect(pSocket, &QTcpSocket::disconnected, this, [this, pc] { DropClient(pc); });
        m_Clients.push_back(std::move(c));
    }
}

void CExporter::OnReadyRead(Client* pClient) {
    if (!pClient->pSocket)
        return;
    if (pClient->bServed) {
        pClient->pSocket->readAll();   // nothing after the request is read
        return;
    }
    pClient->data += pClient->pSocket->read(HTTP_MAX_REQUEST_BYTES + 1 - pClient->data.size());
    HttpRequest request;
    switch (ParseHttpRequest(pClient->data, &request)) {
    case EHttpParse::NeedMore: return;
    case EHttpParse::Bad: Reply(pClient, 400, "bad request\n"); return;
    case EHttpParse::TooLarge: Reply(pClient, 431, "request too large\n"); return;
    case EHttpParse::Ok: break;
    }
    pClient->bServed = true;
    pClient->data.clear();
    Serve(pClient, request);
}

void CExporter::Serve(Client* pClient, const HttpRequest& request) {
    if (request.method != "GET") {
        Reply(pClient, 405, "only GET is served\n", "Allow: GET\r\n");
        return;
    }
    if (request.path == "/metrics") {
        Reply(pClient, 200, OwnMetrics());
        return;
    }
    // The fleet file's names for Prometheus' HTTP service discovery: one list to keep, not two.
    if (request.path == "/targets") {
        QJsonArray names;
        for (const ExporterTarget& t : m_Targets)
            names.append(t.strName);
        const QJsonArray groups{QJsonObject{{"targets", names}, {"labels", QJsonObject{}}}};
        Reply(pClient, 200, QJsonDocument(groups).toJson(QJsonDocument::Compact), {}, "application/json");
        return;
    }
    if (request.path == "/") {
        Reply(pClient, 200,
              "qm3ctl exporter\n/probe?target=NAME  one processor of the fleet file\n/metrics  the exporter's own "
              "figures\n/targets  the fleet's names for Prometheus' http_sd_configs\n");
        return;
    }
    if (request.path != "/probe") {
        Reply(pClient, 404, "not found\n");
        return;
    }
    QString name;
    if (!QueryValue(request.query, "target", &name)) {
        Reply(pClient, 400, "expected /probe?target=NAME (once, URL-encoded)\n");
        return;
    }
    // Only the fleet file's names: the endpoint never connects anywhere else.
    const auto it = std::find_if(m_Targets.begin(), m_Targets.end(), [&](const auto& t) { return t.strName == name; });
    if (it == m_Targets.end()) {
        Reply(pClient, 404, "unknown target: not in the fleet file\n");
        return;
    }
    RequestProbe(pClient, *it, ProbeDeadlineMs(request, m_nProbeDeadlineMs));
}

void CExporter::Reply(Client* pClient, int nStatus, const QByteArray& body, const QByteArray& extraHeaders,
                      const QByteArray& contentType) {
    ++m_Responses[nStatus];
    pClient->bServed = true;
    QTcpSocket* pSocket = pClient->pSocket;
    if (!pSocket) {
        DropClient(pClient);
        return;
    }
    QByteArray type = contentType;
    if (type.isEmpty())
        type = nStatus == 200 && body.startsWith('#') ? "text/plain; version=0.0.4; charset=utf-8"
                                                      : "text/plain; charset=utf-8";
    pSocket->write("HTTP/1.1 " + QByteArray::number(nStatus) + ' ' + StatusText(nStatus) + "\r\nContent-Type: " + type +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
                   extraHeaders + "\r\n" + body);
    pSocket->disconnectFromHost();
    // A client that never reads its answer is dropped after the request limit again.
    pClient->timeout.start(HTTP_REQUEST_TIMEOUT_MS);
}

void CExporter::DropClient(Client* pClient) {
    const auto it =
        std::find_if(m_Clients.begin(), m_Clients.end(), [pClient](const auto& c) { return c.get() == pClient; });
    if (it == m_Clients.end())
        return;
    if (pClient->pSocket) {
        pClient->pSocket->disconnect(this);
        pClient->pSocket->abort();
        pClient->pSocket->deleteLater();
    }
    // Erased from the event loop: this may run inside the client's own signal.
    std::unique_ptr<Client> gone = std::move(*it);
    m_Clients.erase(it);
    gone->timeout.stop();
    QTimer::singleShot(0, this, [p = gone.release()] { delete p; });
}

void CExporter::RequestProbe(Client* pClient, const ExporterTarget& target, int nDeadlineMs) {
    // A probe of this target already runs: wait for its answer; never two links.
    if (const auto it = m_Probes.find(target.strName); it != m_Probes.end()) {
        it->second->waiters.push_back(pClient->nId);
        pClient->timeout.stop();
        return;
    }
    auto p = std::make_unique<Probe>();
    Probe* pp = p.get();
    pp->target = target;
    pp->waiters.push_back(pClient->nId);
    pp->elapsed.start();
    pp->deadline.setSingleShot(true);
    connect(&pp->deadline, &QTimer::timeout, this, [this, pp] {
        if (pp->pProcess)
            pp->pProcess->kill();
        EndProbe(pp, {{"ok", false}, {"reason", "timeout"}});
    });
    // The deadline counts from the request: time spent waiting for the port counts too.
    pp->deadline.start(nDeadlineMs);
    pClient->timeout.stop();
    m_Probes[target.strName] = std::move(p);
    if (m_BusyPorts.value(target.strPort)) {
        pp->bWaitingOnPort = true;
        m_WaitingOnPort[target.strPort].push_back(target.strName);
        return;
    }
    StartProbe(target.strName);
}

void CExporter::StartProbe(const QString& strName) {
    Probe* pp = m_Probes.at(strName).get();
    pp->bWaitingOnPort = false;
    ++m_BusyPorts[pp->target.strPort];
    auto* pProcess = new QProcess(this);
    pp->pProcess = pProcess;
    pProcess->setStandardErrorFile(QProcess::nullDevice());
    pProcess->setStandardInputFile(QProcess::nullDevice());
    // A worker never outlives its exporter (killed, or stopped by its service manager).
    pProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect(pProcess, &QProcess::finished, this, [this, pp, pProcess] {
        QJsonObject result;
        const QList<QByteArray> lines = pProcess->readAllStandardOutput().trimmed().split('\n');
        const QJsonDocument doc = QJsonDocument::fromJson(lines.last());
        result = doc.isObject() ? doc.object() : QJsonObject{{"ok", false}, {"reason", "error"}};
        EndProbe(pp, result);
    });
    connect(pProcess, &QProcess::errorOccurred, this, [this, pp](QProcess::ProcessError eError) {
        if (eError == QProcess::FailedToStart)
            EndProbe(pp, {{"ok", false}, {"reason", "error"}});
    });
    pProcess->start(m_strWorker, {"--link", pp->target.strLink, "--json", "probe"});
}

void CExporter::StartNextProbe(const QString& strPort) {
    auto& queue = m_WaitingOnPort[strPort];
    while (!queue.empty() && !m_BusyPorts.value(strPort)) {
        const QString name = queue.front();
        queue.pop_front();
        if (m_Probes.count(name))
            StartProbe(name);
    }
    if (queue.empty())
        m_WaitingOnPort.erase(strPort);
}

void CExporter::EndProbe(Probe* pProbe, const QJsonObject& result) {
    if (pProbe->bEnded)
        return;
    pProbe->bEnded = true;
    pProbe->deadline.stop();
    const double seconds = static_cast<double>(pProbe->elapsed.nsecsElapsed()) / 1e9;
    const QString name = pProbe->target.strName;
    const QString port = pProbe->target.strPort;
    if (pProbe->pProcess) {
        pProbe->pProcess->disconnect(this);
        // A killed worker is reaped before it is deleted.
        QProcess* pProcess = pProbe->pProcess;
        if (pProcess->state() != QProcess::NotRunning)
            connect(pProcess, &QProcess::finished, pProcess, &QObject::deleteLater);
        else
            pProcess->deleteLater();
        if (--m_BusyPorts[port] <= 0)
            m_BusyPorts.remove(port);
    } else if (pProbe->bWaitingOnPort) {
        auto& queue = m_WaitingOnPort[port];
        queue.erase(std::remove(queue.begin(), queue.end(), name), queue.end());
    }
    result.value("ok").toBool() ? ++m_nProbesOk : ++m_nProbesFailed;
    m_dProbeSecondsSum += seconds;
    for (size_t i = 0; i < std::size(kProbeBuckets); ++i)
        if (seconds <= kProbeBuckets[i])
            ++m_ProbeBuckets[i];
    const QByteArray body = ProbeExposition(result, seconds);
    for (quint64 id : pProbe->waiters) {
        const auto it = std::find_if(m_Clients.begin(), m_Clients.end(), [id](const auto& c) { return c->nId == id; });
        if (it != m_Clients.end())
            Reply(it->get(), 200, body);
    }
    // Erased from the event loop: this runs inside the probe's own timer or process signal.
    std::unique_ptr<Probe> gone = std::move(m_Probes[name]);
    m_Probes.erase(name);
    QTimer::singleShot(0, this, [p = gone.release()] { delete p; });
    StartNextProbe(port);
}

QByteArray CExporter::OwnMetrics() const {
    QByteArray out;
    CFamily(&out, "qm3_exporter_probes_total", "counter", "Probes ended, by result.")
        .Sample(static_cast<double>(m_nProbesOk), Label("result", "success"))
        .Sample(static_cast<double>(m_nProbesFailed), Label("result", "failure"));
    {
        CFamily f(&out, "qm3_exporter_probe_duration_seconds", "histogram", "Duration of the probes.");
        for (size_t i = 0; i < std::size(kProbeBuckets); ++i)
            f.Sample(static_cast<double>(m_ProbeBuckets[i]), Label("le", QString::fromLatin1(Number(kProbeBuckets[i]))),
                     "_bucket");
        const double count = static_cast<double>(m_nProbesOk + m_nProbesFailed);
        f.Sample(count, Label("le", "+Inf"), "_bucket")
            .Sample(m_dProbeSecondsSum, {}, "_sum")
            .Sample(count, {}, "_count");
    }
    CFamily(&out, "qm3_exporter_probes_running", "gauge", "Probes running or waiting for their port.")
        .Sample(static_cast<double>(m_Probes.size()));
    {
        CFamily f(&out, "qm3_exporter_http_responses_total", "counter", "HTTP responses, by status code.");
        for (const auto& [status, n] : m_Responses)
            f.Sample(static_cast<double>(n), Label("code", QString::number(status)));
    }
    const ProcessFigures p = ReadProcessFigures();
    if (p.dCpuSeconds >= 0) {
        CFamily(&out, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.")
            .Sample(p.dCpuSeconds);
        CFamily(&out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.").Sample(p.dRssBytes);
    }
    CFamily(&out, "process_open_fds", "gauge", "Number of open file descriptors.").Sample(p.dOpenFds);
    CFamily(&out, "process_start_time_seconds", "gauge", "Start time of the process since the epoch in seconds.")
        .Sample(m_dStartTime);
    return out;
}

// ---- the command -----------------------------------------------------------------------------

int RunExporter(const QStringList& arguments) {
    QString listen = QString("127.0.0.1:%1").arg(EXPORTER_DEFAULT_PORT);
    QString fleet;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if ((a == "--listen" || a == "--fleet") && i + 1 < arguments.size()) {
            (a == "--listen" ? listen : fleet) = arguments[++i];
        } else if (a == "--help" || a == "-h") {
            std::fputs(qPrintable(CtlUsage()), stdout);
            return CTL_OK;
        } else {
            std::fprintf(stderr, "qm3ctl exporter: unexpected '%s'\nTry 'qm3ctl --help'.\n", qPrintable(CtlEscaped(a)));
            return CTL_USAGE;
        }
    }
    QString error;
    QHostAddress address;
    quint16 wPort = 0;
    if (fleet.isEmpty())
        error = "--fleet FILE is needed";
    else
        ParseListenAddress(listen, &address, &wPort, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qm3ctl exporter: %s\nTry 'qm3ctl --help'.\n", qPrintable(CtlEscaped(error)));
        return CTL_USAGE;
    }
    std::vector<ExporterTarget> targets;
    QStringList errors;
    if (!ReadExporterFleet(fleet, &targets, &errors)) {
        for (const QString& e : errors)
            std::fprintf(stderr, "qm3ctl exporter: %s\n", qPrintable(CtlEscaped(e)));
        return CTL_FILE_ERROR;
    }
    CExporter exporter(std::move(targets), QCoreApplication::applicationFilePath());
    if (!exporter.Listen(address, wPort, &error)) {
        std::fprintf(stderr, "qm3ctl exporter: cannot listen on %s: %s\n", qPrintable(CtlEscaped(listen)),
                     qPrintable(CtlEscaped(error)));
        return CTL_LINK_FAILED;
    }
    // The port chosen for port 0, for scripts and tests.
    std::printf("listening %s %u\n", qPrintable(address.toString()), exporter.Port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
