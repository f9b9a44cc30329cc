/*
 * Runs a serial bus on the master side of a pseudo-terminal. OnReadable feeds incoming bytes to
 * m_bus, takes the reply of an exchange through the fault stage and hands it to m_pSender, which
 * comes back through Write, at once or after a delay. The sender's close callback sets m_bSilent,
 * which stops requests and replies alike until the next successful Open.
 */
#include "sim/simptybus.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>

#include "protocol/protocoldefs.h"
#include "sim/simlog.h"
#include "sim/simsender.h"

CSimPtyBus::CSimPtyBus(QObject* parent) : QObject(parent) {
    m_pSender = std::make_unique<CSimSender>([this](const std::vector<uint8_t>& b) { Write(b); },
                                             [this] {
                                                 SimLog("pty: the bus goes silent (fault)");
                                                 m_bSilent = true;
                                             });
}

CSimPtyBus::~CSimPtyBus() { Close(); }

// Works on local descriptors and stores them at the very end, so a failed open closes its own pair
// and IsOpen stays false.
bool CSimPtyBus::Open(const QString& linkPath) {
    Close();
    int nMaster = -1;
    int nSlave = -1;
    char name[256] = {};
    if (openpty(&nMaster, &nSlave, name, nullptr, nullptr) != 0) {
        m_error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw mode keeps binary frames intact. Default terminal settings echo input, hold it until a
    // line ends and translate bytes: a 0x0D in a reply would reach the client as 0x0A.
    termios tio{};
    if (tcgetattr(nSlave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(nSlave, TCSANOW, &tio);
    }
    // The read loop in OnReadable leaves on a failed read, so a blocking master would hang the
    // event loop there.
    fcntl(nMaster, F_SETFL, fcntl(nMaster, F_GETFL) | O_NONBLOCK);
    fcntl(nMaster, F_SETFD, FD_CLOEXEC);
    fcntl(nSlave, F_SETFD, FD_CLOEXEC);

    if (!linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(linkPath);
        struct stat st {};
        // lstat sees the link itself, so a dangling one left by an earlier run is found and
        // replaced.
        if (lstat(link.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                m_error = QStringLiteral("%1 exists and is not a symlink").arg(linkPath);
                ::close(nMaster);
                ::close(nSlave);
                return false;
            }
            ::unlink(link.constData());
        }
        if (::symlink(name, link.constData()) != 0) {
            m_error = QStringLiteral("cannot link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(nMaster);
            ::close(nSlave);
            return false;
        }
        // Recorded once the link exists, so Close does not go after a path where Open failed.
        m_linkPath = linkPath;
    }
    m_nMaster = nMaster;
    m_nSlave = nSlave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_bSilent = false;
    m_state = CSimFaultState();
    m_pNotifier = std::make_unique<QSocketNotifier>(m_nMaster, QSocketNotifier::Read);
    connect(m_pNotifier.get(), &QSocketNotifier::activated, this, &CSimPtyBus::OnReadable);
    return true;
}

// Notifier and queued replies go first, so that neither uses a closed descriptor. m_slavePath is
// cleared last because the link check compares against it.
void CSimPtyBus::Close() {
    m_pNotifier.reset();
    m_pSender->Clear();
    if (m_nMaster >= 0)
        ::close(m_nMaster);
    if (m_nSlave >= 0)
        ::close(m_nSlave);
    m_nMaster = m_nSlave = -1;
    if (!m_linkPath.isEmpty()) {
        // Only our own link: leave the path alone if someone replaced it meanwhile.
        const QByteArray link = QFile::encodeName(m_linkPath);
        char target[256] = {};
        // readlink adds no terminating zero, so the comparison uses the returned length.
        const ssize_t n = ::readlink(link.constData(), target, sizeof(target) - 1);
        if (n > 0 && QString::fromLocal8Bit(target, static_cast<int>(n)) == m_slavePath)
            ::unlink(link.constData());
        m_linkPath.clear();
    }
    m_slavePath.clear();
}

void CSimPtyBus::OnReadable() {
    uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(m_nMaster, buf, sizeof(buf));
        if (n <= 0)
            break;   // EAGAIN, or EIO while no client has the line open
        // A silent bus still drains the line, so the client's writes do not pile up in the
        // terminal buffer.
        if (m_bSilent)
            continue;
        for (SimExchange& x : m_bus.Feed(buf, static_cast<size_t>(n))) {
            SimLogFrame("pty", "<-", x.request.data(), x.request.size());
            // Frames for ids nobody has count too: the line carried them.
            const size_t nReply = x.reply.size();
            CSimFaultOutcome out = m_state.Apply(m_faults, std::move(x.reply));
            SimLogReply("pty", nReply, out);
            if (!out.note.empty())
                SimLog("pty fault: " + out.note);
            m_pSender->Send(std::move(out));
            emit FrameHandled();
            // An undelayed close fault sets the flag inside Send. The remaining exchanges of this
            // read are then dropped, while the outer loop keeps draining.
            if (m_bSilent)
                break;
        }
    }
}

// Repeats after a partial write: if 10 of 24 bytes are taken, the next call starts at byte 10. The
// descriptor is checked because a delayed piece may come due later.
void CSimPtyBus::Write(const std::vector<uint8_t>& bytes) {
    if (m_nMaster < 0 || m_bSilent)
        return;
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = ::write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n <= 0)
            break;   // nobody reads the line and its buffer is full: the reply is lost, as on a wire
        nDone += static_cast<size_t>(n);
    }
}
