#include "app/connecttarget.h"

#include <QStringList>

namespace {
// Four decimal parts only: the resolver's short and octal forms ("10.0.4" is 10.0.0.4, "010.1.1.1"
// is 8.1.1.1) would quietly reach another processor than the one the user typed.
bool IsIpv4(const QString& strText) {
    const QStringList parts = strText.split('.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith('0')))
            return false;
        for (const QChar c : part)
            if (c < '0' || c > '9')
                return false;
        if (part.toInt(&ok) > 255 || !ok)
            return false;
    }
    return true;
}
}   // namespace

bool ParseConnectTarget(const QString& strText, ConnectTarget* pTarget, QString* pError) {
    ConnectTarget target;
    const QString kind = strText.section(':', 0, 0).trimmed().toLower();
    const QString rest = strText.section(':', 1);
    QString why;
    if (kind == "usb" && !strText.contains(':')) {
        target.nLinkType = LINK_USB_HID;
    } else if (kind == "net" || kind == "wifi") {
        target.nLinkType = kind == "net" ? LINK_NETWORK : LINK_WIFI;
        target.strAddress = rest.trimmed();
        if (!IsIpv4(target.strAddress))
            why = QString("'%1' is not an IPv4 address").arg(target.strAddress);
    } else if (kind == "rs485") {
        target.nLinkType = LINK_RS485;
        const QString path = rest.section(',', 0, 0).trimmed();
        const QString id = rest.section(',', 1);
        bool ok = false;
        const int n = id.trimmed().toInt(&ok);
        if (path.isEmpty() || !path.startsWith('/'))
            why = QString("'%1' is not a device path").arg(path);
        else if (!ok || n < 1 || n > DEVICE_ID_MAX)
            why = QString("the device id must be 1..%1").arg(DEVICE_ID_MAX);
        target.choice.strSerialPort = path;
        target.choice.byDeviceId = static_cast<uint8_t>(ok ? n : 1);
    } else {
        why = "expected usb, net:ADDRESS, wifi:ADDRESS or rs485:PATH,ID";
    }
    if (!why.isEmpty()) {
        if (pError)
            *pError = why;
        return false;
    }
    *pTarget = target;
    return true;
}
