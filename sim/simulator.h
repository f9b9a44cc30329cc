#pragma once
// Everything qm3sim serves, started from one set of options: the processors (one per device id),
// the TCP servers, the search responder, the RS485 bus and the USB bridge. End-to-end tests use
// it the same way the command-line program does.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "sim/simfaults.h"
#include "sim/simprocessor.h"

class CSimTcpServer;
class CSimUdpResponder;
class CSimPtyBus;
class CSimHidBridge;

struct CSimOptions {
    QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
    bool bAllowRemote = false;        // a non-loopback bind needs this
    int nTcpPort = 5000;              // -1 off, 0 a free port
    int nWifiPort = 8899;             // -1 off, 0 a free port
    int nUdpPort = 5000;              // -1 off, 0 a free port
    bool bPty = false;
    QString ptyLink;                  // empty: no symlink
    std::vector<uint8_t> deviceIds{1};
    QString usbSocket;                // empty: off
    int nLoaderDelayMs = 500;
    CSimFaultTable faults;
    uint32_t nSeed = 1;
};

class CSimulator : public QObject {
    Q_OBJECT

public:
    explicit CSimulator(QObject* parent = nullptr);
    ~CSimulator() override;

    // Starts every service the options ask for; on failure stops what was started and says why.
    bool Start(const CSimOptions& options, QString* pError = nullptr);
    void Stop();
    // One line per running service: "tcp ADDR PORT", "wifi ADDR PORT", "udp ADDR PORT",
    // "pty SLAVE LINK-or-", "usb-socket PATH".
    QStringList ServiceLines() const;

    std::shared_ptr<CSimProcessor> Processor(size_t i = 0) const;   // in --device-ids order
    CSimTcpServer* Tcp() const { return m_pTcp.get(); }
    CSimTcpServer* Wifi() const { return m_pWifi.get(); }
    CSimUdpResponder* Udp() const { return m_pUdp.get(); }
    CSimPtyBus* Pty() const { return m_pPty.get(); }
    CSimHidBridge* Usb() const { return m_pUsb.get(); }

    static bool IsLoopback(const QHostAddress& a);

private:
    std::vector<std::shared_ptr<CSimProcessor>> m_processors;
    std::unique_ptr<CSimTcpServer> m_pTcp;
    std::unique_ptr<CSimTcpServer> m_pWifi;
    std::unique_ptr<CSimUdpResponder> m_pUdp;
    std::unique_ptr<CSimPtyBus> m_pPty;
    std::unique_ptr<CSimHidBridge> m_pUsb;
};
