#pragma once
// The TCP link of the network and WiFi processors. The connect is asynchronous with a bounded
// time-out, so the window stays live; received bytes go to the parser of the link type in use
// at the moment they arrive.

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>

class CCommand;
class CSendData;

constexpr quint16 NET_TCP_PORT = 5000;
constexpr quint16 WIFI_TCP_PORT = 8899;
constexpr int TCP_CONNECT_TIMEOUT_MS = 5000;

enum class ETcpConnectError {
    None,
    NoAddress,     // empty or unusable address text
    Refused,
    TimedOut,
    Unreachable,   // no route, host not found, network down
    Other,
};

const char* TcpConnectErrorText(ETcpConnectError e);

class CClientSocket : public QObject {
    Q_OBJECT
public:
    explicit CClientSocket(QObject* pParent = nullptr);
    ~CClientSocket() override;

    // The parser that gets the bytes; null drops them.
    void SetCommand(CCommand* pCommand) { m_pCommand = pCommand; }
    void SetConnectTimeoutMs(int nMs) { m_nConnectTimeoutMs = nMs; }

    // Starts connecting and returns at once; connectFinished tells the outcome (also for an
    // address that cannot work, one event-loop turn later).
    void ConnectTo(const QString& strAddress, quint16 wPort);
    bool IsConnecting() const { return m_bConnecting; }
    bool IsConnected() const { return m_Socket.state() == QAbstractSocket::ConnectedState; }
    ETcpConnectError GetConnectError() const { return m_eError; }
    QString GetConnectErrorString() const { return m_strError; }

    // The frame bytes as they are. Returns the number handed to the socket, -1 when not connected.
    int Send(const uint8_t* pData, int nLen);
    // A queued frame: traced with its kind and the current link type, then sent.
    int SendData(const CSendData& data);
    void Close();

signals:
    void connectFinished(bool bConnected);
    // A connected socket failed or the peer closed it (once per connection); the owner closes
    // the link at once. bPeerClosed: the far end closed it in good order.
    void connectionLost(bool bPeerClosed, const QString& strWhy);

private:
    void OnConnected();
    void OnSocketError(QAbstractSocket::SocketError eError);
    void OnTimeout();
    void OnReadyRead();
    void OnDisconnected();
    void Finish(bool bConnected, ETcpConnectError eError, const QString& strWhy);

    CCommand* m_pCommand = nullptr;
    QTcpSocket m_Socket;
    QTimer m_ConnectTimer;
    int m_nConnectTimeoutMs = TCP_CONNECT_TIMEOUT_MS;
    bool m_bConnecting = false;
    bool m_bConnected = false;   // between a successful connect and its loss or Close
    ETcpConnectError m_eError = ETcpConnectError::None;
    QString m_strError;
};
