#include "sim/simhidbridge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>

#include "sim/simlog.h"
#include "sim/simsender.h"

struct CSimHidBridge::Connection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> pNotifier;
    CSimFaultState faults;
    std::unique_ptr<CSimSender> pSender;
};

CSimHidBridge::CSimHidBridge(std::shared_ptr<CSimProcessor> pProcessor, QObject* parent)
    : QObject(parent), m_pProcessor(std::move(pProcessor)) {
    m_replugTimer.setSingleShot(true);
    connect(&m_replugTimer, &QTimer::timeout, this, [this] {
        SimLog("usb: device back (loader mode " + std::string(m_pProcessor->InLoader() ? "on" : "off") + ")");
        Plug();
    });
}

CSimHidBridge::~CSimHidBridge() { Close(); }

bool CSimHidBridge::Listen(const QString& path) {
    Close();
    m_path = path;
    return Plug();
}

bool CSimHidBridge::Plug() {
    if (m_nListen >= 0)
        return true;
    const QByteArray name = QFile::encodeName(m_path);
    sockaddr_un addr{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof(addr.sun_path)) {
        m_error = QStringLiteral("bad socket path");
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    // A socket left behind by an earlier run may be replaced; anything else stays.
    struct stat st {};
    if (lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            m_error = QStringLiteral("%1 exists and is not a socket").arg(m_path);
            return false;
        }
        ::unlink(name.constData());
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 8) != 0) {
        m_error = QStringLiteral("cannot serve %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::chmod(name.constData(), 0600);   // only this user's programs reach the device
    m_nListen = fd;
    m_pAcceptNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_pAcceptNotifier.get(), &QSocketNotifier::activated, this, &CSimHidBridge::OnAccept);
    emit PluggedChanged(true);
    return true;
}

void CSimHidBridge::Unplug() {
    for (auto& c : m_connections) {
        c->pNotifier.reset();
        c->pSender->Clear();
        ::close(c->fd);
        // A sender may be mid-call (a close fault): free it from the event loop.
        c->pSender.release()->deleteLater();
    }
    m_connections.clear();
    if (m_nListen < 0)
        return;
    m_pAcceptNotifier.reset();
    ::close(m_nListen);
    m_nListen = -1;
    ::unlink(QFile::encodeName(m_path).constData());
    emit PluggedChanged(false);
}

void CSimHidBridge::Close() {
    m_replugTimer.stop();
    Unplug();
}

void CSimHidBridge::OnAccept() {
    for (;;) {
        const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto c = std::make_unique<Connection>();
        Connection* pc = c.get();
        pc->fd = fd;
        pc->pSender = std::make_unique<CSimSender>(
            [pc](const std::vector<uint8_t>& bytes) {
                // One report per piece; a piece longer than a report is cut, as a device would.
                uint8_t report[SIM_USB_DATA] = {};
                std::memcpy(report, bytes.data(), std::min<size_t>(bytes.size(), SIM_USB_DATA));
                (void)::send(pc->fd, report, SIM_USB_DATA, MSG_NOSIGNAL | MSG_DONTWAIT);
            },
            [this] {
                SimLog("usb: unplugged (fault)");
                QTimer::singleShot(0, this, [this] { Unplug(); });
            });
        pc->pNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(pc->pNotifier.get(), &QSocketNotifier::activated, this, [this, pc] { OnReadable(pc); });
        m_connections.push_back(std::move(c));
        SimLog("usb: handle opened");
    }
}

void CSimHidBridge::Drop(Connection* c) {
    auto it = std::find_if(m_connections.begin(), m_connections.end(), [c](const auto& p) { return p.get() == c; });
    if (it == m_connections.end())
        return;
    (*it)->pNotifier.reset();
    // A delayed reply still queued would be written through the connection freed below.
    (*it)->pSender->Clear();
    ::close((*it)->fd);
    (*it)->pSender.release()->deleteLater();
    m_connections.erase(it);
    SimLog("usb: handle closed");
}

void CSimHidBridge::OnReadable(Connection* c) {
    uint8_t buf[SIM_USB_DATA + 1];
    for (;;) {
        const ssize_t n = ::recv(c->fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Drop(c);
            return;
        }
        if (n < 0)
            return;
        SimLogFrame("usb", "<-", buf, static_cast<size_t>(n));
        CSimResult r = m_pProcessor->HandleUsbReport(buf, static_cast<int>(n));
        const size_t nReply = r.reply.size();
        CSimFaultOutcome out = c->faults.Apply(m_faults, std::move(r.reply));
        SimLogReply("usb", nReply, out);
        if (!out.note.empty())
            SimLog("usb fault: " + out.note);
        const bool bClose = out.bClose;
        c->pSender->Send(std::move(out));
        emit FrameHandled();
        if (r.bAppJump) {
            SimLog("usb: loader jump, device away for " + std::to_string(m_nLoaderDelayMs) + " ms");
            Unplug();
            m_replugTimer.start(m_nLoaderDelayMs);
            return;
        }
        if (bClose)
            return;   // the unplug is on its way
        if (r.bLoaderDone)
            SimLog("usb: image kept, " + std::to_string(m_pProcessor->LoaderImage().size()) + " bytes");
    }
}
