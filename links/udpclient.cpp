/*
 * Finds devices on the network by sending one short datagram and collecting the IPv4 addresses
 * that answer until a timer runs out. The free functions settle where the datagram goes: an
 * address from the environment, or a broadcast spread over the usable interfaces. StartSearch then
 * opens a fresh socket and sends, OnReadyRead appends each sender to the results, and EndSearch
 * closes the socket and emits searchFinished. Everything runs from the event loop, so the caller
 * must keep it turning for answers and the time-out to arrive.
 */
#include "links/udpclient.h"

#include <QNetworkDatagram>
#include <QtGlobal>

#include <cerrno>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/trace.h"

// The Wireshark dissector reads the answers as this does.
static_assert(UDP_REPLY_MAX == SEARCH_REPLY_MAX && UDP_SEARCH_WINDOW_MS == SEARCH_WINDOW_MS);

uint16_t gUDPDeviceSearchEnd = 0;

namespace {
const char kSearchPayload[] = "QM3V1.0";
// The seven characters without the terminating zero, so sizeof, which gives 8, would send one byte
// too many.
constexpr int kSearchPayloadSize = 7;

// Answers are outside input: keep the trace line one printable line.
std::string Printable(const QByteArray& data) {
    std::string s;
    for (const char c : data)
        s += (c >= 0x20 && c < 0x7F) ? c : '.';
    return s;
}
}  // namespace

// Both outputs are written only after every check has passed, and either pointer may be null. With
// *pPort at 5000, "a.b.c.d" keeps 5000 and "a.b.c.d:6000" sets 6000.
bool ParseSearchAddress(const QString& strText, QHostAddress* pAddress, quint16* pPort) {
    const QStringList parts = strText.trimmed().split(QLatin1Char(':'));
    // IPv6 text already fails here: "::1" splits into three parts. Empty text gives one empty
    // part, which setAddress then refuses.
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    QHostAddress address;
    if (!address.setAddress(parts[0]) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        address == QHostAddress(QHostAddress::AnyIPv4))
        return false;
    quint16 wPort = pPort ? *pPort : UDP_SEARCH_PORT;
    if (parts.size() == 2) {
        bool bOk = false;
        const uint uPort = parts[1].toUInt(&bOk, 10);
        // The range is checked before the narrowing cast, which would turn 65536 into 0.
        if (!bOk || uPort == 0 || uPort > 65535)
            return false;
        wPort = static_cast<quint16>(uPort);
    }
    if (pAddress)
        *pAddress = address;
    if (pPort)
        *pPort = wPort;
    return true;
}

bool SearchDestinationFromEnvironment(QHostAddress* pAddress, quint16* pPort, QString* pError) {
    const QString strValue = qEnvironmentVariable("QM3_SEARCH_ADDRESS");
    // An unset or empty variable counts as success and leaves the caller's defaults in place.
    if (strValue.isEmpty() || ParseSearchAddress(strValue, pAddress, pPort))
        return true;
    const std::string shown = Printable(strValue.toUtf8());
    TraceF(TraceArea::Network, "QM3_SEARCH_ADDRESS not valid, no search: %s", shown.c_str());
    if (pError)
        *pError = QStringLiteral(
                      "QM3_SEARCH_ADDRESS=%1 is not a valid search address (an IPv4 address, "
                      "optionally :PORT with a port 1..65535); nothing was sent")
                      .arg(QString::fromStdString(shown));
    return false;
}

std::vector<SearchInterface> SystemSearchInterfaces() {
    std::vector<SearchInterface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : all) {
        SearchInterface si{i.name(), i.flags(), {}};
        const QList<QNetworkAddressEntry> entries = i.addressEntries();
        for (const QNetworkAddressEntry& e : entries)
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.broadcast().isNull())
                si.broadcasts << e.broadcast();
        out.push_back(si);
    }
    return out;
}

QList<QHostAddress> SearchDestinations(const QHostAddress& destination, const std::vector<SearchInterface>& interfaces) {
    QList<QHostAddress> out{destination};
    if (destination != QHostAddress(QHostAddress::Broadcast))
        return out;
    for (const SearchInterface& i : interfaces) {
        if (!i.flags.testFlag(QNetworkInterface::IsUp) || !i.flags.testFlag(QNetworkInterface::CanBroadcast) ||
            i.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Two interfaces on the same subnet share one broadcast address; the contains check keeps
        // it from being sent to twice.
        for (const QHostAddress& b : i.broadcasts)
            if (b.protocol() == QAbstractSocket::IPv4Protocol && !b.isNull() && !out.contains(b))
                out << b;
    }
    return out;
}

CUdpClient::CUdpClient(QObject* pParent) : QObject(pParent) {
    m_Window.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, half a second on a 10000 ms window.
    m_Window.setTimerType(Qt::PreciseTimer);
    connect(&m_Window, &QTimer::timeout, this, &CUdpClient::EndSearch);
}

CUdpClient::~CUdpClient() = default;

void CUdpClient::SetDestination(const QHostAddress& address, quint16 wPort) {
    m_Destination = address;
    m_wPort = wPort;
}

QList<QHostAddress> CUdpClient::Destinations() const {
    // With an empty source function the interface list is empty, so only the set destination
    // remains.
    return SearchDestinations(m_Destination, m_InterfaceSource ? m_InterfaceSource() : std::vector<SearchInterface>{});
}

QStringList CUdpClient::GetFoundAddresses() const {
    QStringList out;
    for (const QString& a : m_Results)
        if (!out.contains(a))
            out << a;
    return out;
}

void CUdpClient::StartSearch() {
    // A restart drops the running search without emitting searchFinished; only the new search will
    // report its end.
    if (m_bSearching) {
        m_Window.stop();
        m_pSocket.reset();
        m_bSearching = false;
    }
    m_Results.clear();
    m_bSearching = true;
    m_pSocket = std::make_unique<QUdpSocket>();
    // Started before the bind, so that a failed bind still ends through EndSearch and the listener
    // gets its searchFinished, with no results.
    m_Window.start(m_nWindowMs);
    // Bound to IPv4 only, so senders read as a.b.c.d and never as ::ffff:a.b.c.d.
    if (!m_pSocket->bind(QHostAddress::AnyIPv4, 0)) {
        TraceF(TraceArea::Network, "\"socket\" error! error code is %d", static_cast<int>(m_pSocket->error()));
        m_pSocket.reset();
        return;
    }
    connect(m_pSocket.get(), &QUdpSocket::readyRead, this, &CUdpClient::OnReadyRead);
    TraceLine(TraceArea::Network, "the client is start.");
    const QList<QHostAddress> destinations = Destinations();
    for (const QHostAddress& to : destinations)
        m_pSocket->writeDatagram(kSearchPayload, kSearchPayloadSize, to, m_wPort);
    TraceF(TraceArea::Network, "send broadcast data:%s", kSearchPayload);
    TraceF(TraceArea::Network, "gUDPDeviceSearchEnd-1:%d", gUDPDeviceSearchEnd);
}

void CUdpClient::EndSearch() {
    m_Window.stop();
    // A second call, or one with no search running, stops here, so the signal comes once per
    // completed search.
    if (!m_bSearching)
        return;
    m_bSearching = false;
    // Closing the socket here is what keeps late answers out of the list.
    m_pSocket.reset();
    if (m_Results.isEmpty())
        TraceLine(TraceArea::Network, "no device answered the search");
    gUDPDeviceSearchEnd = 10;
    // Emitted last, when the state is already settled, so a slot may read the results or call
    // StartSearch directly.
    emit searchFinished();
}

void CUdpClient::OnReadyRead() {
    // Takes everything that is waiting, because Qt does not signal readyRead again while a
    // datagram is left unread.
    while (m_bSearching && m_pSocket && m_pSocket->hasPendingDatagrams()) {
        TraceF(TraceArea::Network, "gUDPDeviceSearchEnd-2:%d", gUDPDeviceSearchEnd);
        // 255 bytes still pass; 256 are discarded and the loop goes on to the next datagram.
        if (m_pSocket->pendingDatagramSize() > UDP_REPLY_MAX) {
            m_pSocket->readDatagram(nullptr, 0);   // too long for an answer: dropped
            TraceF(TraceArea::Network, "\"recvfrom\" error! error code is %d", EMSGSIZE);
            continue;
        }
        const QNetworkDatagram datagram = m_pSocket->receiveDatagram(UDP_REPLY_MAX);
        if (!datagram.isValid()) {
            TraceF(TraceArea::Network, "\"recvfrom\" error! error code is %d", static_cast<int>(m_pSocket->error()));
            continue;
        }
        TraceF(TraceArea::Network, "received msg: %s", Printable(datagram.data()).c_str());
        bool bIpv4 = false;
        const quint32 uAddress = datagram.senderAddress().toIPv4Address(&bIpv4);
        const QString strAddress = bIpv4 ? QHostAddress(uAddress).toString() : datagram.senderAddress().toString();
        TraceF(TraceArea::Network, "from -- Addr: %s", strAddress.toLatin1().constData());
        // The sender's address is the result; the answer's text goes only to the trace.
        m_Results.append(strAddress);
    }
}
