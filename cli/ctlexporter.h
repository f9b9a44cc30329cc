#pragma once
// `qm3ctl exporter`: an HTTP endpoint for Prometheus in the multi-target style. /probe?target=NAME
// runs one read-only probe of a processor named in the fleet file (a `qm3ctl probe` worker
// process, so every probe has its own engine state) and answers in the text exposition format;
// /metrics gives the exporter's own figures.

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/exporterinput.h"
#include "cli/webconfig.h"

class QProcess;
class QTcpSocket;

inline constexpr quint16 EXPORTER_DEFAULT_PORT = 9773;
// A request's head within this, or the connection is answered 408: a scraper sends its head at
// once, and a connection that trickles it must not keep its slot for long.
inline constexpr int HTTP_HEAD_TIMEOUT_MS = 2000;
// An answer the client has not read by then is dropped.
inline constexpr int HTTP_ANSWER_LINGER_MS = 5000;
// A probe's own deadline: a sound processor answers in about 2 s; Prometheus' default
// scrape_timeout is 10 s.
inline constexpr int PROBE_DEADLINE_MS = 8000;
// A request without a scrape timeout waits at most this for its answer, a wait for the port
// included.
inline constexpr int REQUEST_WAIT_LIMIT_MS = 60000;
// The devices of one RS485 port share its 200 ms request pace: a probe takes about 1.9 s, so 12
// of them take longer than a 15 s scrape interval. The exporter reads them in turn for as long as
// scrapes ask (and from its start), and answers each scrape with its device's latest result and
// that result's age. A read of a bus device ends by this (a lost reply costs about 1.2 s: three
// fit) so that a silent device holds the others back as little as it can.
inline constexpr int BUS_READ_DEADLINE_MS = 6000;
// No device of a bus read again sooner: a small bus leaves its port free for a user's session.
inline constexpr int BUS_REREAD_MS = 10000;
// A result older than this is not served: the scrape waits for a read of its device.
inline constexpr int BUS_RESULT_MAX_AGE_MS = 60000;
// A port found held by another program is tried again after this.
inline constexpr int BUS_BUSY_RETRY_MS = 5000;
// A bus nobody has scraped this long is no longer read.
inline constexpr int BUS_IDLE_MS = 120000;
// Connections held at once, and from one peer address; also no more than half the descriptors
// the process may open. At a limit the connection that has held its slot longest without a
// request (or without reading its answer) is dropped for the new one; only when every slot is
// waiting for a probe is the new connection answered 503.
inline constexpr int EXPORTER_MAX_CONNECTIONS = 1024;
inline constexpr int EXPORTER_MAX_PEER_CONNECTIONS = 256;

// ---- the exposition --------------------------------------------------------------------------

// A probe's answer as Prometheus reads it. result: the worker's JSON line (ok or not);
// dSeconds: how long the probe took; dAgeSeconds: how long ago it ended (a bus's kept result).
QByteArray ProbeExposition(const QJsonObject& result, double dSeconds, double dAgeSeconds = 0);

// --log.level: what reaches stderr, one line an event, in the logfmt style of Prometheus' own
// exporters (ts=... level=... msg="..." key=value).
enum class ELogLevel { Debug, Info, Warn, Error };
bool ParseLogLevel(const QString& strText, ELogLevel* pLevel);
// One line without its line feed; fields: key and value, values quoted where they need it.
QByteArray LogLine(ELogLevel eLevel, const QByteArray& msg, const QList<QPair<QByteArray, QString>>& fields,
                   const QDateTime& when);

// "ADDR:PORT" or "[ADDR]:PORT" of --listen.
bool ParseListenAddress(const QString& strText, QHostAddress* pAddress, quint16* pPort, QString* pError);

// ---- TLS and basic authentication ----------------------------------------------------------

// The server's side of TLS from a web configuration: its certificate chain and key, and the CA
// that signs clients' certificates when they are required. False with a message naming the file.
bool MakeTlsConfiguration(const WebConfig& config, QSslConfiguration* pTls, QString* pError);

// Basic authentication against bcrypt hashes, checked by the system's crypt(3). A hash takes tens
// of milliseconds to check, so a name and password that passed are remembered (as a keyed digest,
// never in the clear) until the users change.
class CBasicAuth {
public:
    CBasicAuth();
    void SetUsers(const std::vector<std::pair<QString, QByteArray>>& users);
    bool Enabled() const { return !m_Users.empty(); }
    // header: the Authorization header's value ("Basic BASE64"), empty when none was sent.
    bool Check(const QByteArray& header);

private:
    std::vector<std::pair<QString, QByteArray>> m_Users;
    QByteArray m_CacheKey;
    QSet<QByteArray> m_Passed;
};

// Accepts connections as a QTcpServer does, or as TLS sockets whose handshake has not started:
// the exporter starts it once the first bytes show a TLS client, so that a handshake counts as the
// request's head does (its deadline, the connection limits).
class CHttpServer : public QTcpServer {
public:
    void SetTls(std::optional<QSslConfiguration> tls) { m_Tls = std::move(tls); }
    bool Tls() const { return m_Tls.has_value(); }

protected:
    void incomingConnection(qintptr nDescriptor) override;

private:
    std::optional<QSslConfiguration> m_Tls;
};

// ---- the server ------------------------------------------------------------------------------

class CExporter : public QObject {
    Q_OBJECT

public:
    // strWorker: the qm3ctl to run for each probe.
    CExporter(std::vector<ExporterTarget> targets, QString strWorker, QObject* pParent = nullptr);
    ~CExporter() override;

    bool Listen(const QHostAddress& address, quint16 wPort, QString* pError);
    quint16 Port() const { return m_Server.serverPort(); }
    void SetProbeDeadlineMs(int nMs) { m_nProbeDeadlineMs = nMs; }
    void SetLogLevel(ELogLevel eLevel) { m_eLogLevel = eLevel; }
    // Reads the fleet file again; a file that is refused leaves the targets as they were. Probes
    // under way end as they would have.
    bool Reload(const QString& strPath);
    // TLS and users from a web configuration for the connections accepted from now on; false
    // (and nothing changed) when its files cannot be read.
    bool SetWebConfig(const WebConfig& config, QString* pError);
    // Reads the web configuration again; a refused one is logged and the one before kept.
    bool ReloadWebConfig(const QString& strPath);
    void Log(ELogLevel eLevel, const QByteArray& msg, const QList<QPair<QByteArray, QString>>& fields = {}) const;

private:
    struct Client;
    struct Probe;
    enum class EClientState { Reading, Waiting, Answered };

    void OnNewConnection();
    void OnAcceptError(QAbstractSocket::SocketError eError);
    void OnReadyRead(Client* pClient);
    // A TLS connection's first bytes: a handshake starts, or a plain request is told why not.
    void StartTls(Client* pClient);
    void Serve(Client* pClient, const HttpRequest& request);
    void Reply(Client* pClient, int nStatus, const QByteArray& body, const QByteArray& extraHeaders = {},
               const QByteArray& contentType = {});
    void DropClient(Client* pClient);
    // Drops the connection of strPeer (any peer if empty) that has held its slot longest without
    // a request being probed for it; false when there is none.
    bool DropIdleClient(const QString& strPeer);
    // nDeadlineMs: this request's own deadline for the probe.
    void RequestProbe(Client* pClient, const ExporterTarget& target, int nDeadlineMs);
    void StartNextProbe(const QString& strPort);
    // A request's own deadline passed before the probe ended: it is answered as timed out.
    void OnWaiterTimeout(Client* pClient);
    void StartProbe(const QString& strName);
    Probe* NewProbe(const ExporterTarget& target);
    // A bus's next device, the one read longest ago, when its port is free and it is wanted.
    void StartBusRead(const QString& strPort);
    // From Listen and Reload: every bus starts being read before its first scrape.
    void WakeBuses();
    void EndProbe(Probe* pProbe, const QJsonObject& result, const QByteArray& workerError = {});
    // The exporter itself could not run the probe: its waiters are answered 503, not as a device
    // that is down.
    void FailProbe(Probe* pProbe, const QString& strKind, const QString& strWhy);
    void ForgetProbe(Probe* pProbe);
    Client* FindClient(quint64 nId) const;
    QByteArray OwnMetrics() const;

    CHttpServer m_Server;
    CBasicAuth m_Auth;
    std::vector<ExporterTarget> m_Targets;
    QString m_strWorker;
    int m_nProbeDeadlineMs = PROBE_DEADLINE_MS;
    ELogLevel m_eLogLevel = ELogLevel::Info;
    bool m_bAcceptFailing = false;
    std::vector<std::unique_ptr<Client>> m_Clients;
    int m_nMaxConnections = EXPORTER_MAX_CONNECTIONS;
    int m_nMaxPeerConnections = EXPORTER_MAX_PEER_CONNECTIONS;
    // The running probe of each target (one at a time: a second request waits for its answer)
    // and, per port, the targets waiting for the port to be free.
    std::map<QString, std::unique_ptr<Probe>> m_Probes;
    std::map<QString, std::deque<QString>> m_WaitingOnPort;
    QHash<QString, int> m_BusyPorts;
    // The RS485 ports' kept results, by port and target.
    struct BusDevice {
        QJsonObject result;
        double dSeconds = 0;
        QElapsedTimer started;   // its latest read
        QElapsedTimer ended;     // when result came
    };
    struct Bus {
        std::map<QString, BusDevice> devices;
        QElapsedTimer wanted;      // since a scrape last asked
        QElapsedTimer heldSince;   // the port was found held by another program
        bool bWakeScheduled = false;
    };
    std::map<QString, Bus> m_Buses;

    // Own figures.
    QElapsedTimer m_Uptime;
    double m_dStartTime = 0;
    quint64 m_nProbesOk = 0;
    quint64 m_nProbesFailed = 0;
    double m_dProbeSecondsSum = 0;
    std::vector<quint64> m_ProbeBuckets;   // cumulative counts per kProbeBuckets bound
    std::map<int, quint64> m_Responses;    // by HTTP status
    quint64 m_nDroppedIdle = 0;            // connections dropped for a new one
    std::map<QString, quint64> m_Errors;   // the exporter's own, by kind
};

// Runs the exporter; returns the exit status. arguments: after "exporter".
int RunExporter(const QStringList& arguments);
