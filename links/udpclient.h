#pragma once
// The network search: one "QM3V1.0" datagram, then every answer for a fixed window recorded
// by its sender's IPv4 address, in arrival order, duplicates kept. Runs on the caller's event
// loop (no worker thread, no blocking loop); each search has its own socket.

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <QNetworkInterface>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr quint16 UDP_SEARCH_PORT = 5000;
constexpr int UDP_SEARCH_WINDOW_MS = 10000;
constexpr int UDP_REPLY_MAX = 255;

// 0 at start, 10 each time a search window has ended.
extern uint16_t gUDPDeviceSearchEnd;

// The destination override of tests and the demo: "address" or "address:port" (IPv4 only, not
// 0.0.0.0). Returns false, leaving the outputs untouched, for anything else.
bool ParseSearchAddress(const QString& strText, QHostAddress* pAddress, quint16* pPort);

// Applies QM3_SEARCH_ADDRESS to the defaults (255.255.255.255:5000) when it is set. A value that
// is set but not valid returns false with the outputs untouched and *pError saying why: the
// search must then not go out at all, since whoever set it meant one address, not a broadcast.
bool SearchDestinationFromEnvironment(QHostAddress* pAddress, quint16* pPort, QString* pError = nullptr);

// What the search needs to know of one network interface.
struct SearchInterface {
    QString strName;
    QNetworkInterface::InterfaceFlags flags;
    QList<QHostAddress> broadcasts;   // directed broadcast address of each IPv4 entry
};

// The machine's interfaces, from QNetworkInterface.
std::vector<SearchInterface> SystemSearchInterfaces();

// Where one search sends its datagram. A limited broadcast (255.255.255.255, the default) leaves
// by one interface only, so it goes besides to the directed broadcast address of every IPv4
// interface that is up, can broadcast and is not loopback, each address once. Any other
// destination (QM3_SEARCH_ADDRESS, a test's loopback address) is the only one.
QList<QHostAddress> SearchDestinations(const QHostAddress& destination, const std::vector<SearchInterface>& interfaces);

class CUdpClient : public QObject {
    Q_OBJECT
public:
    explicit CUdpClient(QObject* pParent = nullptr);
    ~CUdpClient() override;

    void SetDestination(const QHostAddress& address, quint16 wPort);
    QHostAddress GetDestinationAddress() const { return m_Destination; }
    quint16 GetDestinationPort() const { return m_wPort; }
    // Replaces the interface list the destinations are computed from (tests inject their own).
    void SetInterfaceSource(std::function<std::vector<SearchInterface>()> source) { m_InterfaceSource = std::move(source); }
    // The addresses the next search sends to (computed now; nothing is sent).
    QList<QHostAddress> Destinations() const;
    void SetWindowMs(int nMs) { m_nWindowMs = nMs; }

    // Empties the results, opens a new socket, sends the datagram once and starts the window.
    // A search still running is ended first (its answers are dropped).
    void StartSearch();
    // Ends the window now (the indicator's own countdown may call it); idempotent.
    void EndSearch();
    bool IsSearching() const { return m_bSearching; }
    // Dotted IPv4 addresses of every accepted answer so far.
    QStringList GetResults() const { return m_Results; }
    // The same, each address once, in the order of its first answer: a processor reached by
    // several destinations answers each of them.
    QStringList GetFoundAddresses() const;

signals:
    void searchFinished();

private:
    void OnReadyRead();

    QHostAddress m_Destination{QHostAddress::Broadcast};
    std::function<std::vector<SearchInterface>()> m_InterfaceSource = SystemSearchInterfaces;
    quint16 m_wPort = UDP_SEARCH_PORT;
    int m_nWindowMs = UDP_SEARCH_WINDOW_MS;
    std::unique_ptr<QUdpSocket> m_pSocket;
    QTimer m_Window;
    QStringList m_Results;
    bool m_bSearching = false;
};
