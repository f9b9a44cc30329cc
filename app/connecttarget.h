#pragma once
// A link named on the command line ("usb", "net:ADDR", "wifi:ADDR", "rs485:PATH,ID"), so that
// a program can start connecting at once. Nothing of it is kept between runs.

#include <QString>

#include "app/connectioncontroller.h"

struct ConnectTarget {
    int nLinkType = LINK_NONE;
    QString strAddress;   // network and WiFi
    quint16 wPort = 0;    // network and WiFi: 0 for the link's usual port
    LinkChoice choice;    // RS485 port and device id
};

// Parses the text; false with a reason in *pError for anything else.
bool ParseConnectTarget(const QString& strText, ConnectTarget* pTarget, QString* pError);

// Sets the process-wide choice (gLinkType, the address and its port) as the connect dialog
// would, then opens the link through the controller.
void ConnectToTarget(CConnectionController& controller, const ConnectTarget& target);
