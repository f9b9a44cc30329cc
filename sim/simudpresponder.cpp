#include "sim/simudpresponder.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

#include "sim/simlog.h"

CSimUdpResponder::CSimUdpResponder(QObject* parent) : QObject(parent) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &CSimUdpResponder::OnReadyRead);
}

CSimUdpResponder::~CSimUdpResponder() = default;

bool CSimUdpResponder::Bind(const QHostAddress& addr, quint16 port) { return m_socket.bind(addr, port); }

void CSimUdpResponder::OnReadyRead() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram(256);
        if (!d.isValid())
            continue;
        const QHostAddress from = d.senderAddress();
        const int nPort = d.senderPort();
        SimLog("udp <- " + from.toString().toStdString() + ":" + std::to_string(nPort) + " \"" +
               d.data().left(64).toStdString() + "\"");
        if (d.data() != Request() || nPort <= 0)
            continue;
        // Only drop and delay mean anything for a datagram; the content is not a frame.
        CSimFaults f;
        f.nDropEvery = m_faults.nDropEvery;
        f.nDelayMs = m_faults.nDelayMs;
        const QByteArray reply = Reply();
        CSimFaultOutcome out = m_state.Apply(f, std::vector<uint8_t>(reply.begin(), reply.end()));
        if (out.chunks.empty()) {
            SimLog("udp -> " + from.toString().toStdString() + ":" + std::to_string(nPort) + " dropped");
            continue;
        }
        auto send = [this, from, nPort, reply] {
            m_socket.writeDatagram(reply, from, static_cast<quint16>(nPort));
            ++m_nAnswered;
            SimLog("udp -> " + from.toString().toStdString() + ":" + std::to_string(nPort));
            emit SearchAnswered();
        };
        if (out.chunks.front().nDelayMs > 0)
            QTimer::singleShot(out.chunks.front().nDelayMs, this, send);
        else
            send();
    }
}
