#include "sim/simulator.h"

#include <set>

#include "sim/simhidbridge.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simudpresponder.h"

CSimulator::CSimulator(QObject* parent) : QObject(parent) {}

CSimulator::~CSimulator() { Stop(); }

bool CSimulator::IsLoopback(const QHostAddress& a) {
    return a.isLoopback();
}

void CSimulator::Stop() {
    m_pUsb.reset();
    m_pPty.reset();
    m_pUdp.reset();
    m_pWifi.reset();
    m_pTcp.reset();
    m_processors.clear();
}

std::shared_ptr<CSimProcessor> CSimulator::Processor(size_t i) const {
    return i < m_processors.size() ? m_processors[i] : nullptr;
}

bool CSimulator::Start(const CSimOptions& o, QString* pError) {
    Stop();
    auto fail = [&](const QString& why) {
        if (pError)
            *pError = why;
        Stop();
        return false;
    };
    if (o.bind.isNull())
        return fail(QStringLiteral("no address to bind"));
    if (!IsLoopback(o.bind) && !o.bAllowRemote)
        return fail(QStringLiteral("%1 is not a loopback address; the simulator answers anyone who reaches it "
                                   "(pass --allow-remote to serve it anyway)")
                        .arg(o.bind.toString()));
    if (o.deviceIds.empty())
        return fail(QStringLiteral("no device id"));
    std::set<uint8_t> seen;
    for (uint8_t id : o.deviceIds) {
        if (id < 1 || id > DEVICE_ID_MAX)
            return fail(QStringLiteral("device id %1 is outside 1..%2").arg(id).arg(DEVICE_ID_MAX));
        if (!seen.insert(id).second)
            return fail(QStringLiteral("device id %1 given twice").arg(id));
        m_processors.push_back(std::make_shared<CSimProcessor>(id, o.nSeed + static_cast<uint32_t>(id) - 1u));
    }
    const auto& first = m_processors.front();

    auto port = [](int n) { return static_cast<quint16>(n); };
    if (o.nTcpPort >= 0) {
        m_pTcp = std::make_unique<CSimTcpServer>(first, SimTransport::Tcp);
        m_pTcp->SetFaults(o.faults.For(SimTransport::Tcp));
        if (!m_pTcp->Listen(o.bind, port(o.nTcpPort)))
            return fail(QStringLiteral("TCP port %1: %2").arg(o.nTcpPort).arg(m_pTcp->ErrorString()));
    }
    if (o.nWifiPort >= 0) {
        m_pWifi = std::make_unique<CSimTcpServer>(first, SimTransport::Wifi);
        m_pWifi->SetFaults(o.faults.For(SimTransport::Wifi));
        if (!m_pWifi->Listen(o.bind, port(o.nWifiPort)))
            return fail(QStringLiteral("WiFi port %1: %2").arg(o.nWifiPort).arg(m_pWifi->ErrorString()));
    }
    if (o.nUdpPort >= 0) {
        m_pUdp = std::make_unique<CSimUdpResponder>();
        m_pUdp->SetFaults(o.faults.For(SimTransport::Udp));
        if (!m_pUdp->Bind(o.bind, port(o.nUdpPort)))
            return fail(QStringLiteral("UDP port %1: %2").arg(o.nUdpPort).arg(m_pUdp->ErrorString()));
    }
    if (o.bPty) {
        m_pPty = std::make_unique<CSimPtyBus>();
        for (const auto& p : m_processors)
            m_pPty->AddDevice(p);
        m_pPty->SetFaults(o.faults.For(SimTransport::Pty));
        if (!m_pPty->Open(o.ptyLink))
            return fail(QStringLiteral("pty: %1").arg(m_pPty->ErrorString()));
    }
    if (!o.usbSocket.isEmpty()) {
        m_pUsb = std::make_unique<CSimHidBridge>(first);
        m_pUsb->SetLoaderDelay(o.nLoaderDelayMs);
        m_pUsb->SetFaults(o.faults.For(SimTransport::Usb));
        if (!m_pUsb->Listen(o.usbSocket))
            return fail(QStringLiteral("USB socket: %1").arg(m_pUsb->ErrorString()));
    }
    return true;
}

QStringList CSimulator::ServiceLines() const {
    QStringList lines;
    if (m_pTcp)
        lines << QStringLiteral("tcp %1 %2").arg(m_pTcp->Address().toString()).arg(m_pTcp->Port());
    if (m_pWifi)
        lines << QStringLiteral("wifi %1 %2").arg(m_pWifi->Address().toString()).arg(m_pWifi->Port());
    if (m_pUdp)
        lines << QStringLiteral("udp %1 %2").arg(m_pUdp->Address().toString()).arg(m_pUdp->Port());
    if (m_pPty)
        lines << QStringLiteral("pty %1 %2")
                     .arg(m_pPty->SlavePath(), m_pPty->LinkPath().isEmpty() ? QStringLiteral("-") : m_pPty->LinkPath());
    if (m_pUsb)
        lines << QStringLiteral("usb-socket %1").arg(m_pUsb->Path());
    return lines;
}
