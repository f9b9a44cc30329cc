#include "cli/ctlexporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <crypt.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/sendroutine.h"
#include "cli/ctloptions.h"
#include "cli/ctltext.h"
#include "cli/fleetfile.h"

namespace {
// A connection that has sent nothing this long, or not taken its answer this long, holds its slot
// without purpose and gives it up for a new connection at a limit.
constexpr qint64 kSilentGraceMs = 250;
constexpr qint64 kAnsweredGraceMs = 1000;

// Upper bounds of the probe-duration histogram, in seconds: a sound processor answers a probe in
// 1.5 to 3 s over the network (1.8 s alone, up to 2.9 s with 200 at once), so the steps are finest
// there; the last is the probe's own deadline.
constexpr double kProbeBuckets[] = {0.25, 0.5, 1, 1.5, 1.75, 2, 2.25, 2.5, 3, 4, 6, 8};

// The devices of one RS485 port are read in turn and their results kept.
bool IsBusPort(const QString& strPort) { return strPort.startsWith(QLatin1String("rs485:")); }

const char* StatusText(int nStatus) {
    switch (nStatus) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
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

// The figures the standard client libraries export for a process, from /proc.
struct ProcessFigures {
    double dRssBytes = -1;
    double dVirtualBytes = -1;
    double dCpuSeconds = -1;
    double dStartTime = -1;   // since the epoch
    double dOpenFds = -1;
    double dMaxFds = -1;
};

// The boot time, for a process's start time in clock ticks after it.
double BootTime() {
    QFile stat("/proc/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : stat.readAll().split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toDouble();
    return -1;
}

ProcessFigures ReadProcessFigures() {
    ProcessFigures f;
    QFile stat("/proc/self/stat");
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name's closing parenthesis, which may itself hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
        // utime 14, stime 15, starttime 22, vsize 23, rss 24 in proc(5)'s numbering; fields[0] is
        // field 3 (state).
        if (fields.size() > 21 && ticks > 0) {
            f.dCpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
            f.dVirtualBytes = fields[20].toDouble();
            f.dRssBytes = fields[21].toDouble() * page;
            if (const double boot = BootTime(); boot > 0)
                f.dStartTime = boot + fields[19].toDouble() / ticks;
        }
    }
    f.dOpenFds = static_cast<double>(
        QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        f.dMaxFds = static_cast<double>(rl.rlim_cur);
    return f;
}
}   // namespace

// ---- the exposition --------------------------------------------------------------------------

QByteArray ProbeExposition(const QJsonObject& result, double dSeconds, double dAgeSeconds) {
    QByteArray out;
    const bool bUp = result.value("ok").toBool();
    // A port held by a user's session says nothing about the processor: no qm3_up, so that a rule
    // on qm3_up == 0 does not page for a room someone is tuning.
    const bool bBusy = !bUp && result.value("reason").toString() == QLatin1String("busy");
    CFamily(&out, "qm3_busy", "gauge",
            "1 when another program (a user's session) holds the processor's port; qm3_up is then not given.")
        .Sample(bBusy ? 1 : 0);
    if (!bBusy)
        CFamily(&out, "qm3_up", "gauge", "1 when the processor answered the probe, 0 when it did not.")
            .Sample(bUp ? 1 : 0);
    CFamily(&out, "qm3_probe_duration_seconds", "gauge", "How long the probe took.").Sample(dSeconds);
    CFamily(&out, "qm3_probe_age_seconds", "gauge",
            "How long ago the probe ended (0 when it ran for this request; devices of an RS485 bus are read in "
            "turn).")
        .Sample(dAgeSeconds);
    // The same under the names dashboards and rules made for multi-target probes look for.
    if (!bBusy)
        CFamily(&out, "probe_success", "gauge", "1 when the probe succeeded (the same as qm3_up).").Sample(bUp ? 1 : 0);
    CFamily(&out, "probe_duration_seconds", "gauge", "How long the probe took in seconds.").Sample(dSeconds);
    if (bBusy)
        return out;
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
    CFamily(&out, "qm3_device_info", "gauge", "The processor's device id, as a label.")
        .Sample(1, Label("device_id", QString::number(result.value("deviceId").toInt())));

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

// ---- the log ---------------------------------------------------------------------------------

namespace {
constexpr const char* kLevelNames[] = {"debug", "info", "warn", "error"};
}

bool ParseLogLevel(const QString& strText, ELogLevel* pLevel) {
    for (int i = 0; i < int(std::size(kLevelNames)); ++i)
        if (strText == QLatin1String(kLevelNames[i])) {
            *pLevel = static_cast<ELogLevel>(i);
            return true;
        }
    return false;
}

QByteArray LogLine(ELogLevel eLevel, const QByteArray& msg, const QList<QPair<QByteArray, QString>>& fields,
                   const QDateTime& when) {
    // Quoted when it holds a space, a quote, '=' or a control byte, so that one event stays one line
    // whatever a worker or a file said.
    auto value = [](const QByteArray& text) {
        bool bQuote = text.isEmpty();
        QByteArray out;
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == ' ' || c == '"' || c == '=' || c == '\\' || u < 32 || u == 127)
                bQuote = true;
            if (c == '"' || c == '\\')
                out += '\\', out += c;
            else if (c == '\n')
                out += "\\n";
            else if (u < 32 || u == 127)
                out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
            else
                out += c;
        }
        return bQuote ? '"' + out + '"' : out;
    };
    QByteArray line = "ts=" + when.toUTC().toString(Qt::ISODateWithMs).toLatin1() +
                      " level=" + kLevelNames[static_cast<int>(eLevel)] + " msg=" + value(msg);
    for (const auto& [key, text] : fields)
        line += ' ' + key + '=' + value(text.toUtf8());
    return line;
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

// ---- TLS and basic authentication ----------------------------------------------------------

namespace {
// A certificate, a chain or a key: far less than this.
constexpr qint64 kMaxPemFileSize = 1 << 20;

bool ReadPemFile(const QString& strPath, QByteArray* pBytes, QString* pError) {
    const QFileInfo info(strPath);
    QFile file(strPath);
    if (!info.exists())
        *pError = strPath + ": no such file";
    else if (!info.isFile())
        *pError = strPath + ": not a regular file";
    else if (info.size() > kMaxPemFileSize)
        *pError = QString("%1: larger than %2 bytes").arg(strPath).arg(kMaxPemFileSize);
    else if (!file.open(QIODevice::ReadOnly))
        *pError = strPath + ": " + file.errorString();
    else
        *pBytes = file.read(kMaxPemFileSize + 1);
    return pError->isEmpty();
}

// Whether keyPem is the private half of the first certificate in certPem. Qt takes a pair that
// does not match and then fails every handshake, so the pair is checked where it is read.
bool KeyFitsCertificate(const QByteArray& certPem, const QByteArray& keyPem) {
    // Never a passphrase prompt on the terminal: an encrypted key is refused before this.
    pem_password_cb* noPassphrase = [](char*, int, int, void*) { return 0; };
    BIO* certBio = BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, noPassphrase, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, noPassphrase, nullptr) : nullptr;
    const bool bFits = cert && key && X509_check_private_key(cert, key) == 1;
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(keyBio);
    BIO_free(certBio);
    // Nothing left in this thread's error queue for Qt's own use of OpenSSL to find.
    ERR_clear_error();
    return bFits;
}

bool ReadCertificates(const QString& strPath, QList<QSslCertificate>* pCerts, QString* pError) {
    QByteArray pem;
    if (!ReadPemFile(strPath, &pem, pError))
        return false;
    *pCerts = QSslCertificate::fromData(pem, QSsl::Pem);
    if (pCerts->isEmpty() || pCerts->first().isNull()) {
        *pError = strPath + ": no PEM certificate in it";
        return false;
    }
    return true;
}

// Compares every byte whatever the first difference: the time taken says nothing about how much
// of a guess was right.
bool SameBytes(const char* a, size_t nA, const char* b, size_t nB) {
    if (nA != nB)
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < nA; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool BcryptMatches(const QByteArray& password, const QByteArray& hash) {
    // crypt_r's state is large (tens of KiB) and must start zeroed.
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(password.constData(), hash.constData(), data.get());
    const bool bMatch = out && SameBytes(out, std::strlen(out), hash.constData(), static_cast<size_t>(hash.size()));
    std::memset(data.get(), 0, sizeof(crypt_data));
    return bMatch;
}
}   // namespace

bool MakeTlsConfiguration(const WebConfig& config, QSslConfiguration* pTls, QString* pError) {
    if (!QSslSocket::supportsSsl()) {
        *pError = "TLS is not available: Qt has no TLS backend here (" + QSslSocket::activeBackend() + ")";
        return false;
    }
    QList<QSslCertificate> chain;
    if (!ReadCertificates(config.strCertFile, &chain, pError))
        return false;
    QByteArray pem;
    if (!ReadPemFile(config.strKeyFile, &pem, pError))
        return false;
    QSslKey key;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa})
        if (key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey); !key.isNull())
            break;
    const bool bFits = !key.isNull() && KeyFitsCertificate(chain.first().toPem(), pem);
    std::fill(pem.begin(), pem.end(), '\0');
    if (key.isNull()) {
        *pError = config.strKeyFile + ": no PEM private key in it that can be read (RSA, EC or DSA, not encrypted)";
        return false;
    }
    if (!bFits) {
        *pError = config.strKeyFile + ": not the key of the certificate in " + config.strCertFile;
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(config.bTls13Only   ? QSsl::TlsV1_3OrLater
                    : config.bTls12Only ? QSsl::TlsV1_2
                                        : QSsl::TlsV1_2OrLater);
    if (config.bRequireClientCert) {
        QList<QSslCertificate> cas;
        if (!ReadCertificates(config.strClientCaFile, &cas, pError))
            return false;
        // Only these sign the clients let in, not the system's store.
        tls.setCaCertificates(cas);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    } else {
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    *pTls = tls;
    return true;
}

CBasicAuth::CBasicAuth() {
    m_CacheKey.resize(32);
    QRandomGenerator::system()->generate(m_CacheKey.begin(), m_CacheKey.end());
}

void CBasicAuth::SetUsers(const std::vector<std::pair<QString, QByteArray>>& users) {
    m_Users = users;
    m_Passed.clear();
}

bool CBasicAuth::Check(const QByteArray& header) {
    if (m_Users.empty())
        return true;
    if (header.size() < 6 || header.left(6).toLower() != "basic ")
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(header.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray& pair = *decoded;
    const qsizetype colon = pair.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray user = pair.left(colon);
    const QByteArray password = pair.mid(colon + 1);
    const auto it =
        std::find_if(m_Users.begin(), m_Users.end(), [&user](const auto& u) { return u.first.toUtf8() == user; });
    const bool bKnown = it != m_Users.end();
    // An unknown name costs a check as a known one does: the time tells nobody which names exist.
    const QByteArray& hash = bKnown ? it->second : m_Users.front().second;
    const QByteArray digest =
        QMessageAuthenticationCode::hash(user + '\0' + password + '\0' + hash, m_CacheKey, QCryptographicHash::Sha256);
    if (bKnown && m_Passed.contains(digest))
        return true;
    // crypt(3) reads up to a zero byte: "secret\0anything" must not pass as "secret".
    const bool bMatch = BcryptMatches(password, hash) && bKnown && !password.contains('\0');
    if (bMatch) {
        // Bounded: the users are few, and a full cache only costs checks again.
        if (m_Passed.size() >= 64)
            m_Passed.clear();
        m_Passed.insert(digest);
    }
    return bMatch;
}

void CHttpServer::incomingConnection(qintptr nDescriptor) {
    if (!m_Tls) {
        QTcpServer::incomingConnection(nDescriptor);
        return;
    }
    auto* pSocket = new QSslSocket(this);
    if (!pSocket->setSocketDescriptor(nDescriptor)) {
        delete pSocket;
        ::close(static_cast<int>(nDescriptor));
        return;
    }
    pSocket->setSslConfiguration(*m_Tls);
    addPendingConnection(pSocket);
}

// ---- the server ------------------------------------------------------------------------------

struct CExporter::Client {
    quint64 nId = 0;
    QPointer<QTcpSocket> pSocket;
    QString strPeer;
    // A TLS connection: its handshake has not started (its first bytes are awaited), or has.
    bool bTls = false;
    bool bTlsStarted = false;
    EClientState eState = EClientState::Reading;
    QElapsedTimer since;   // in its state
    QString strProbe;      // Waiting: the target
    QByteArray data;
    QTimer timeout;
};

struct CExporter::Probe {
    quint64 nSerial = 0;
    ExporterTarget target;
    std::vector<quint64> waiters;   // clients waiting for the answer
    QProcess* pProcess = nullptr;
    QTimer deadline;
    QElapsedTimer elapsed;   // since its worker started
    bool bBus = false;       // a device of an RS485 bus: its result is kept
    bool bWaitingOnPort = false;
    bool bEnded = false;
};

CExporter::CExporter(std::vector<ExporterTarget> targets, QString strWorker, QObject* pParent)
    : QObject(pParent), m_Targets(std::move(targets)), m_strWorker(std::move(strWorker)),
      m_ProbeBuckets(std::size(kProbeBuckets), 0) {
    m_Uptime.start();
    m_dStartTime = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Half the descriptors for connections: the rest for probes' workers and the process itself.
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        m_nMaxConnections =
            static_cast<int>(std::clamp<rlim_t>(rl.rlim_cur / 2, 8, static_cast<rlim_t>(EXPORTER_MAX_CONNECTIONS)));
    // One address never takes every slot (but on loopback every local user is 127.0.0.1).
    m_nMaxPeerConnections = std::min(EXPORTER_MAX_PEER_CONNECTIONS, std::max(1, m_nMaxConnections / 2));
    // A burst of scrapes queues in the kernel instead of being refused there.
    m_Server.setListenBacklogSize(512);
    connect(&m_Server, &QTcpServer::newConnection, this, &CExporter::OnNewConnection);
    connect(&m_Server, &QTcpServer::acceptError, this, &CExporter::OnAcceptError);
    for (const char* kind : {"accept", "descriptors", "worker"})
        m_Errors[kind] = 0;
}

CExporter::~CExporter() {
    for (auto& [name, probe] : m_Probes)
        if (probe->pProcess) {
            probe->pProcess->disconnect(this);
            probe->pProcess->kill();
            probe->pProcess->waitForFinished(1000);
        }
}

void CExporter::Log(ELogLevel eLevel, const QByteArray& msg, const QList<QPair<QByteArray, QString>>& fields) const {
    if (eLevel < m_eLogLevel)
        return;
    const QByteArray line = LogLine(eLevel, msg, fields, QDateTime::currentDateTimeUtc()) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

bool CExporter::Reload(const QString& strPath) {
    std::vector<ExporterTarget> targets;
    QStringList errors;
    if (!ReadExporterFleet(strPath, &targets, &errors)) {
        Log(ELogLevel::Error, "fleet file refused; the targets read before are kept",
            {{"file", strPath}, {"targets", QString::number(m_Targets.size())}, {"error", errors.join("; ")}});
        return false;
    }
    m_Targets = std::move(targets);
    Log(ELogLevel::Info, "fleet file read", {{"file", strPath}, {"targets", QString::number(m_Targets.size())}});
    WakeBuses();
    return true;
}

void CExporter::OnAcceptError(QAbstractSocket::SocketError eError) {
    // Qt stops accepting after a failed accept(): out of descriptors, a slot held without a request
    // gives one back, and accepting starts again shortly (at once it would fail in a busy loop).
    const bool bDescriptors = eError == QAbstractSocket::SocketResourceError;
    ++m_Errors[bDescriptors ? "descriptors" : "accept"];
    if (!m_bAcceptFailing)
        Log(ELogLevel::Error,
            bDescriptors ? "out of file descriptors: cannot accept connections" : "cannot accept connections",
            {{"error", m_Server.errorString()}});
    m_bAcceptFailing = true;
    DropIdleClient({});
    QTimer::singleShot(100, this, [this] { m_Server.resumeAccepting(); });
}

bool CExporter::SetWebConfig(const WebConfig& config, QString* pError) {
    std::optional<QSslConfiguration> tls;
    if (config.Tls()) {
        QSslConfiguration t;
        if (!MakeTlsConfiguration(config, &t, pError))
            return false;
        tls = t;
    }
    m_Server.SetTls(std::move(tls));
    m_Auth.SetUsers(config.users);
    return true;
}

bool CExporter::ReloadWebConfig(const QString& strPath) {
    WebConfig config;
    QStringList errors;
    QString error;
    if (!ReadWebConfig(strPath, &config, &errors) || !SetWebConfig(config, &error)) {
        Log(ELogLevel::Error, "web config refused; the one read before is kept",
            {{"file", strPath}, {"error", errors.isEmpty() ? error : errors.join("; ")}});
        return false;
    }
    Log(ELogLevel::Info, "web config read",
        {{"file", strPath},
         {"tls", m_Server.Tls() ? "on" : "off"},
         {"basic_auth_users", QString::number(config.users.size())}});
    return true;
}

bool CExporter::Listen(const QHostAddress& address, quint16 wPort, QString* pError) {
    if (!m_Server.listen(address, wPort)) {
        *pError = m_Server.errorString();
        return false;
    }
    WakeBuses();
    return true;
}

void CExporter::OnNewConnection() {
    static quint64 nNextId = 0;
    if (m_bAcceptFailing) {
        m_bAcceptFailing = false;
        Log(ELogLevel::Info, "accepting connections again");
    }
    while (QTcpSocket* pSocket = m_Server.nextPendingConnection()) {
        connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
        const QString peer = pSocket->peerAddress().toString();
        const auto fromPeer =
            std::count_if(m_Clients.begin(), m_Clients.end(), [&peer](const auto& c) { return c->strPeer == peer; });
        // A slot held without a request gives way before a new connection is refused.
        const bool bRoom = (fromPeer < m_nMaxPeerConnections || DropIdleClient(peer)) &&
                           (static_cast<int>(m_Clients.size()) < m_nMaxConnections || DropIdleClient({}));
        if (!bRoom) {
            pSocket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            pSocket->disconnectFromHost();
            ++m_Responses[503];
            continue;
        }
        auto c = std::make_unique<Client>();
        Client* pc = c.get();
        pc->nId = ++nNextId;
        pc->pSocket = pSocket;
        pc->strPeer = peer;
        pc->since.start();
        pc->timeout.setSingleShot(true);
        pc->bTls = qobject_cast<QSslSocket*>(pSocket) != nullptr;
        connect(&pc->timeout, &QTimer::timeout, this, [this, pc] {
            const auto* pTls = qobject_cast<QSslSocket*>(pc->pSocket.data());
            if (pc->eState == EClientState::Reading && pTls && !pTls->isEncrypted()) {
                // No answer can be read before the handshake: the slot is given back.
                Log(ELogLevel::Debug, "TLS handshake not done by the head's deadline", {{"peer", pc->strPeer}});
                DropClient(pc);
            } else if (pc->eState == EClientState::Reading)
                Reply(pc, 408, "request timeout\n");
            else if (pc->eState == EClientState::Waiting)
                OnWaiterTimeout(pc);
            else
                DropClient(pc);
        });
        pc->timeout.start(HTTP_HEAD_TIMEOUT_MS);
        if (auto* pTls = qobject_cast<QSslSocket*>(pSocket)) {
            // Which client failed and why, for whoever sets up the certificates; at debug level,
            // as anyone may connect and fail.
            connect(pTls, &QSslSocket::sslErrors, this, [this, pc](const QList<QSslError>& errors) {
                QStringList why;
                for (const QSslError& e : errors)
                    why << e.errorString();
                Log(ELogLevel::Debug, "TLS handshake failed", {{"peer", pc->strPeer}, {"error", why.join("; ")}});
            });
            connect(pTls, &QAbstractSocket::errorOccurred, this, [this, pc, pTls](QAbstractSocket::SocketError e) {
                if (e == QAbstractSocket::SslHandshakeFailedError)
                    Log(ELogLevel::Debug, "TLS handshake failed",
                        {{"peer", pc->strPeer}, {"error", pTls->errorString()}});
            });
        }
        connect(pSocket, &QTcpSocket::readyRead, this, [this, pc] { OnReadyRead(pc); });
        connect(pSocket, &QTcpSocket::disconnected, this, [this, pc] { DropClient(pc); });
        m_Clients.push_back(std::move(c));
    }
}

bool CExporter::DropIdleClient(const QString& strPeer) {
    // Only one that has sent part of a head, or nothing for a while (one just connected may not
    // have sent its request yet), or one that left its answer untaken (an answer may still be
    // going out).
    auto idle = [](const Client& c) {
        return (c.eState == EClientState::Reading && (!c.data.isEmpty() || c.since.elapsed() >= kSilentGraceMs)) ||
               (c.eState == EClientState::Answered && c.since.elapsed() >= kAnsweredGraceMs);
    };
    Client* pOldest = nullptr;
    for (const auto& c : m_Clients)
        if (idle(*c) && (strPeer.isEmpty() || c->strPeer == strPeer) &&
            (!pOldest || c->since.elapsed() > pOldest->since.elapsed()))
            pOldest = c.get();
    if (!pOldest)
        return false;
    ++m_nDroppedIdle;
    Log(ELogLevel::Debug, "connection dropped for a new one",
        {{"peer", pOldest->strPeer}, {"held_ms", QString::number(pOldest->since.elapsed())}});
    DropClient(pOldest);
    return true;
}

void CExporter::OnReadyRead(Client* pClient) {
    if (!pClient->pSocket)
        return;
    if (pClient->eState != EClientState::Reading) {
        pClient->pSocket->readAll();   // nothing after the request is read
        return;
    }
    if (pClient->bTls && !pClient->bTlsStarted) {
        StartTls(pClient);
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
    pClient->data.clear();
    Serve(pClient, request);
}

void CExporter::StartTls(Client* pClient) {
    auto* pSocket = static_cast<QSslSocket*>(pClient->pSocket.data());
    char first = 0;
    // Peeked, not read: the handshake reads these bytes itself.
    if (pSocket->peek(&first, 1) != 1)
        return;
    pClient->bTlsStarted = true;
    if (first == 0x16) {   // a TLS record carrying a handshake
        pSocket->startServerEncryption();
        return;
    }
    // Plain HTTP (or anything else) on the TLS port: refused, in words its sender can read.
    Reply(pClient, 400, "this port speaks HTTPS only: use https://\n");
}

void CExporter::Serve(Client* pClient, const HttpRequest& request) {
    // Every path, as Prometheus' exporters guard theirs. Neither the header nor the name it
    // carries is logged: a password typed in the wrong field would be.
    if (!m_Auth.Check(request.authorization)) {
        Log(ELogLevel::Debug, "request refused: no valid basic authentication", {{"peer", pClient->strPeer}});
        Reply(pClient, 401, "unauthorized\n",
              "WWW-Authenticate: Basic realm=\"qm3ctl exporter\", charset=\"UTF-8\"\r\n");
        return;
    }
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
        QStringList names;
        for (const ExporterTarget& t : m_Targets)
            names << t.strName;
        Reply(pClient, 200, QJsonDocument(PrometheusTargetGroups(names)).toJson(QJsonDocument::Compact), {},
              "application/json");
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
    // The request waits up to its scrape's timeout, its probe's time for its port included; the
    // probe itself has its own deadline from its start.
    RequestProbe(pClient, *it, ProbeDeadlineMs(request, REQUEST_WAIT_LIMIT_MS));
}

void CExporter::Reply(Client* pClient, int nStatus, const QByteArray& body, const QByteArray& extraHeaders,
                      const QByteArray& contentType) {
    ++m_Responses[nStatus];
    pClient->eState = EClientState::Answered;
    pClient->since.restart();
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
    pClient->timeout.start(HTTP_ANSWER_LINGER_MS);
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
    pClient->eState = EClientState::Waiting;
    pClient->since.restart();
    pClient->strProbe = target.strName;
    // Each request is answered by its own deadline, whichever request started the probe.
    pClient->timeout.start(nDeadlineMs);
    if (IsBusPort(target.strPort)) {
        Bus& bus = m_Buses[target.strPort];
        const bool bWasIdle = !bus.wanted.isValid() || bus.wanted.elapsed() > ClockMs(BUS_IDLE_MS);
        bus.wanted.start();
        if (bWasIdle && !m_BusyPorts.value(target.strPort))
            StartNextProbe(target.strPort);
        if (const auto it = bus.devices.find(target.strName);
            it != bus.devices.end() && it->second.ended.isValid() &&
            it->second.ended.elapsed() <= ClockMs(BUS_RESULT_MAX_AGE_MS)) {
            const BusDevice& d = it->second;
            Reply(pClient, 200, ProbeExposition(d.result, d.dSeconds, static_cast<double>(d.ended.elapsed()) / 1000.0));
            return;
        }
    }
    // A probe of this target already runs or waits for its port: wait for its answer; never two
    // links.
    if (const auto it = m_Probes.find(target.strName); it != m_Probes.end()) {
        Probe* pp = it->second.get();
        pp->waiters.push_back(pClient->nId);
        // It goes on for the latest deadline of its requests, but never beyond its own limit,
        // which counts from its start; a bus's read keeps its own.
        if (!pp->bBus && !pp->bWaitingOnPort) {
            const qint64 limit = m_nProbeDeadlineMs - pp->elapsed.elapsed();
            const int ms = static_cast<int>(std::max<qint64>(0, std::min<qint64>(nDeadlineMs, limit)));
            if (ms > pp->deadline.remainingTime())
                pp->deadline.start(ms);
        }
        return;
    }
    Probe* pp = NewProbe(target);
    pp->waiters.push_back(pClient->nId);
    if (m_BusyPorts.value(target.strPort)) {
        // Time spent waiting for the port is the request's, not the probe's.
        pp->bWaitingOnPort = true;
        m_WaitingOnPort[target.strPort].push_back(target.strName);
        return;
    }
    StartProbe(target.strName);
}

CExporter::Probe* CExporter::NewProbe(const ExporterTarget& target) {
    static quint64 nNextSerial = 0;
    auto p = std::make_unique<Probe>();
    Probe* pp = p.get();
    pp->nSerial = ++nNextSerial;
    pp->target = target;
    pp->bBus = IsBusPort(target.strPort);
    pp->deadline.setSingleShot(true);
    connect(&pp->deadline, &QTimer::timeout, this, [this, pp] {
        if (pp->pProcess)
            pp->pProcess->kill();
        EndProbe(pp, {{"ok", false}, {"reason", "timeout"}});
    });
    m_Probes[target.strName] = std::move(p);
    return pp;
}

void CExporter::WakeBuses() {
    for (const ExporterTarget& t : m_Targets)
        if (IsBusPort(t.strPort) && !m_Buses[t.strPort].wanted.isValid()) {
            m_Buses[t.strPort].wanted.start();
            if (!m_BusyPorts.value(t.strPort))
                StartNextProbe(t.strPort);
        }
}

void CExporter::StartBusRead(const QString& strPort) {
    Bus& bus = m_Buses[strPort];
    if (!bus.wanted.isValid() || bus.wanted.elapsed() > ClockMs(BUS_IDLE_MS))
        return;
    // Wakes this again when the port may be free or a device due.
    auto wakeIn = [this, &bus, strPort](qint64 nMs) {
        if (bus.bWakeScheduled)
            return;
        bus.bWakeScheduled = true;
        QTimer::singleShot(static_cast<int>(std::max<qint64>(1, nMs)), this, [this, strPort] {
            m_Buses[strPort].bWakeScheduled = false;
            if (!m_BusyPorts.value(strPort))
                StartNextProbe(strPort);
        });
    };
    if (bus.heldSince.isValid() && bus.heldSince.elapsed() < ClockMs(BUS_BUSY_RETRY_MS)) {
        wakeIn(ClockMs(BUS_BUSY_RETRY_MS) - bus.heldSince.elapsed());
        return;
    }
    // The device read longest ago (one never read first), in the fleet file's order.
    const ExporterTarget* pNext = nullptr;
    qint64 nNextAge = -1;
    for (const ExporterTarget& t : m_Targets) {
        if (t.strPort != strPort || m_Probes.count(t.strName))
            continue;
        const auto it = bus.devices.find(t.strName);
        const qint64 age = it == bus.devices.end() || !it->second.started.isValid() ? std::numeric_limits<qint64>::max()
                                                                                    : it->second.started.elapsed();
        if (age > nNextAge)
            pNext = &t, nNextAge = age;
    }
    if (!pNext)
        return;
    if (nNextAge < ClockMs(BUS_REREAD_MS)) {
        wakeIn(ClockMs(BUS_REREAD_MS) - nNextAge);
        return;
    }
    NewProbe(*pNext);
    StartProbe(pNext->strName);
}

void CExporter::OnWaiterTimeout(Client* pClient) {
    const auto it = m_Probes.find(pClient->strProbe);
    if (it != m_Probes.end()) {
        Probe* pp = it->second.get();
        auto& waiters = pp->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), pClient->nId), waiters.end());
        // Nobody waits for it any more and nothing keeps its result: it does not take the port.
        if (waiters.empty() && pp->bWaitingOnPort && !pp->bBus)
            ForgetProbe(pp);
    }
    const double seconds = static_cast<double>(pClient->since.nsecsElapsed()) / 1e9;
    Log(ELogLevel::Warn, "probe failed",
        {{"target", pClient->strProbe},
         {"reason", "timeout"},
         {"seconds", QString::number(seconds, 'f', 3)},
         {"error", "this request's own deadline passed; the probe goes on for the others"}});
    Reply(pClient, 200, ProbeExposition({{"ok", false}, {"reason", "timeout"}}, seconds));
}

namespace {
// What a worker needs while it starts (its pipes, the child's own notifier, the exec check).
constexpr int kWorkerDescriptors = 8;

// Descriptors this process may still open; -1 when unlimited or unknown.
qint64 DescriptorsLeft() {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return -1;
    const qint64 open = QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
    return static_cast<qint64>(rl.rlim_cur) - open;
}
}   // namespace

void CExporter::StartProbe(const QString& strName) {
    Probe* pp = m_Probes.at(strName).get();
    pp->bWaitingOnPort = false;
    ++m_BusyPorts[pp->target.strPort];
    // The probe's own deadline counts from here; a request stops waiting at its own. Without a
    // kept result, the probe ends with its last request.
    pp->elapsed.start();
    qint64 nDeadlineMs = m_nProbeDeadlineMs;
    if (pp->bBus) {
        nDeadlineMs = std::min<qint64>(nDeadlineMs, ClockMs(BUS_READ_DEADLINE_MS));
        m_Buses[pp->target.strPort].devices[strName].started.start();
    } else {
        qint64 nLatest = 0;
        for (quint64 id : pp->waiters)
            if (const Client* pClient = FindClient(id))
                nLatest = std::max<qint64>(nLatest, pClient->timeout.remainingTime());
        nDeadlineMs = std::min(nDeadlineMs, nLatest);
    }
    pp->deadline.start(static_cast<int>(nDeadlineMs));
    // Without descriptors for its pipes a worker cannot start: the exporter's own trouble, not
    // the processor's. Reported from the event loop, as a worker that failed to start is: this may
    // run inside StartNextProbe's walk of the port's queue.
    if (const qint64 left = DescriptorsLeft(); left >= 0 && left < kWorkerDescriptors) {
        QTimer::singleShot(0, this, [this, strName, left, nSerial = pp->nSerial] {
            if (const auto it = m_Probes.find(strName); it != m_Probes.end() && it->second->nSerial == nSerial)
                FailProbe(it->second.get(), "descriptors",
                          QString("out of file descriptors (%1 left): cannot start a probe").arg(left));
        });
        return;
    }
    auto* pProcess = new QProcess(this);
    pp->pProcess = pProcess;
    pProcess->setStandardInputFile(QProcess::nullDevice());
    // A worker never outlives its exporter (killed, or stopped by its service manager).
    pProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect(pProcess, &QProcess::finished, this, [this, pp, pProcess] {
        QJsonObject result;
        const QList<QByteArray> lines = pProcess->readAllStandardOutput().trimmed().split('\n');
        const QJsonDocument doc = QJsonDocument::fromJson(lines.last());
        result = doc.isObject() ? doc.object() : QJsonObject{{"ok", false}, {"reason", "error"}};
        EndProbe(pp, result, pProcess->readAllStandardError());
    });
    // Queued: start() reports a failure before it returns, inside StartNextProbe's walk.
    connect(
        pProcess, &QProcess::errorOccurred, this,
        [this, strName, pProcess = QPointer<QProcess>(pProcess)](QProcess::ProcessError eError) {
            // The probe may have ended meanwhile (its deadline), and be gone.
            const auto it = m_Probes.find(strName);
            if (eError != QProcess::FailedToStart || !pProcess || it == m_Probes.end() ||
                it->second->pProcess != pProcess)
                return;
            const qint64 left = DescriptorsLeft();
            const bool bDescriptors = left >= 0 && left < kWorkerDescriptors;
            FailProbe(it->second.get(), bDescriptors ? "descriptors" : "worker",
                      "cannot start a probe: " + pProcess->errorString());
        },
        Qt::QueuedConnection);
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
    if (IsBusPort(strPort) && !m_BusyPorts.value(strPort))
        StartBusRead(strPort);
}

CExporter::Client* CExporter::FindClient(quint64 nId) const {
    const auto it = std::find_if(m_Clients.begin(), m_Clients.end(), [nId](const auto& c) { return c->nId == nId; });
    return it == m_Clients.end() ? nullptr : it->get();
}

void CExporter::EndProbe(Probe* pProbe, const QJsonObject& result, const QByteArray& workerError) {
    if (pProbe->bEnded)
        return;
    const double seconds = static_cast<double>(pProbe->elapsed.nsecsElapsed()) / 1e9;
    const bool bOk = result.value("ok").toBool();
    bOk ? ++m_nProbesOk : ++m_nProbesFailed;
    m_dProbeSecondsSum += seconds;
    for (size_t i = 0; i < std::size(kProbeBuckets); ++i)
        if (seconds <= kProbeBuckets[i])
            ++m_ProbeBuckets[i];
    QList<QPair<QByteArray, QString>> fields{{"target", pProbe->target.strName},
                                             {"seconds", QString::number(seconds, 'f', 3)}};
    if (bOk) {
        Log(ELogLevel::Debug, "probe succeeded", fields);
    } else if (result.value("reason").toString() == QLatin1String("busy")) {
        // Not a failure of the processor: someone is using it.
        Log(ELogLevel::Info, "port held by another program", fields);
    } else {
        // The worker's own words: its JSON's error, or what it printed when it gave none.
        QString why = result.value("error").toString();
        if (why.isEmpty())
            why = QString::fromUtf8(workerError.trimmed().split('\n').last()).left(300);
        fields.insert(1, {"reason", result.value("reason").toString(QStringLiteral("error"))});
        if (!why.isEmpty())
            fields.append({"error", why});
        Log(ELogLevel::Warn, "probe failed", fields);
    }
    if (pProbe->bBus) {
        Bus& bus = m_Buses[pProbe->target.strPort];
        // The port is the same for every device on it: all of them are busy.
        const bool bHeld = result.value("reason").toString() == QLatin1String("busy");
        if (bHeld)
            bus.heldSince.start();
        for (const ExporterTarget& t : m_Targets)
            if (t.strName == pProbe->target.strName || (bHeld && t.strPort == pProbe->target.strPort)) {
                BusDevice& d = bus.devices[t.strName];
                d.result = result;
                d.dSeconds = seconds;
                d.ended.start();
            }
    }
    const QByteArray body = ProbeExposition(result, seconds);
    for (quint64 id : pProbe->waiters)
        if (Client* pClient = FindClient(id); pClient && pClient->eState == EClientState::Waiting)
            Reply(pClient, 200, body);
    ForgetProbe(pProbe);
}

void CExporter::FailProbe(Probe* pProbe, const QString& strKind, const QString& strWhy) {
    if (pProbe->bEnded)
        return;
    ++m_Errors[strKind];
    Log(ELogLevel::Error, "the exporter cannot probe", {{"target", pProbe->target.strName}, {"error", strWhy}});
    for (quint64 id : pProbe->waiters)
        if (Client* pClient = FindClient(id); pClient && pClient->eState == EClientState::Waiting)
            Reply(pClient, 503, "exporter error: " + strWhy.toUtf8() + '\n', "Retry-After: 5\r\n");
    ForgetProbe(pProbe);
}

void CExporter::ForgetProbe(Probe* pProbe) {
    pProbe->bEnded = true;
    pProbe->deadline.stop();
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
    }
    if (pProbe->bWaitingOnPort) {
        auto& queue = m_WaitingOnPort[port];
        queue.erase(std::remove(queue.begin(), queue.end(), name), queue.end());
    } else if (--m_BusyPorts[port] <= 0) {
        m_BusyPorts.remove(port);
    }
    // Erased from the event loop: this runs inside the probe's own timer or process signal.
    std::unique_ptr<Probe> gone = std::move(m_Probes[name]);
    m_Probes.erase(name);
    QTimer::singleShot(0, this, [p = gone.release()] { delete p; });
    StartNextProbe(port);
}

QByteArray CExporter::OwnMetrics() const {
    QByteArray out;
    CFamily(&out, "qm3_exporter_build_info", "gauge", "The exporter's version and the Qt it runs on, as labels.")
        .Sample(1, Label("version", QCoreApplication::applicationVersion()) + ',' + Label("qt_version", qVersion()));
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
        CFamily f(&out, "qm3_exporter_http_connections", "gauge",
                  "HTTP connections held, by state (reading a request, waiting for a probe, answered).");
        const std::pair<EClientState, const char*> states[] = {{EClientState::Reading, "reading"},
                                                               {EClientState::Waiting, "waiting"},
                                                               {EClientState::Answered, "answered"}};
        for (const auto& [state, name] : states)
            f.Sample(static_cast<double>(std::count_if(m_Clients.begin(), m_Clients.end(),
                                                       [s = state](const auto& c) { return c->eState == s; })),
                     Label("state", name));
    }
    {
        CFamily f(&out, "qm3_exporter_errors_total", "counter",
                  "The exporter's own failures, by kind: accept, descriptors (out of file descriptors), worker "
                  "(a probe's worker could not start). Probes they hit are answered 503.");
        for (const auto& [kind, n] : m_Errors)
            f.Sample(static_cast<double>(n), Label("kind", kind));
    }
    CFamily(&out, "qm3_exporter_http_connections_dropped_total", "counter",
            "Connections dropped at the connection limits to make room for a new one (slow or idle ones).")
        .Sample(static_cast<double>(m_nDroppedIdle));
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
    if (p.dVirtualBytes >= 0)
        CFamily(&out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.").Sample(p.dVirtualBytes);
    CFamily(&out, "process_open_fds", "gauge", "Number of open file descriptors.").Sample(p.dOpenFds);
    if (p.dMaxFds >= 0)
        CFamily(&out, "process_max_fds", "gauge", "Maximum number of open file descriptors.").Sample(p.dMaxFds);
    CFamily(&out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.")
        .Sample(p.dStartTime >= 0 ? p.dStartTime : m_dStartTime);
    return out;
}

// ---- the command -----------------------------------------------------------------------------

namespace {
int gSignalFds[2] = {-1, -1};

void OnExporterSignal(int nSignal) {
    const char c = static_cast<char>(nSignal);
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &c, 1);
}

// SIGHUP reads the fleet file and the web configuration again; SIGTERM and SIGINT end the
// exporter (status 0, its workers killed). Handled in the event loop, never inside the handler.
bool InstallExporterSignals(CExporter* pExporter, const QString& strFleet, const QString& strWebConfig) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0)
        return false;
    auto* pNotifier = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, pExporter);
    QObject::connect(pNotifier, &QSocketNotifier::activated, pExporter, [pExporter, strFleet, strWebConfig] {
        char c = 0;
        if (::read(gSignalFds[0], &c, 1) != 1)
            return;
        if (c == SIGHUP) {
            pExporter->Reload(strFleet);
            if (!strWebConfig.isEmpty())
                pExporter->ReloadWebConfig(strWebConfig);
            return;
        }
        pExporter->Log(ELogLevel::Info, "stopping", {{"signal", c == SIGINT ? "SIGINT" : "SIGTERM"}});
        QCoreApplication::exit(CTL_OK);
    });
    struct sigaction sa {};
    sa.sa_handler = OnExporterSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int n : {SIGHUP, SIGTERM, SIGINT})
        sigaction(n, &sa, nullptr);
    return true;
}
}   // namespace

int RunExporter(const QStringList& arguments) {
    QString listen = QString("127.0.0.1:%1").arg(EXPORTER_DEFAULT_PORT);
    QString fleet;
    QString level = "info";
    QString webConfig;
    bool bWebConfig = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if ((a == "--listen" || a == "--fleet" || a == "--log.level") && i + 1 < arguments.size()) {
            (a == "--listen" ? listen : a == "--fleet" ? fleet : level) = arguments[++i];
        } else if (a.startsWith("--log.level=")) {
            level = a.mid(12);
        } else if (a == "--web.config.file" && i + 1 < arguments.size()) {
            webConfig = arguments[++i];
            bWebConfig = true;
        } else if (a.startsWith("--web.config.file=")) {
            webConfig = a.mid(18);
            bWebConfig = true;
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
    ELogLevel eLevel = ELogLevel::Info;
    if (fleet.isEmpty())
        error = "--fleet FILE is needed";
    else if (bWebConfig && webConfig.isEmpty())
        error = "--web.config.file: expected a FILE";
    else if (!ParseLogLevel(level, &eLevel))
        error = QString("--log.level %1: expected debug, info, warn or error").arg(level);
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
    // Before anything listens: a server that would serve in the clear, or without the users
    // asked for, must not start at all.
    WebConfig web;
    if (bWebConfig && !ReadWebConfig(webConfig, &web, &errors)) {
        for (const QString& e : errors)
            std::fprintf(stderr, "qm3ctl exporter: %s\n", qPrintable(CtlEscaped(e)));
        return CTL_FILE_ERROR;
    }
    // A connection and a worker's pipes for every probe: hundreds at once pass the usual soft limit
    // of 1024 descriptors. The connection limits follow what is taken.
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    const qsizetype nTargets = static_cast<qsizetype>(targets.size());
    CExporter exporter(std::move(targets), QCoreApplication::applicationFilePath());
    exporter.SetLogLevel(eLevel);
    if (!exporter.SetWebConfig(web, &error)) {
        std::fprintf(stderr, "qm3ctl exporter: %s\n", qPrintable(CtlEscaped(error)));
        return CTL_FILE_ERROR;
    }
    if (!web.users.empty() && !web.Tls())
        exporter.Log(ELogLevel::Warn, "basic authentication without TLS: passwords cross the network in the clear");
    if (!InstallExporterSignals(&exporter, fleet, webConfig))
        exporter.Log(ELogLevel::Warn, "no signal handling: SIGHUP will not read the fleet file again");
    if (!exporter.Listen(address, wPort, &error)) {
        exporter.Log(ELogLevel::Error, "cannot listen", {{"address", listen}, {"error", error}});
        std::fprintf(stderr, "qm3ctl exporter: cannot listen on %s: %s\n", qPrintable(CtlEscaped(listen)),
                     qPrintable(CtlEscaped(error)));
        return CTL_LINK_FAILED;
    }
    exporter.Log(ELogLevel::Info, "listening",
                 {{"address", QString("%1:%2").arg(address.toString()).arg(exporter.Port())},
                  {"version", QCoreApplication::applicationVersion()},
                  {"fleet", fleet},
                  {"targets", QString::number(nTargets)},
                  {"tls", web.Tls() ? "on" : "off"},
                  {"basic_auth_users", QString::number(web.users.size())}});
    // The port chosen for port 0, for scripts and tests.
    std::printf("listening %s %u\n", qPrintable(address.toString()), exporter.Port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
