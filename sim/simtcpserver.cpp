#include "sim/simtcpserver.h"

#include <algorithm>

#include "sim/simlog.h"
#include "sim/simsender.h"

#include <QTimer>

struct CSimTcpServer::Connection {
    QPointer<QTcpSocket> pSocket;
    CSimFrameReader reader;
    CSimFaultState faults;
    std::unique_ptr<CSimSender> pSender;
    bool bClosing = false;
};

CSimTcpServer::CSimTcpServer(std::shared_ptr<CSimProcessor> pProcessor, SimTransport transport, QObject* parent)
    : QObject(parent), m_pProcessor(std::move(pProcessor)), m_transport(transport) {
    connect(&m_server, &QTcpServer::newConnection, this, &CSimTcpServer::OnNewConnection);
}

CSimTcpServer::~CSimTcpServer() { Close(); }

const char* CSimTcpServer::Name() const { return m_transport == SimTransport::Wifi ? "wifi" : "tcp"; }

bool CSimTcpServer::Listen(const QHostAddress& addr, quint16 port) { return m_server.listen(addr, port); }

quint16 CSimTcpServer::Port() const { return m_server.serverPort(); }

QHostAddress CSimTcpServer::Address() const { return m_server.serverAddress(); }

int CSimTcpServer::ConnectionCount() const {
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const auto& c) { return c->pSocket && !c->bClosing; }));
}

void CSimTcpServer::Close() {
    m_server.close();
    for (auto& c : m_connections) {
        if (c->pSocket) {
            c->pSocket->disconnect(this);
            c->pSocket->abort();
            c->pSocket->deleteLater();
        }
    }
    m_connections.clear();
}

void CSimTcpServer::OnNewConnection() {
    while (QTcpSocket* pSocket = m_server.nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        Connection* pc = c.get();
        pc->pSocket = pSocket;
        pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const char* pszName = Name();
        pc->pSender = std::make_unique<CSimSender>(
            [pc, pszName](const std::vector<uint8_t>& bytes) {
                if (!pc->pSocket || pc->pSocket->state() != QAbstractSocket::ConnectedState)
                    return;
                pc->pSocket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
                pc->pSocket->flush();
            },
            [pc, pszName] {
                SimLog(std::string(pszName) + " closing the connection (fault)");
                pc->bClosing = true;
                if (pc->pSocket)
                    pc->pSocket->disconnectFromHost();
            });
        connect(pSocket, &QTcpSocket::readyRead, this, [this, pc] { OnReadyRead(pc); });
        connect(pSocket, &QTcpSocket::disconnected, this, [this, pc] {
            // Removed from the event loop: the disconnect may come from inside OnReadyRead.
            QTimer::singleShot(0, this, [this, pc] {
                auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                       [pc](const auto& p) { return p.get() == pc; });
                if (it == m_connections.end())
                    return;
                if (pc->pSocket) {
                    pc->pSocket->disconnect(this);   // nothing may reach pc once it is gone
                    pc->pSocket->deleteLater();
                }
                m_connections.erase(it);
            });
        });
        SimLog(std::string(pszName) + " connection from " + pSocket->peerAddress().toString().toStdString() + ":" +
               std::to_string(pSocket->peerPort()));
        m_connections.push_back(std::move(c));
    }
}

void CSimTcpServer::OnReadyRead(Connection* c) {
    if (!c->pSocket)
        return;
    const QByteArray data = c->pSocket->readAll();
    if (c->bClosing)
        return;
    c->reader.Feed(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    std::vector<uint8_t> frame;
    while (!c->bClosing && c->reader.Next(frame)) {
        SimLogFrame(Name(), "<-", frame.data(), frame.size());
        CSimResult r = m_pProcessor->HandleFrame(frame.data(), static_cast<int>(frame.size()));
        const size_t nReply = r.reply.size();
        CSimFaultOutcome out = c->faults.Apply(m_faults, std::move(r.reply));
        SimLogReply(Name(), nReply, out);
        if (!out.note.empty())
            SimLog(std::string(Name()) + " fault: " + out.note);
        if (out.bClose)
            c->bClosing = true;   // no further request is taken from this connection
        c->pSender->Send(std::move(out));
        emit FrameHandled();
    }
}
