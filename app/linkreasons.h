#pragma once
// Why a link would not open, said in the current language from what the link reports.

#include <QString>

#include "links/clientsocket.h"
#include "links/serialport.h"
#include "links/usbhid.h"

QString UsbOpenReason(EHidOpenError eWhy);
QString TcpConnectReason(ETcpConnectError eWhy);
// strDetail: the system's own words, added where our texts have nothing more specific.
QString SerialOpenReason(ESerialOpenError eWhy, const QString& strPath, const QString& strDetail);
