#include "app/linkreasons.h"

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
