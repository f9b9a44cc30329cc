#include "app/connecttarget.h"

#include <QHostAddress>

namespace {
bool IsIpv4(const QString& strText) {
    QHostAddress address;
    return address.setAddress(strText) && address.protocol() == QAbstractSocket::IPv4Protocol;
}
}  // namespace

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

void ConnectToTarget(CConnectionController& controller, const ConnectTarget& target) {
    gLinkType = target.nLinkType;
    if (target.nLinkType == LINK_NETWORK) {
        gNetAddress = target.strAddress;
        gNetTcpPort = target.wPort ? target.wPort : NET_TCP_PORT;
    } else if (target.nLinkType == LINK_WIFI) {
        gWifiAddress = target.strAddress;
        gWifiTcpPort = target.wPort ? target.wPort : WIFI_TCP_PORT;
    }
    controller.OpenLink(target.nLinkType, target.choice);
}
