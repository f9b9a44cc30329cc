#pragma once
// Answers the network search: the 7 bytes "QM3V1.0" get a short datagram back, sent to the
// sender's address and port only (never broadcast).

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include "sim/simfaults.h"

class CSimSender;

class CSimUdpResponder : public QObject {
    Q_OBJECT

public:
    explicit CSimUdpResponder(QObject* parent = nullptr);
    ~CSimUdpResponder() override;

    bool Bind(const QHostAddress& addr = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    quint16 Port() const { return m_socket.localPort(); }
    QHostAddress Address() const { return m_socket.localAddress(); }
    void SetFaults(const CSimFaults& f) { m_faults = f; }
    int Answered() const { return m_nAnswered; }
    QString ErrorString() const { return m_socket.errorString(); }

    static QByteArray Request() { return QByteArrayLiteral("QM3V1.0"); }
    static QByteArray Reply() { return QByteArrayLiteral("QM3 SIM"); }

signals:
    void SearchAnswered();

private:
    void OnReadyRead();

    QUdpSocket m_socket;
    CSimFaults m_faults;
    CSimFaultState m_state;
    int m_nAnswered = 0;
};
