#pragma once
// Serves the simulated USB device to programs built with the fake hidapi in another process.
// A Unix seqpacket socket: every message is the 64 data bytes of one report, both ways; each
// hid_open is one connection, so replies go to the handle that wrote the request. While the
// device is unplugged (loader jump, close fault) the socket is gone and hid_enumerate finds nothing.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "sim/simfaults.h"
#include "sim/simprocessor.h"

class CSimSender;

class CSimHidBridge : public QObject {
    Q_OBJECT

public:
    explicit CSimHidBridge(std::shared_ptr<CSimProcessor> pProcessor, QObject* parent = nullptr);
    ~CSimHidBridge() override;

    bool Listen(const QString& path);
    void Close();
    QString Path() const { return m_path; }
    QString ErrorString() const { return m_error; }
    void SetLoaderDelay(int ms) { m_nLoaderDelayMs = ms; }
    void SetFaults(const CSimFaults& f) { m_faults = f; }
    bool IsPlugged() const { return m_nListen >= 0; }
    void Unplug();
    bool Plug();
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }

signals:
    void FrameHandled();
    void PluggedChanged(bool bPlugged);

private:
    struct Connection;
    void OnAccept();
    void OnReadable(Connection* c);
    void Drop(Connection* c);

    std::shared_ptr<CSimProcessor> m_pProcessor;
    QString m_path;
    QString m_error;
    int m_nListen = -1;
    std::unique_ptr<QSocketNotifier> m_pAcceptNotifier;
    std::vector<std::unique_ptr<Connection>> m_connections;
    CSimFaults m_faults;
    int m_nLoaderDelayMs = 500;
    QTimer m_replugTimer;
};
