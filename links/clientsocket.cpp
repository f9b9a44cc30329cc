/*
 * Runs one outgoing TCP connection on Qt's event loop, turning socket signals into one result per
 * attempt and, later, a notice of loss. ConnectTo starts the attempt under a single-shot timer;
 * connection, socket error and timeout all end in Finish, which records the outcome and emits
 * connectFinished. Two flags, connecting and connected, decide what a socket signal means, so they
 * are changed before anything is emitted. Received bytes go to the command object by link type.
 */
#include "links/clientsocket.h"

#include <QHostAddress>

#include "protocol/command.h"
#include "protocol/senddata.h"
#include "protocol/tables.h"
#include "protocol/trace.h"

const char* TcpConnectErrorText(ETcpConnectError e) {
    switch (e) {
    case ETcpConnectError::None: return "";
    case ETcpConnectError::NoAddress: return "No address given.";
    case ETcpConnectError::Refused: return "The connection was refused.";
    case ETcpConnectError::TimedOut: return "The connection timed out.";
    case ETcpConnectError::Unreachable: return "The address cannot be reached.";
    case ETcpConnectError::Other: return "The connection failed.";
    }
    return "";
}

CClientSocket::CClientSocket(QObject* pParent) : QObject(pParent) {
    m_ConnectTimer.setSingleShot(true);
    connect(&m_ConnectTimer, &QTimer::timeout, this, &CClientSocket::OnTimeout);
    connect(&m_Socket, &QTcpSocket::connected, this, &CClientSocket::OnConnected);
    connect(&m_Socket, &QTcpSocket::errorOccurred, this, &CClientSocket::OnSocketError);
    connect(&m_Socket, &QTcpSocket::readyRead, this, &CClientSocket::OnReadyRead);
    connect(&m_Socket, &QTcpSocket::disconnected, this, &CClientSocket::OnDisconnected);
}

CClientSocket::~CClientSocket() {
    // Aborting can emit disconnected, which must not reach the slots of an object already being
    // destroyed.
    m_Socket.disconnect(this);
    m_Socket.abort();
}

void CClientSocket::ConnectTo(const QString& strAddress, quint16 wPort) {
    Close();
    m_eError = ETcpConnectError::None;
    m_strError.clear();
    m_bConnecting = true;
    TraceF(TraceArea::Network, "connect %s:%u", strAddress.toLatin1().constData(), wPort);
    QHostAddress address;
    // setAddress takes only a literal IP address, so a host name ends as NoAddress, as do blank
    // text and port 0.
    if (strAddress.trimmed().isEmpty() || !address.setAddress(strAddress.trimmed()) || wPort == 0) {
        // Same path as any other failure, but without a name lookup for free text.
        QTimer::singleShot(0, this, [this] {
            // Close may have run before this turn of the event loop; the attempt is then over and
            // reports nothing.
            if (m_bConnecting)
                Finish(false, ETcpConnectError::NoAddress, QString());
        });
        return;
    }
    m_ConnectTimer.start(m_nConnectTimeoutMs);
    m_Socket.connectToHost(address, wPort);
}

void CClientSocket::OnConnected() {
    if (m_bConnecting)
        Finish(true, ETcpConnectError::None, QString());
}

void CClientSocket::OnSocketError(QAbstractSocket::SocketError eError) {
    if (!m_bConnecting) {
        TraceF(TraceArea::Network, "socket error %d: %s", static_cast<int>(eError),
               m_Socket.errorString().toLocal8Bit().constData());
        if (m_bConnected) {
            // An error on a live connection is usually followed by disconnected. With the flag
            // already cleared, OnDisconnected stays silent and the loss is reported once.
            m_bConnected = false;
            emit connectionLost(eError == QAbstractSocket::RemoteHostClosedError, m_Socket.errorString());
        }
        return;
    }
    ETcpConnectError e = ETcpConnectError::Other;
    switch (eError) {
    case QAbstractSocket::ConnectionRefusedError: e = ETcpConnectError::Refused; break;
    case QAbstractSocket::SocketTimeoutError: e = ETcpConnectError::TimedOut; break;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError: e = ETcpConnectError::Unreachable; break;
    default: break;
    }
    // Taken before abort, which closes the device and resets its error string.
    const QString strWhy = m_Socket.errorString();
    m_Socket.abort();
    Finish(false, e, strWhy);
}

void CClientSocket::OnTimeout() {
    if (!m_bConnecting)
        return;
    m_Socket.abort();
    Finish(false, ETcpConnectError::TimedOut, QString());
}

void CClientSocket::OnDisconnected() {
    // Some closes come without an error first.
    if (!m_bConnected)
        return;
    m_bConnected = false;
    emit connectionLost(true, QString());
}

void CClientSocket::Finish(bool bConnected, ETcpConnectError eError, const QString& strWhy) {
    m_ConnectTimer.stop();
    m_bConnecting = false;
    m_bConnected = bConnected;
    m_eError = eError;
    // A timeout passes no reason, so the text becomes "The connection timed out."; a socket error
    // keeps Qt's own wording.
    m_strError = strWhy.isEmpty() ? QString::fromLatin1(TcpConnectErrorText(eError)) : strWhy;
    if (bConnected)
        TraceLine(TraceArea::Network, "connected");
    else
        TraceF(TraceArea::Network, "connect failed: %s", m_strError.toLocal8Bit().constData());
    emit connectFinished(bConnected);
}

void CClientSocket::OnReadyRead() {
    uint8_t buf[NET_READ_MAX];
    // Qt signals once for everything buffered: hand it on in the pieces a 400-byte receive
    // would have taken.
    while (m_Socket.bytesAvailable() > 0) {
        const qint64 n = m_Socket.read(reinterpret_cast<char*>(buf), NET_READ_MAX);
        if (n <= 0)
            return;
        // Without a command object the bytes are still read and dropped, so the loop drains the
        // buffer and ends.
        if (!m_pCommand)
            continue;
        if (gLinkType == LINK_WIFI)
            m_pCommand->OnWifiReceive(buf, static_cast<int>(n));
        else if (gLinkType == LINK_NETWORK)
            m_pCommand->OnNetReceive(buf, static_cast<int>(n));
    }
}

// Returns -1 when not connected or given no data, otherwise what write returned: bytes accepted
// for sending, not bytes the peer has received.
int CClientSocket::Send(const uint8_t* pData, int nLen) {
    if (!IsConnected() || !pData || nLen <= 0)
        return -1;
    const auto n = static_cast<int>(m_Socket.write(reinterpret_cast<const char*>(pData), nLen));
    // Handed to the system now rather than on the next turn of the event loop, which would be a
    // wake-up of its own for every frame.
    m_Socket.flush();
    return n;
}

int CClientSocket::SendData(const CSendData& data) {
    if (TraceEnabled())
        TraceLine(TraceArea::Network, FormatSendTrace(gLinkType, data.GetKind(), data.GetData(), data.GetLength()));
    return Send(data.GetData(), data.GetLength());
}

// Both flags fall before the abort, so a disconnected signal it raises emits no connectionLost,
// and a pending attempt ends without connectFinished.
void CClientSocket::Close() {
    m_ConnectTimer.stop();
    m_bConnecting = false;
    m_bConnected = false;
    m_Socket.abort();
}
