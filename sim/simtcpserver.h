#pragma once
// The processor's TCP side: the network port (5000) or the WiFi module's port (8899). Every
// connection has its own reassembly buffer and its own fault counters.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include "sim/simfaults.h"
#include "sim/simframereader.h"
#include "sim/simprocessor.h"

class CSimSender;

class CSimTcpServer : public QObject {
    Q_OBJECT

public:
    CSimTcpServer(std::shared_ptr<CSimProcessor> pProcessor, SimTransport transport = SimTransport::Tcp,
                  QObject* parent = nullptr);
    ~CSimTcpServer() override;

    bool Listen(const QHostAddress& addr = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    quint16 Port() const;
    QHostAddress Address() const;
    void Close();
    void SetFaults(const CSimFaults& f) { m_faults = f; }
    int ConnectionCount() const;
    QString ErrorString() const { return m_server.errorString(); }

signals:
    void FrameHandled();

private:
    struct Connection;
    void OnNewConnection();
    void OnReadyRead(Connection* c);
    const char* Name() const;

    std::shared_ptr<CSimProcessor> m_pProcessor;
    SimTransport m_transport;
    QTcpServer m_server;
    CSimFaults m_faults;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
