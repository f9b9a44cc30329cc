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
// The same for a failed open of the port strPort through pSerial (null: the system's words only).
QString SerialOpenReason(const CSerialPort* pSerial, const QString& strPort, const std::string& strError);
// Why a working link failed, in plain words from the system's (a serial port's errno text, a
// socket's error text, in whatever language the system used): the raw words mean little to a
// user and belong in the trace. Words it does not know give "the link failed".
QString LinkFailureReason(const QString& strSystemText);
