#include "app/linkreasons.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cerrno>

#include "resources/apptexts.h"
#include "resources/texts.h"

QString UsbOpenReason(EHidOpenError eWhy) {
    switch (eWhy) {
    case EHidOpenError::None: return QString();
    case EHidOpenError::NotFound: return gText[TEXT_USB_NOT_FOUND];
    case EHidOpenError::NoPermission: return gText[TEXT_USB_NO_PERMISSION];
    case EHidOpenError::OpenFailed: break;
    }
    return gText[TEXT_REASON_LINK_FAILED];
}

QString TcpConnectReason(ETcpConnectError eWhy) {
    switch (eWhy) {
    case ETcpConnectError::None: return QString();
    case ETcpConnectError::NoAddress: return gText[TEXT_TCP_NO_ADDRESS];
    case ETcpConnectError::Refused: return gText[TEXT_TCP_REFUSED];
    case ETcpConnectError::TimedOut: return gText[TEXT_TCP_TIMED_OUT];
    case ETcpConnectError::Unreachable: return gText[TEXT_TCP_UNREACHABLE];
    case ETcpConnectError::Other: break;
    }
    return gText[TEXT_REASON_LINK_FAILED];
}

QString SerialOpenReason(ESerialOpenError eWhy, const QString& strPath, const QString& strDetail) {
    switch (eWhy) {
    case ESerialOpenError::None: return QString();
    case ESerialOpenError::NoPermission: return gText[TEXT_SERIAL_NO_PERMISSION].arg(strPath);
    case ESerialOpenError::NotFound: return gText[TEXT_SERIAL_NOT_FOUND].arg(strPath);
    case ESerialOpenError::Busy: return gText[TEXT_SERIAL_BUSY].arg(strPath);
    case ESerialOpenError::Other: break;
    }
    QString text = gText[TEXT_REASON_LINK_FAILED];
    if (!strDetail.isEmpty())
        text += " (" + strDetail + ")";
    return text;
}

QString SerialOpenReason(const CSerialPort* pSerial, const QString& strPort, const std::string& strError) {
    const QString detail = QString::fromStdString(strError);
    if (!pSerial)
        return detail;
    return SerialOpenReason(pSerial->GetOpenError(), CSerialPort::PortPath(strPort), detail);
}

namespace {
struct SystemError {
    int nErrno;
    int nText;
};
// What a serial port or a socket can report while a link is in use. A port that hangs up is
// reported with whatever errno its last call left ("try again", "inappropriate ioctl"): the
// port is gone all the same.
constexpr SystemError kSystemErrors[] = {
    {EIO, TEXT_REASON_PORT_GONE},
    {ENXIO, TEXT_REASON_PORT_GONE},
    {EAGAIN, TEXT_REASON_PORT_GONE},
    {ENODEV, TEXT_REASON_PORT_GONE},
    {ENOTTY, TEXT_REASON_PORT_GONE},
    {EBADF, TEXT_REASON_PORT_GONE},
    {EACCES, TEXT_REASON_ACCESS_DENIED},
    {EPERM, TEXT_REASON_ACCESS_DENIED},
    {EBUSY, TEXT_REASON_PORT_BUSY},
    {ETIMEDOUT, TEXT_REASON_NET_TIMED_OUT},
    {ENETUNREACH, TEXT_REASON_NET_UNREACHABLE},
    {ENETDOWN, TEXT_REASON_NET_UNREACHABLE},
    {EHOSTUNREACH, TEXT_REASON_NET_UNREACHABLE},
    {EHOSTDOWN, TEXT_REASON_NET_UNREACHABLE},
    {ECONNRESET, TEXT_REASON_PEER_CLOSED},
    {ECONNABORTED, TEXT_REASON_PEER_CLOSED},
    {EPIPE, TEXT_REASON_PEER_CLOSED},
};

struct SocketText {
    const char* szSource;   // Qt's own words, before its translation
    int nText;
};
constexpr SocketText kSocketTexts[] = {
    {"The remote host closed the connection", TEXT_REASON_PEER_CLOSED},
    {"Network unreachable", TEXT_REASON_NET_UNREACHABLE},
    {"Host unreachable", TEXT_REASON_NET_UNREACHABLE},
    {"Connection timed out", TEXT_REASON_NET_TIMED_OUT},
    {"Network operation timed out", TEXT_REASON_NET_TIMED_OUT},
    {"Socket operation timed out", TEXT_REASON_NET_TIMED_OUT},
    {"Network error", TEXT_REASON_NET_FAILED},
    {"Unable to write", TEXT_REASON_NET_FAILED},
};
}   // namespace

QString LinkFailureReason(const QString& strSystemText) {
    const QString text = strSystemText.trimmed();
    if (!text.isEmpty()) {
        // Compared with the words the system gives for each error now, so a localised system
        // is understood as well as an English one.
        for (const SystemError& e : kSystemErrors) {
            const QString words = qt_error_string(e.nErrno);
            if (!words.isEmpty() && text.contains(words, Qt::CaseInsensitive))
                return gText[e.nText];
        }
        for (const SocketText& t : kSocketTexts) {
            const QString source = QString::fromLatin1(t.szSource);
            const QString translated = QCoreApplication::translate("QNativeSocketEngine", t.szSource);
            if (text.contains(source, Qt::CaseInsensitive) || text.contains(translated, Qt::CaseInsensitive))
                return gText[t.nText];
        }
    }
    return gText[TEXT_REASON_LINK_FAILED];
}
